// The page's one door to the shell. The web process calls this function in each new document
// before any script of the page, with the document's tagged identity as the argument, and keeps
// the hooks it returns; neither passes through anything the page can reach. The identity stays
// in this closure.
(function (identity) {
  'use strict';
  var handlers = globalThis.webkit && globalThis.webkit.messageHandlers;
  var channel = handlers && handlers.__varni_channel;
  if (!channel || globalThis.__VARNI_SHELL__) return null;
  // Taken now, before any script of the page can replace what it is built from. An event's
  // way to its handler uses nothing else, so no page script can watch or change a delivery.
  var post = channel.postMessage.bind(channel);
  var parse = JSON.parse;
  var stringify = JSON.stringify;
  var apply = Reflect.apply;
  var getPrototypeOf = Object.getPrototypeOf;
  var objectProto = Object.prototype;
  var unboxers = [String.prototype.valueOf, Number.prototype.valueOf, Boolean.prototype.valueOf];
  if (typeof BigInt === 'function') unboxers.push(BigInt.prototype.valueOf);
  var create = Object.create;
  var later = setTimeout.bind(globalThis);

  // listener id -> {event, handler}; with no prototype, a look-up reaches nothing of the page's.
  var listeners = create(null);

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

  function mine(ids, i, event) {
    var l = listeners[ids[i]];
    return l && l.event === event ? l : null;
  }

  // The payload is read only once the ids are known to be this document's own listeners.
  function dispatch(event, payloadText, idsText) {
    var ids, payload, i, l, any = false;
    try { ids = parse(idsText); } catch (e) { return; }
    for (i = 0; i < ids.length && !any; i++) any = mine(ids, i, event) !== null;
    if (!any) return;
    try { payload = parse(payloadText); } catch (e) { return; }
    for (i = 0; i < ids.length; i++) {
      if (!(l = mine(ids, i, event))) continue;
      try { l.handler({ event: event, id: ids[i], payload: payload }); } catch (e) {
        later(function () { throw e; });
      }
    }
  }

  // A document that took over this window (a parent reached the frame's initial empty document
  // before the frame loaded) speaks with its own identity; the listeners went with the old one.
  function adopt(next) {
    identity = next;
    listeners = create(null);
  }

  function unlisten(event, id) {
    delete listeners[id];
    return invoke('event:unlisten', { event: String(event), id: id });
  }

  function listen(event, handler) {
    if (typeof handler !== 'function') return Promise.reject('listen: the handler is not a function');
    return invoke('event:listen', { event: String(event) }).then(function (id) {
      listeners[id] = { event: String(event), handler: handler };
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
  return { dispatch: dispatch, adopt: adopt };
})

