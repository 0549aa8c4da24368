"""The command channel, seen from real pages in real windows of a program on the window shell:
replies, errors, the access check per frame and per window, the page API and events."""
import time

import harness
from harness import E2ETestCase, html_page, js

NOT_ALLOWED = "Command {} not allowed by ACL"
NOT_FOUND = "Command {} not found"

# Runs the calls in order of the table, all at once, and reports each settled outcome.
RUN_CALLS = """
(function (calls, kind) {
  var api = window.__VARNI_SHELL__;
  Promise.all(calls.map(function (c) {
    return __e2e.settle(api ? api.core.invoke(c[0], c[1]) : Promise.reject('no page API'));
  })).then(function (results) { __e2e.report(kind, results); });
})(%s, %s);
"""


def run_calls(calls, kind="results"):
    return RUN_CALLS % (js(calls), js(kind))


def refused(command):
    return {"ok": False, "error": NOT_ALLOWED.format(command), "type": "string"}


class Channel(E2ETestCase):
    def probe(self, *windows):
        """windows: (label, url) or (label, url, init_script); the first is the main window."""
        argv = [str(self.bin_dir / "shell-probe")]
        for window in windows:
            label, url = window[0], window[1]
            argv += ["--label", label, "--url", url]
            if len(window) > 2:
                argv += ["--init-script", window[2]]
        program = self.start("shell-probe", argv)
        program.wait_line(r"^probe: ready$")
        return program

    def ran(self, program):
        return [line.removeprefix("probe: ran ") for line in program.lines()
                if line.startswith("probe: ran ")]

    def test_a_call_resolves_with_the_reply_or_rejects_with_the_error_text(self):
        echo_args = {"text": "سلام", "n": 1.5, "none": None, "list": [1, "two"], "deep": {"a": {}}}
        table = [
            # (command, args, expected settled outcome; None: only that it rejected with a string)
            ("probe_echo", echo_args, {"ok": True, "value": echo_args}),
            ("probe_void", {}, {"ok": True, "value": None}),
            ("probe_fail", {"text": "it broke: ü"}, {"ok": False, "error": "it broke: ü", "type": "string"}),
            ("probe_drop", {}, None),
            ("probe_unhandled", {}, {"ok": False, "error": NOT_FOUND.format("probe_unhandled"), "type": "string"}),
            ("quva_devtools", {}, {"ok": False, "error": NOT_FOUND.format("quva_devtools"), "type": "string"}),
            ("no_such_command", {}, refused("no_such_command")),
            ("TTS_STOP", {}, refused("TTS_STOP")),
            ("tts_stop ", {}, refused("tts_stop ")),
            ("window:set_size", {"width": 10, "height": 10}, refused("window:set_size")),
        ]
        page = html_page(run_calls([[c, a] for c, a, _ in table]) + """
          var api = window.__VARNI_SHELL__, order = [];
          function note(name) { return function () { order.push(name); if (order.length == 2) __e2e.report('order', order); }; }
          api.core.invoke('probe_later', {ms: 700, value: 'slow'}).then(note('slow'));
          api.core.invoke('probe_later', {ms: 0, value: 'fast'}).then(note('fast'));
          __e2e.settle(api.core.invoke('probe_fail', {})).then(function (r) { __e2e.report('bad-args', r); });
        """)
        self.server.page("/app/zozuru", page, host=self.hosts.web)
        program = self.probe(("main", self.url(self.hosts.web, "/app/zozuru")))
        results = self.server.wait_report("results", harness.WAIT).data
        for (command, args, expected), got in zip(table, results):
            with self.subTest(command=command, args=args):
                if expected is None:
                    self.assertEqual((got["ok"], got["type"]), (False, "string"), got)
                else:
                    self.assertEqual(got, expected)
        # A task that answers later answers in its own time, not in the order of the calls.
        self.assertEqual(self.server.wait_report("order", harness.WAIT).data, ["fast", "slow"])
        bad = self.server.wait_report("bad-args", harness.WAIT).data
        self.assertFalse(bad["ok"])
        self.assertTrue(bad["error"].startswith("invalid args") and "text" in bad["error"], bad)
        # Refused and unknown calls never reach the program's handler.
        ran = {entry.split(" in ")[0] for entry in self.ran(program)}
        self.assertEqual(ran, {"probe_echo", "probe_void", "probe_fail", "probe_drop", "probe_later"})

    def test_the_page_api_is_there_before_the_page_first_script_and_cannot_be_replaced(self):
        first = """
          var api = window.__VARNI_SHELL__;
          window.__seen = {api: typeof api, invoke: typeof (api && api.core.invoke),
                           listen: typeof (api && api.event.listen), unlisten: typeof (api && api.event.unlisten),
                           ipc: typeof window.__varni_ipc, hooks: typeof window.__varni_ipc_hooks};
        """
        page = html_page(first_script=first, script="""
          var before = window.__VARNI_SHELL__;
          try { window.__VARNI_SHELL__ = {core: {invoke: function () { return Promise.resolve('forged'); }}}; } catch (e) {}
          try { delete window.__VARNI_SHELL__; } catch (e) {}
          window.__seen.same = window.__VARNI_SHELL__ === before;
          __e2e.settle(window.__VARNI_SHELL__.core.invoke('probe_echo', {x: 1})).then(function (r) {
            window.__seen.call = r; __e2e.report('seen', window.__seen);
          });
        """)
        self.server.page("/app/zozuru", page, host=self.hosts.web)
        self.probe(("main", self.url(self.hosts.web, "/app/zozuru")))
        seen = self.server.wait_report("seen", harness.WAIT).data
        self.assertEqual(seen, {"api": "object", "invoke": "function", "listen": "function",
                                "unlisten": "function", "ipc": "undefined", "hooks": "undefined",
                                "same": True, "call": {"ok": True, "value": {"x": 1}}})

    def test_the_initialization_script_runs_in_the_top_frame_only_once_per_document(self):
        init = "window.__probe_init = (window.__probe_init || 0) + 1;"
        frame = html_page("__e2e.reportNow('frame', {init: typeof window.__probe_init, api: typeof window.__VARNI_SHELL__});")
        self.server.page("/frame", frame)
        top = html_page(first_script="window.__init_first = window.__probe_init;", script="""
          __e2e.reportNow('top', {init: window.__init_first, page: location.pathname});
          if (location.pathname == '/app/zozuru')
            __e2e.until('frame', 2).then(function () { location.href = '/second'; });
        """, body=f"<iframe src='{self.url(self.hosts.web, '/frame')}'></iframe>"
                  f"<iframe src='{self.url(self.hosts.orbisframe, '/frame')}'></iframe>")
        self.server.page("/app/zozuru", top, host=self.hosts.web)
        self.server.page("/second", top, host=self.hosts.web)
        self.probe(("main", self.url(self.hosts.web, "/app/zozuru"), init))
        first = self.server.wait_report("top", harness.WAIT, where=lambda r: r.data["page"] == "/app/zozuru")
        self.assertEqual(first.data["init"], 1)
        second = self.server.wait_report("top", harness.WAIT, where=lambda r: r.data["page"] == "/second")
        self.assertEqual(second.data["init"], 1)
        for host in (self.hosts.web, self.hosts.orbisframe):
            report = self.server.wait_report("frame", harness.WAIT, where=lambda r, h=host: r.host == h)
            self.assertEqual(report.data, {"init": "undefined", "api": "object"}, host)

    def test_events_reach_the_pages_that_listen_and_stop_after_unlisten(self):
        listener = html_page("""
          var api = window.__VARNI_SHELL__, got = [], stop = null;
          var me = new URLSearchParams(location.search).get('w');
          api.event.listen('probe://other', function () { got.push('other'); });
          api.event.listen('probe://after', function () { __e2e.report('after', {w: me, got: got}); });
          api.event.listen('probe://ping', function (e) {
            got.push({event: e.event, payload: e.payload});
            if (me == 'main' && stop) { stop().then(function () { __e2e.report('unlistened', me); }); stop = null; }
          }).then(function (unlisten) { stop = unlisten; __e2e.report('listening', me); });
        """)
        # The driving page listens to nothing; it waits at the fake platform for the others.
        driver = html_page("""
          var api = window.__VARNI_SHELL__;
          __e2e.until('listening', 2).then(function () {
            return api.core.invoke('probe_emit', {event: 'probe://ping', payload: {n: 1, text: 'یک'}});
          }).then(function () { return __e2e.until('unlistened', 1); }).then(function () {
            return api.event.emit('probe://ping', {n: 2});
          }).then(function () {
            return api.core.invoke('probe_emit', {event: 'probe://after', payload: null});
          }).catch(function (e) { __e2e.report('driver-failed', String(e)); });
        """)
        self.server.page("/listen", listener, host=self.hosts.web)
        self.server.page("/drive", driver, host=self.hosts.web)
        self.probe(("main", self.url(self.hosts.web, "/listen?w=main")),
                   ("varni-battle-1", self.url(self.hosts.web, "/listen?w=battle")),
                   ("private-1", self.url(self.hosts.web, "/drive")))
        after = {who: self.server.wait_report("after", harness.WAIT, where=lambda r, w=who: r.data["w"] == w).data["got"]
                 for who in ("main", "battle")}
        self.assertEqual(self.server.reports_of("driver-failed"), [])
        first = {"event": "probe://ping", "payload": {"n": 1, "text": "یک"}}
        second = {"event": "probe://ping", "payload": {"n": 2}}
        self.assertEqual(after["main"], [first])
        self.assertEqual(after["battle"], [first, second])


    # What a frame tries, through the page API and past it: every message handler name it might
    # reach, and the page API's own hidden doors.
    FRAME_PROBE = """
      var api = window.__VARNI_SHELL__;
      var names = ['varni', 'ipc', 'invoke', 'shell', 'external', 'bridge', '__varni_ipc', 'varni_ipc'];
      var handlers = window.webkit && window.webkit.messageHandlers, reached = [];
      names.forEach(function (name) {
        try { handlers[name].postMessage(JSON.stringify({cmd: 'probe_echo', args: {}})); reached.push(name); } catch (e) {}
      });
      // The channel's own handler is reachable from every frame; what a frame makes up for it,
      // claiming to be the top frame of the panel, must not pass.
      // (frame id, document, top frame, tag, address, then the command): a made-up tag, and a
      // frame id too large for any frame.
      var forged = ['1\\n1\\n1\\n' + '0'.repeat(32) + '\\n\\nprobe_whoami',
                    '99999999999999999999\\n1\\n0\\n' + '0'.repeat(32) + '\\nhttps://' + location.host + '/\\nprobe_whoami'];
      var channel = handlers && handlers.__varni_channel;
      var direct = channel ? Promise.all(forged.map(function (h) {
                               return channel.postMessage({h: h, a: {}}).then(function () { return 'passed'; },
                                                                              function (e) { return e && e.message; });
                             })).then(function (r) { if (r[0] !== r[1]) throw r; throw r[0]; })
                           : Promise.reject('no channel handler');
      Promise.all([api.core.invoke('probe_whoami', {}), api.core.invoke('app:name', {}),
                   api.event.listen('probe://ping', function () {}), direct].map(__e2e.settle)).then(function (r) {
        __e2e.report('frame', {origin: location.origin, whoami: r[0], app: r[1], listen: r[2],
                               forged: r[3], webkit: typeof window.webkit, reached: reached,
                               ipc: typeof window.__varni_ipc, hooks: typeof window.__varni_ipc_hooks});
      });
    """

    def test_each_frame_is_judged_by_its_own_address_and_a_foreign_one_cannot_get_through(self):
        web, orbis, domain, foreign = self.hosts.web, self.hosts.orbisframe, self.hosts.domain, self.hosts.foreign
        # (window, frame origin, allowed): the top frames' own calls and every sub-frame's.
        frames = [
            ("main", harness.origin(orbis), True),
            ("main", harness.origin(web), True),
            ("main", harness.origin(domain), False),  # the bare domain is no subdomain
            ("main", harness.origin(foreign), False),
            ("main", harness.origin(web, harness.OTHER_PORT), False),  # a pattern without a port
            ("varni-battle-1", harness.origin(web), True),  # a platform frame on a foreign page
        ]
        self.server.page("/frame", html_page(self.FRAME_PROBE))
        top = html_page(self.FRAME_PROBE, body="".join(
            f"<iframe src='{o}/frame'></iframe>" for w, o, _ in frames if w == "main"))
        self.server.page("/app/zozuru", top, host=web)
        foreign_top = html_page(self.FRAME_PROBE, body=f"<iframe src='{harness.origin(web)}/frame'></iframe>")
        self.server.page("/app/zozuru", foreign_top, host=foreign)
        program = self.probe(("main", self.url(web, "/app/zozuru")),
                             ("varni-battle-1", self.url(foreign, "/app/zozuru")))
        expected = frames + [("main", harness.origin(web), True),  # the top frames themselves
                             ("varni-battle-1", harness.origin(foreign), False)]
        self.server.wait_reports("frame", len(expected), harness.WAIT)
        by_origin = {}
        for report in self.server.reports_of("frame"):
            by_origin.setdefault(report.data["origin"], []).append(report.data)
        for window, frame_origin, allowed in expected:
            with self.subTest(window=window, frame=frame_origin):
                for data in by_origin[frame_origin]:
                    self.assertEqual(data["reached"], [])
                    self.assertEqual((data["ipc"], data["hooks"]), ("undefined", "undefined"))
                    self.assertEqual(data["forged"]["ok"], False, data)
                    self.assertIn("not allowed by ACL", str(data["forged"]["error"]), data)
                if not allowed:
                    data = by_origin[frame_origin][0]
                    self.assertEqual(data["whoami"], refused("probe_whoami"))
                    self.assertEqual(data["app"], refused("app:name"))
                    self.assertEqual(data["listen"], refused("event:listen"))
        # Entries of the access table that let the call through: the web host matches the first
        # and the third remote pattern, the orbisframe host the second and the third.
        entries = {harness.origin(web): [1, 3], harness.origin(orbis): [2, 3]}
        for frame_origin in {o for _, o, allowed in expected if allowed}:
            for data in by_origin[frame_origin]:
                self.assertTrue(data["whoami"]["ok"] and data["app"]["ok"] and data["listen"]["ok"], data)
                self.assertEqual(data["whoami"]["value"]["entries"], entries[frame_origin])
        # Only the allowed frames' calls ran: the web host's top, its web-host frame, the
        # orbisframe frame and the platform frame on the foreign page.
        self.assertEqual(sorted(self.ran(program)),
                         sorted(["probe_whoami in main"] * 3 + ["probe_whoami in varni-battle-1"]))

    def test_a_document_is_not_judged_by_an_address_still_loading(self):
        # The foreign page keeps calling while its window loads a granted page that is slow to
        # come: until that page is there, the calls come from the foreign document.
        web, foreign = self.hosts.web, self.hosts.foreign
        self.server.page("/app/zozuru", html_page("""
          __e2e.until('old-call', 3).then(function () {
            return window.__VARNI_SHELL__.core.invoke('probe_load', {label: 'varni-battle-1', url: %s});
          }).then(function () { __e2e.report('asked'); });
        """ % js(self.url(web, "/slow"))), host=web)
        self.server.page("/app/zozuru", html_page("""
          (function again() {
            __e2e.settle(window.__VARNI_SHELL__.core.invoke('probe_whoami', {})).then(function (r) {
              __e2e.report('old-call', r.ok ? 'passed' : r.error);
              setTimeout(again, 20);
            });
          })();
        """), host=foreign)

        def slow(_request):
            time.sleep(1.5)
            return harness.Reply(body=html_page("""
              __e2e.settle(window.__VARNI_SHELL__.core.invoke('probe_whoami', {})).then(function (r) {
                __e2e.report('new-call', r.ok);
              });
            """))
        self.server.route("GET", "/slow", slow, host=web)
        program = self.probe(("main", self.url(web, "/app/zozuru")),
                             ("varni-battle-1", self.url(foreign, "/app/zozuru")))
        self.assertTrue(self.server.wait_report("new-call", harness.WAIT).data)
        old = [r.data for r in self.server.reports_of("old-call")]
        self.assertEqual(set(old), {refused("probe_whoami")["error"]}, old)
        # What the foreign page sent while the next page loaded is seen by the probe, not by the
        # page's own reports (its requests may not get out any more): only the new page's call ran.
        self.assertEqual([r for r in self.ran(program) if r.endswith("varni-battle-1")],
                         ["probe_whoami in varni-battle-1"])

    def test_a_sandboxed_frame_is_not_its_address_origin(self):
        self.server.page("/app/zozuru", html_page("""
          window.addEventListener('message', function (e) { __e2e.report('sandboxed', e.data); });
        """, body="<iframe sandbox='allow-scripts' src='/sandboxed'></iframe>"), host=self.hosts.web)
        self.server.page("/sandboxed", "<!doctype html><script>"
                         "window.__VARNI_SHELL__.core.invoke('probe_whoami', {}).then("
                         "function () { parent.postMessage({origin: self.origin, ok: true}, '*'); },"
                         "function (e) { parent.postMessage({origin: self.origin, error: e}, '*'); });"
                         "</script>", host=self.hosts.web)
        self.probe(("main", self.url(self.hosts.web, "/app/zozuru")))
        self.assertEqual(self.server.wait_report("sandboxed", harness.WAIT).data,
                         {"origin": "null", "error": refused("probe_whoami")["error"]})

    def test_going_back_loads_the_page_again_with_working_listeners(self):
        self.server.page("/app/zozuru", html_page("""
          var api = window.__VARNI_SHELL__;
          if (!sessionStorage.getItem('seen')) {
            sessionStorage.setItem('seen', '1');
            api.event.listen('probe://back', function () {}).then(function () { location.href = '/b'; });
          } else {
            api.event.listen('probe://back', function (e) { __e2e.report('heard', e.payload); }).then(function () {
              return api.core.invoke('probe_emit', {event: 'probe://back', payload: 7});
            });
          }
        """), host=self.hosts.web)
        self.server.page("/b", html_page("setTimeout(function () { history.back(); }, 100);"), host=self.hosts.web)
        self.probe(("main", self.url(self.hosts.web, "/app/zozuru")))
        self.assertEqual(self.server.wait_report("heard", harness.WAIT).data, 7)
        loads = [r for r in self.server.requests if r.path.startswith("/app/zozuru")]
        self.assertEqual(len(loads), 2, "the page came back from the server, not from a cache")

    # A foreign page's first script: it replaces the built-ins a delivery might pass through and
    # keeps whatever reaches them that carries a payload's mark. It stays a moment, reports what
    # it saw and goes back to the address in its query.
    PAYLOAD_MARK = "payload-mark-"
    FOREIGN_HOOKS = """
      (function () {
        var apply = Reflect.apply, stringify = JSON.stringify, includes = String.prototype.includes;
        var seen = [], busy = false, mark = %s;
        function carries(v) {
          if (typeof v === 'string') return apply(includes, v, [mark]);
          if (v && (typeof v === 'object' || typeof v === 'function')) {
            try { var t = stringify(v); return typeof t === 'string' && apply(includes, t, [mark]); } catch (e) {}
          }
          return false;
        }
        function watch(owner, names, where) {
          names.forEach(function (name) {
            var original = owner[name];
            if (typeof original !== 'function') return;
            owner[name] = function () {
              var result = apply(original, this, arguments);
              if (!busy) {
                busy = true;
                try {
                  var hit = carries(this) || carries(result);
                  for (var i = 0; i < arguments.length && !hit; i++) hit = carries(arguments[i]);
                  if (hit) seen[seen.length] = where + name;
                } finally { busy = false; }
              }
              return result;
            };
          });
        }
        watch(JSON, ['parse'], 'JSON.');
        watch(Map.prototype, ['get', 'set', 'has', 'delete', 'forEach'], 'Map.');
        watch(Set.prototype, ['add', 'has', 'delete', 'forEach'], 'Set.');
        watch(Array.prototype, ['push', 'indexOf', 'includes', 'forEach', 'map', 'filter', 'join', 'slice', 'concat', 'some'], 'Array.');
        watch(Object, ['keys', 'entries', 'assign', 'freeze', 'defineProperty', 'getPrototypeOf', 'create'], 'Object.');
        watch(String.prototype, ['split', 'slice', 'indexOf', 'charCodeAt', 'substring'], 'String.');
        watch(Function.prototype, ['call', 'apply', 'bind'], 'Function.');
        watch(Promise.prototype, ['then'], 'Promise.');
        watch(window, ['setTimeout', 'queueMicrotask', 'String', 'Number'], 'window.');
        ['payload', 'event', 'id', 'handler'].forEach(function (name) {
          Object.defineProperty(Object.prototype, name, {configurable: true, set: function (v) {
            Object.defineProperty(this, name, {value: v, writable: true, enumerable: true, configurable: true});
            if (carries(v)) seen[seen.length] = 'set ' + name;
          }});
        });
        // The hooks are armed: the page's own use of one is seen.
        var armed = JSON.parse(stringify(mark + 'self')) && seen.length === 1;
        seen.length = 0;
        var back = new URLSearchParams(location.search).get('back');
        setTimeout(function () {
          __e2e.reportNow('foreign', {back: back, armed: armed, seen: seen});
          location.href = back;
        }, 150);
      })();
    """

    def test_a_document_that_replaced_a_listening_one_gets_no_payload(self):
        # The panel emits without pause. A platform sub-frame of the panel and the top frame of a
        # second window each listen, hear a few events, then go to a foreign page, which comes
        # back to them, round after round.
        web, orbis, foreign = self.hosts.web, self.hosts.orbisframe, self.hosts.foreign
        rounds = 8
        # The listening page breaks what a delivery could have used on its way; it still hears.
        listening = html_page("""
          JSON.parse = function () { throw new Error('replaced'); };
          Map.prototype.get = function () { return undefined; };
          var api = window.__VARNI_SHELL__, q = new URLSearchParams(location.search);
          var role = q.get('role'), round = Number(q.get('round')), heard = 0;
          api.event.listen('probe://stream', function (e) {
            if (++heard !== 3) return;
            __e2e.reportNow('heard', {role: role, round: round, marked: e.payload.mark.indexOf(%s) === 0});
            if (round === %d) return __e2e.report(role + '-done');
            var next = location.origin + location.pathname + '?role=' + role + '&round=' + (round + 1);
            location.href = %s + '/foreign?back=' + encodeURIComponent(next);
          });
        """ % (js(self.PAYLOAD_MARK), rounds, js(harness.origin(foreign))))
        self.server.page("/listening", listening)
        self.server.page("/foreign", html_page(first_script=self.FOREIGN_HOOKS % js(self.PAYLOAD_MARK)), host=foreign)
        panel = html_page("""
          var api = window.__VARNI_SHELL__, heard = [], sent = 0, going = true;
          api.event.listen('probe://stream', function (e) { heard.push(e.payload.n); }).then(function () {
            (function pump() {
              if (!going) return;
              sent++;
              api.event.emit('probe://stream', {mark: %s + sent, n: sent}).then(function () { setTimeout(pump, 2); });
            })();
          });
          Promise.all([__e2e.until('frame-done', 1), __e2e.until('window-done', 1)]).then(function () {
            going = false;
            var until = Date.now() + 5000;
            (function settle() {
              if (heard.length < sent && Date.now() < until) return setTimeout(settle, 20);
              __e2e.report('panel', {heard: heard, sent: sent});
            })();
          });
        """ % js(self.PAYLOAD_MARK), body=f"<iframe src='{harness.origin(orbis)}/listening?role=frame&round=0'></iframe>")
        self.server.page("/app/zozuru", panel, host=web)
        self.probe(("main", self.url(web, "/app/zozuru")),
                   ("varni-battle-1", self.url(web, "/listening?role=window&round=0")))
        got = self.server.wait_report("panel", harness.WAIT * 2).data
        self.assertEqual(got["heard"], list(range(1, got["sent"] + 1)))
        for role in ("frame", "window"):
            with self.subTest(role=role):
                heard = [r.data for r in self.server.reports_of("heard") if r.data["role"] == role]
                self.assertEqual(sorted(h["round"] for h in heard), list(range(rounds + 1)))
                self.assertTrue(all(h["marked"] for h in heard), heard)
                visits = [r.data for r in self.server.reports_of("foreign") if "role=" + role in r.data["back"]]
                self.assertEqual(len(visits), rounds, visits)
                for visit in visits:
                    self.assertEqual((visit["armed"], visit["seen"]), (True, []), visit)

    def test_a_document_in_a_window_its_parent_reached_early_speaks_for_itself(self):
        # The parent reaches the frame's initial empty document before the frame loads, so the
        # frame's document keeps that window. The parent plants setters on it, wraps what a
        # hand-over could pass through and makes the window's `origin` say "null"; the document
        # must still be judged by its own address and hear its own events, and nothing planted
        # may catch anything.
        self.server.page("/app/zozuru", html_page("""
          var frame = document.createElement('iframe');
          frame.src = '/child';
          document.body.appendChild(frame);
          var w = frame.contentWindow, caught = [];
          w.__parent_was_here = true;
          // What a script would read as the document's origin says it has none.
          Object.defineProperty(w, 'origin', {configurable: true, get: function () { return 'null'; }});
          function shaped(v) { return typeof v === 'string' && /\\n[01]\\n[0-9a-f]{32}\\n/.test(v); }
          ['__varni_ipc', '__varni_ipc_hooks', '__varni_identity', 'identity', 'hooks', 'i', 'h'].forEach(function (name) {
            [w, w.Object.prototype].forEach(function (target) {
              Object.defineProperty(target, name, {configurable: true, get: function () { return undefined; },
                                                   set: function (v) { caught.push('set ' + name); }});
            });
          });
          var channel = w.webkit.messageHandlers.__varni_channel;
          [[w.JSON, 'parse'], [w.JSON, 'stringify'], [w.Object, 'defineProperty'], [w.Object, 'freeze'],
           [w.Function.prototype, 'bind'], [w, 'String'], [channel, 'postMessage']].forEach(function (at) {
            var original = at[0][at[1]];
            at[0][at[1]] = function () {
              for (var i = 0; i < arguments.length; i++) {
                var a = arguments[i];
                if (shaped(a) || (a && shaped(a.h))) caught.push(at[1]);
              }
              return original.apply(this, arguments);
            };
          });
          __e2e.until('child', 1).then(function () { __e2e.report('parent', caught); });
        """), host=self.hosts.web)
        self.server.page("/child", html_page("""
          var api = window.__VARNI_SHELL__, reused = window.__parent_was_here === true;
          var heard = new Promise(function (resolve, reject) {
            api.event.listen('probe://child', function (e) { resolve(e.payload); }).then(function () {
              return api.core.invoke('probe_emit', {event: 'probe://child', payload: 'for the child'});
            }).catch(reject);
          });
          Promise.all([api.core.invoke('probe_whoami', {}), heard].map(__e2e.settle)).then(function (r) {
            __e2e.report('child', {reused: reused, origin: window.origin, whoami: r[0], heard: r[1]});
          });
        """), host=self.hosts.web)
        program = self.probe(("main", self.url(self.hosts.web, "/app/zozuru")))
        child = self.server.wait_report("child", harness.WAIT).data
        self.assertEqual(child, {"reused": True, "origin": "null",
                                 "whoami": {"ok": True, "value": {"window": "main", "webview": "main", "entries": [1, 3]}},
                                 "heard": {"ok": True, "value": "for the child"}})
        self.assertEqual(self.server.wait_report("parent", harness.WAIT).data, [])
        self.assertEqual(sorted(self.ran(program)), ["probe_emit in main", "probe_whoami in main"])

    def test_window_events_tell_focus_gained_from_focus_lost(self):
        self.server.page("/app/zozuru", html_page("""
          if (location.search === '?w=main') {
            var core = window.__VARNI_SHELL__.core;
            __e2e.until('loaded', 2).then(function () {
              return core.invoke('probe_focus', {label: 'main'});
            }).then(function () {
              return new Promise(function (r) { setTimeout(r, 300); });
            }).then(function () {
              return core.invoke('probe_focus', {label: 'varni-battle-1'});
            }).then(function () { __e2e.report('focused'); });
          }
          __e2e.report('loaded');
        """), host=self.hosts.web)
        program = self.probe(("main", self.url(self.hosts.web, "/app/zozuru?w=main")),
                             ("varni-battle-1", self.url(self.hosts.web, "/app/zozuru?w=other")))
        self.server.wait_report("focused", harness.WAIT)
        program.wait_line(r"^probe: event focus gained varni-battle-1$")
        program.wait_line(r"^probe: event focus lost main$")
        events = [line for line in program.lines() if line.startswith("probe: event")]
        self.assertIn("probe: event focus gained main", events)
        self.assertLess(events.index("probe: event focus gained main"),
                        events.index("probe: event focus lost main"), events)

    def test_the_local_page_may_call_in_a_granted_window_only(self):
        # The local page reports to the fake platform by its full address.
        page = ("<!doctype html><script>"
                "var api = window.__VARNI_SHELL__;"
                "Promise.all([api.core.invoke('probe_whoami', {}), api.core.invoke('app:name', {})].map(function (p) {"
                "  return p.then(function (v) { return {ok: true, value: v}; }, function (e) { return {ok: false, error: e}; });"
                "})).then(function (r) {"
                "  fetch(%s, {method: 'POST', body: JSON.stringify({kind: 'local', data: r, href: location.href})});"
                "});</script>") % js(self.url(self.hosts.web, "/__report"))
        argv = [str(self.bin_dir / "shell-probe"), "--local-page", page,
                "--label", "main", "--url", "local:probe.html",
                "--label", "varni-game", "--url", "local:probe.html"]
        program = self.start("shell-probe", argv)
        program.wait_line(r"^probe: ready$")
        reports = self.server.wait_reports("local", 2, harness.WAIT)
        allowed = [{"ok": True, "value": {"window": "main", "webview": "main", "entries": [0]}},
                   {"ok": True, "value": "Varni-estate"}]
        refused_page = [{"ok": False, "error": NOT_ALLOWED.format("probe_whoami")},
                        {"ok": False, "error": NOT_ALLOWED.format("app:name")}]
        self.assertCountEqual([r.data for r in reports], [allowed, refused_page])
        self.assertEqual(self.ran(program), ["probe_whoami in main"])

    def test_only_the_granted_window_labels_may_call(self):
        labels = [("main", True), ("varni-battle-1", True), ("varni-battle-", True), ("private-x", True),
                  ("varni-game", False), ("Main", False), ("private", False), ("xprivate-x", False)]
        self.server.page("/app/zozuru", html_page("""
          var me = new URLSearchParams(location.search).get('w');
          __e2e.settle(window.__VARNI_SHELL__.core.invoke('probe_whoami', {})).then(function (r) {
            __e2e.report('label', {w: me, r: r});
          });
        """), host=self.hosts.web)
        self.probe(*[(label, self.url(self.hosts.web, f"/app/zozuru?w={label}")) for label, _ in labels])
        for label, allowed in labels:
            with self.subTest(label=label):
                report = self.server.wait_report("label", harness.WAIT, where=lambda r, l=label: r.data["w"] == l)
                if allowed:
                    self.assertEqual(report.data["r"]["ok"], True, report.data)
                    self.assertEqual(report.data["r"]["value"]["window"], label)
                else:
                    self.assertEqual(report.data["r"], refused("probe_whoami"))


if __name__ == "__main__":
    harness.main()
