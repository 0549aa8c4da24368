// Keeps a desktop window on its own panel: when a page leads the window to the platform's
// launcher (the web host's root), the window goes back to its start address.
(function () {
  'use strict';
  try {
    if (window.__VN_SCOPE_GUARD__) return;
    window.__VN_SCOPE_GUARD__ = true;

    var URLCtor = URL;

    // Sign-in and hand-off addresses carry one of these; they are never touched.
    var KEEP_PARAMS = ['auth', 'next', 'redirect', 'share', 'varni_sso', 'signin', 'login', 'ticket'];
    var LAUNCHER_ENTRIES = ['', '/', '/index.html', '/index.htm', '/home'];
    // That panel is a browser and may open anything.
    var EXEMPT_PANEL = '/app/browser';
    var PANEL_PATH = /^\/app\/([^\/]+)/;

    // A start address that itself leads to the launcher must not bounce the window for ever.
    var BOUNCE_KEY = 'varni.scope.bounce';
    var BOUNCE_WINDOW_MS = 15000;
    var BOUNCE_LIMIT = 3;
    var FALLBACK_PARAM = 'vnb';
    var FALLBACK_PATTERN = /[?&]vnb=(\d+)/;
    var FALLBACK_LIMIT = 2;

    var isLauncherEntry = function (path) {
      return LAUNCHER_ENTRIES.indexOf(path) !== -1;
    };

    // Compared as scheme, host and port: the serialised origin of a non-special scheme is the
    // opaque "null", which would make every such address look alike.
    var sameOrigin = function (a, b) {
      return a.protocol === b.protocol && a.host === b.host;
    };

    var scopeTarget = function (start, here, ref) {
      var startUrl;
      var hereUrl;
      try {
        startUrl = new URLCtor(start);
        hereUrl = new URLCtor(here);
      } catch (e) {
        return '';
      }
      if (!sameOrigin(hereUrl, startUrl)) return '';
      var panel = PANEL_PATH.exec(startUrl.pathname);
      if (!panel) return '';
      var ownPath = '/app/' + panel[1];
      if (ownPath === EXEMPT_PANEL) return '';
      var path = hereUrl.pathname;
      if (path === ownPath || path.indexOf(ownPath + '/') === 0) return '';
      for (var i = 0; i < KEEP_PARAMS.length; i++) {
        if (hereUrl.searchParams.has(KEEP_PARAMS[i])) return '';
      }
      if (isLauncherEntry(path)) return startUrl.href;
      if (ref) {
        var refUrl = null;
        try {
          refUrl = new URLCtor(ref);
        } catch (e) {
          refUrl = null;
        }
        // A page reached from the launcher's entry is the launcher's doing, whatever it names.
        if (refUrl && sameOrigin(refUrl, startUrl) && isLauncherEntry(refUrl.pathname)) return startUrl.href;
      }
      return '';
    };
    window.__vnScopeTarget = scopeTarget;

    var readReferrer = function () {
      try {
        var ref = window.document.referrer;
        return ref == null ? '' : String(ref);
      } catch (e) {
        return '';
      }
    };

    // Without session storage the count travels in the address instead.
    var bounceByAddress = function (here, target) {
      var seen = 0;
      var found = FALLBACK_PATTERN.exec(here);
      if (found) seen = parseInt(found[1], 10) | 0;
      if (seen >= FALLBACK_LIMIT) return;
      try {
        var next = new URLCtor(target);
        next.searchParams.set(FALLBACK_PARAM, String(seen + 1));
        window.location.replace(next.href);
      } catch (e) {
        // ignored: the window stays where it is
      }
    };

    var run = function () {
      if (window.top !== window) return;
      var start = window.__VN_PANEL_URL;
      if (typeof start !== 'string' || start === '') return;
      var here = String(window.location.href);
      var target = scopeTarget(start, here, readReferrer());
      if (!target) return;
      try {
        var storage = window.sessionStorage;
        var now = Date.now();
        var count = 0;
        var stored = storage.getItem(BOUNCE_KEY);
        if (stored) {
          var record = JSON.parse(stored);
          if (record && typeof record.t === 'number' && now - record.t < BOUNCE_WINDOW_MS &&
              typeof record.n === 'number') {
            count = record.n | 0;
          }
        }
        if (count >= BOUNCE_LIMIT) return;
        storage.setItem(BOUNCE_KEY, JSON.stringify({ n: count + 1, t: now }));
      } catch (e) {
        bounceByAddress(here, target);
        return;
      }
      // replace: the launcher page must not stay in the window's history.
      window.location.replace(target);
    };

    run();
  } catch (e) {
    // ignored: the guard never disturbs the page
  }
})();
