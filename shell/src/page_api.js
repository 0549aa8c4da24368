// The page's one door to the shell. The web process puts this frame's tagged identity on the
// global object just before this runs and takes __varni_ipc_hooks back right after, so the page's
// own scripts never see either; the identity stays in this closure.
(function () {
  'use strict';
  var ipc = globalThis.__varni_ipc;
  try { delete globalThis.__varni_ipc; } catch (e) {}
  var handlers = globalThis.webkit && globalThis.webkit.messageHandlers;
  var channel = handlers && handlers.__varni_channel;
  if (!ipc || !channel || globalThis.__VARNI_SHELL__) return;
  // Taken now, before any script of the page can replace what it is built from.
  var post = channel.postMessage.bind(channel);
  var parse = JSON.parse;
  var stringify = JSON.stringify;
  var apply = Reflect.apply;
  var getPrototypeOf = Object.getPrototypeOf;
  var objectProto = Object.prototype;
  var unboxers = [String.prototype.valueOf, Number.prototype.valueOf, Boolean.prototype.valueOf];
  if (typeof BigInt === 'function') unboxers.push(BigInt.prototype.valueOf);
  var identity = ipc.i;

  var listeners = new Map(); // listener id -> {event, handler}

  function errorText(e) {
    if (typeof e === 'string') return e;
    return e && e.message !== undefined ? String(e.message) : String(e);
  }

  function settled(text) {
    if (typeof text !== 'string' || text === '') return null;
    try { return parse(text); } catch (e) { throw 'bad reply'; }
  }

  function failed(e) { throw errorText(e); }

  var hasOwn = Object.prototype.hasOwnProperty;
  function isEmptyObject(value) {
    if (value === undefined) return true;
    if (value === null || typeof value !== 'object' || Object.getPrototypeOf(value) !== Object.prototype) return false;
    for (var key in value) if (hasOwn.call(value, key)) return false;
    return true;
  }

  // new String('s') and its kind: the message would carry it as an object of its characters.
  function isBoxed(value) {
    if (value === null || typeof value !== 'object' || getPrototypeOf(value) === objectProto) return false;
    for (var i = 0; i < unboxers.length; i++) {
      try { apply(unboxers[i], value, []); return true; } catch (e) {}
    }
    return false;
  }

  // A call without arguments goes as its header alone, the cheapest message there is.
  function invoke(command, args) {
    var header = identity + String(command);
    try {
      var sent;
      if (args instanceof ArrayBuffer || ArrayBuffer.isView(args)) sent = post({ h: header, a: args, b: true });
      else if (isEmptyObject(args)) sent = post(header);
      else if (isBoxed(args)) sent = post({ h: header, a: parse(stringify(args)) });
      else sent = post({ h: header, a: args });
      return sent.then(settled, failed);
    } catch (e) {
      return Promise.reject(errorText(e));
    }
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
  globalThis.__varni_ipc_hooks = { dispatch: dispatch };
})();
