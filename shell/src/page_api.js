// The page's one door to the shell. The web process puts __varni_ipc on the global object just
// before this runs and takes __varni_ipc_hooks back right after, so the page never holds either.
(function () {
  'use strict';
  var post = globalThis.__varni_ipc;
  try { delete globalThis.__varni_ipc; } catch (e) {}
  if (typeof post !== 'function' || globalThis.__VARNI_SHELL__) return;

  var pending = new Map();
  var listeners = new Map(); // listener id -> {event, handler}
  var nextId = 1;

  function invoke(command, args) {
    return new Promise(function (resolve, reject) {
      var id = nextId++;
      var bytes = args instanceof ArrayBuffer || ArrayBuffer.isView(args);
      var text;
      try {
        text = bytes ? 'null' : JSON.stringify(args === undefined ? {} : args);
      } catch (e) {
        reject(String(e && e.message || e));
        return;
      }
      if (text === undefined) text = 'null';
      pending.set(id, { resolve: resolve, reject: reject });
      try {
        post(String(command), text, id, bytes);
      } catch (e) {
        pending.delete(id);
        reject(String(e && e.message || e));
      }
    });
  }

  function settle(id, ok, text) {
    var p = pending.get(id);
    if (!p) return;
    pending.delete(id);
    if (!ok) { p.reject(text); return; }
    var value;
    try { value = text === '' ? null : JSON.parse(text); } catch (e) { p.reject('bad reply'); return; }
    p.resolve(value);
  }

  function dispatch(event, payloadText, idsText) {
    var payload, ids;
    try { payload = JSON.parse(payloadText); ids = JSON.parse(idsText); } catch (e) { return; }
    for (var i = 0; i < ids.length; i++) {
      var l = listeners.get(ids[i]);
      if (!l || l.event !== event) continue;
      try { l.handler({ event: event, id: ids[i], payload: payload }); } catch (e) {
        setTimeout(function () { throw e; });
      }
    }
  }

  function unlisten(event, id) {
    listeners.delete(id);
    return invoke('event:unlisten', { event: String(event), id: id });
  }

  function listen(event, handler) {
    if (typeof handler !== 'function') return Promise.reject('listen: the handler is not a function');
    return invoke('event:listen', { event: String(event) }).then(function (id) {
      listeners.set(id, { event: String(event), handler: handler });
      return function () { return unlisten(event, id); };
    });
  }

  var api = Object.freeze({
    core: Object.freeze({ invoke: invoke }),
    event: Object.freeze({
      listen: listen,
      unlisten: unlisten,
      emit: function (event, payload) {
        return invoke('event:emit', { event: String(event), payload: payload === undefined ? null : payload });
      },
      emitTo: function (target, event, payload) {
        return invoke('event:emit_to', { target: String(target), event: String(event), payload: payload === undefined ? null : payload });
      }
    })
  });
  Object.defineProperty(globalThis, '__VARNI_SHELL__', { value: api, writable: false, configurable: false, enumerable: false });
  globalThis.__varni_ipc_hooks = { settle: settle, dispatch: dispatch };
})();
