"""The real access table in the real program: which pages in the main window may call."""
import harness
from harness import html_page, js
from shellrun import ShellCase

CALLS = """
(async function (calls) {
  var core = window.__VARNI_SHELL__.core, out = [];
  for (var i = 0; i < calls.length; i++)
    out.push(await __e2e.settle(core.invoke(calls[i][0], calls[i][1])));
  __e2e.report('calls', out);
})(%s);
"""

# Calls again after each change of the page's own address, the way a panel rewrites it, then
# opens a frame.
CALLS_AFTER_REPLACE = """
(async function (addresses, calls, frame) {
  var core = window.__VARNI_SHELL__.core, out = {first: location.href};
  for (var i = 0; i < addresses.length; i++) {
    history.replaceState(null, '', addresses[i]);
    var got = [];
    for (var j = 0; j < calls.length; j++) got.push(await __e2e.settle(core.invoke(calls[j], {})));
    out[location.href] = got;
  }
  await __e2e.report('calls', out);
  var f = document.createElement('iframe');
  f.src = frame;
  document.body.appendChild(f);
})(%s, %s, %s);
"""


def ok(value=None):
    return {"ok": True, "value": value}


def error(text):
    return {"ok": False, "error": text, "type": "string"}


def refused(command):
    return error(f"Command {command} not allowed by ACL")


class Access(ShellCase):
    def calls_page(self, calls):
        return html_page(CALLS % js(calls))

    def test_the_panel_in_main_may_call_its_commands(self):
        calls = [["tts_stop", {}], ["varni_gate_open", {}], ["varni_app_ready", {}],
                 ["quva_devtools", {}], ["app:name", {}], ["window:set_size", {}],
                 ["varni_window_ctl", {"op": "no-such-op"}]]
        self.server.page("/app/zozuru", self.calls_page(calls), host=self.hosts.web)
        self.start_shell()
        got = self.server.wait_report("calls", harness.WAIT).data
        self.assertEqual(got[:6], [ok(), ok(), ok(), error("Command quva_devtools not found"),
                                   ok("Varni-estate"), refused("window:set_size")])
        self.assertEqual(got[6], error("varni_window_ctl: unknown op"), "the check lets it through to the command")

    def test_an_address_after_the_host_holding_a_stray_percent_or_a_backslash_may_call(self):
        calls = ["tts_stop", "varni_gate_open", "varni_app_ready", "app:name"]
        suffixes = ["?q=a\\b", "?q=a\\b#x%zz", "/app/zozuru?standalone=1&q=50%off"]
        # A platform frame whose own address holds the same.
        frame = self.url(self.hosts.orbisframe, "/sub?q=50%off")
        self.server.page("/app/zozuru", html_page(CALLS_AFTER_REPLACE % (js(suffixes), js(calls), js(frame))),
                         host=self.hosts.web)
        self.server.page("/sub", html_page(CALLS.replace("'calls'", "'frame-calls'") % js([["tts_stop", {}]])),
                         host=self.hosts.orbisframe)
        start = harness.origin(self.hosts.web) + "/app/zozuru?standalone=1&q=50%off#x%zz"
        self.start_shell(args=[start])
        got = self.server.wait_report("calls", harness.WAIT).data
        base = harness.origin(self.hosts.web) + "/app/zozuru"
        expected = [ok(), ok(), ok(), ok("Varni-estate")]
        self.assertEqual(got, {"first": start, base + "?q=a\\b": expected, base + "?q=a\\b#x%zz": expected,
                               base + "?standalone=1&q=50%off": expected})
        framed = self.server.wait_report("frame-calls", harness.WAIT)
        self.assertEqual((framed.href, framed.data), (frame, [ok()]))

    def test_pages_off_the_granted_origins_are_refused_everything(self):
        calls = [["tts_stop", {}], ["event:listen", {"event": "x"}], ["app:name", {}]]
        expected = [refused(c) for c, _ in calls]
        # Another port of the web host: the Start address takes it, the table does not.
        self.server.page("/app/zozuru", self.calls_page(calls), host=self.hosts.web)
        self.start_shell(args=[harness.origin(self.hosts.web, harness.OTHER_PORT) + "/app/zozuru"])
        self.assertEqual(self.server.wait_report("calls", harness.WAIT).data, expected)

    def test_the_bare_domain_is_not_a_subdomain(self):
        calls = [["tts_stop", {}], ["event:emit", {"event": "x"}]]
        bare = harness.origin(self.hosts.domain) + "/page"
        self.server.page("/app/zozuru", html_page(f"location.href = {js(bare)};"), host=self.hosts.web)
        self.server.page("/page", self.calls_page(calls), host=self.hosts.domain)
        self.start_shell()
        self.assertEqual(self.server.wait_report("calls", harness.WAIT).data,
                         [refused(c) for c, _ in calls])


if __name__ == "__main__":
    harness.main()
