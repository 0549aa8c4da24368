// Answers the panel's speech messages. The panel posts them to its parent, which in the desktop
// window is its own window, so they land here; the panel itself stays unchanged.
(function () {
  'use strict';
  try {
    if (window.__VARNI_DESKTOP_BRIDGE_INSTALLED__) return;
    window.__VARNI_DESKTOP_BRIDGE_INSTALLED__ = true;
    window.__VARNI_DESKTOP__ = true;

    // Held now: page code that runs later may replace these globals.
    var PromiseCtor = Promise;
    var URLCtor = URL;

    var DOMAIN = '@VARNI_DOMAIN@'.toLowerCase();
    var MAX_TEXT = 400;
    var PREFIX = 'varni.tts.';
    var DEFAULT_LANG = 'fa-IR';
    var LOCAL_HOSTS = ['localhost', '127.0.0.1'];

    var nativeTtsProbed = false;
    var nativeTtsAvailable = false;

    var noop = function () {};

    // Scheme and port are deliberately ignored: the panel's frames may come from any of the
    // platform's hosts, and local development servers use their own ports.
    var isTrustedOrigin = function (origin) {
      if (origin === window.location.origin) return true;
      var host;
      try {
        host = new URLCtor(origin).hostname;
      } catch (e) {
        return false;
      }
      if (host === DOMAIN) return true;
      if (host.slice(-(DOMAIN.length + 1)) === '.' + DOMAIN) return true;
      return LOCAL_HOSTS.indexOf(host) !== -1;
    };

    // Null when the shell's page API is absent: that simply means no speech.
    var callShell = function (command, args) {
      try {
        var shell = window.__VARNI_SHELL__;
        if (!shell) return null;
        var core = shell.core;
        if (!core) return null;
        if (!core.invoke) return null;
        return core.invoke(command, args);
      } catch (e) {
        return null;
      }
    };

    // Replies of speak and stop are not used, but a rejection must not surface as an
    // unhandled rejection on the page.
    var fire = function (command, args) {
      var reply = callShell(command, args);
      try {
        if (reply && typeof reply.then === 'function') reply.then(noop, noop);
      } catch (e) {
        // ignored: the reply is not observed
      }
    };

    // Asks the shell at most once per document; a negative or failed answer stays.
    var probeNativeTts = function () {
      if (nativeTtsProbed) return PromiseCtor.resolve(nativeTtsAvailable);
      nativeTtsProbed = true;
      var reply = callShell('tts_available', {});
      if (!reply || typeof reply.then !== 'function') {
        nativeTtsAvailable = false;
        return PromiseCtor.resolve(false);
      }
      return new PromiseCtor(function (resolve) {
        try {
          reply.then(
            function (value) {
              nativeTtsAvailable = !!value;
              resolve(nativeTtsAvailable);
            },
            function () {
              nativeTtsAvailable = false;
              resolve(false);
            });
        } catch (e) {
          nativeTtsAvailable = false;
          resolve(false);
        }
      });
    };

    var whenAvailable = function (action) {
      probeNativeTts().then(function (available) {
        if (!available) return;
        try {
          action();
        } catch (e) {
          // ignored: nothing reaches the page
        }
      });
    };

    var speak = function (data) {
      // Cut first, trim second: leading white space counts against the limit.
      var text = typeof data.text === 'string' ? data.text.slice(0, MAX_TEXT).trim() : '';
      if (!text) return;
      var lang = typeof data.lang === 'string' ? data.lang : DEFAULT_LANG;
      var rate = data.rate;
      if (!(typeof rate === 'number' && rate > 0 && rate <= 2)) rate = 1;
      whenAvailable(function () {
        fire('tts_speak', { text: text, lang: lang, rate: rate });
      });
    };

    var stop = function () {
      if (nativeTtsAvailable) fire('tts_stop', {});
    };

    var ping = function (data, event) {
      whenAvailable(function () {
        var target = event.source || window;
        // An opaque sender can only be reached with the wildcard.
        var targetOrigin = event.origin === 'null' ? '*' : event.origin;
        target.postMessage({ type: 'varni.tts.pong' }, targetOrigin);
      });
    };

    var handlers = Object.create(null);
    handlers['varni.tts.speak'] = speak;
    handlers['varni.tts.stop'] = stop;
    handlers['varni.tts.ping'] = ping;

    window.addEventListener('message', function (event) {
      try {
        var data = event.data;
        if (!data || typeof data.type !== 'string' || data.type.indexOf(PREFIX) !== 0) return;
        if (!isTrustedOrigin(event.origin)) return;
        var handler = handlers[data.type];
        if (handler) handler(data, event);
      } catch (e) {
        // ignored: a bad message never disturbs the page
      }
    });
  } catch (e) {
    // ignored: the page runs on without the bridge
  }
})();
