"""The real program's main window on the fake panel: address, page globals, title, size, drops."""
import subprocess
import time

import harness
from harness import html_page, js
from shellrun import ShellCase, shell_window, xprop

# Runs before anything else of the page: what the page's own first script sees.
FIRST = """
window.__seen = {panel: window.__VN_PANEL_URL, lang: window.__VN_BOOT_LANG,
                 desktop: window.__VARNI_DESKTOP__ === true, api: typeof window.__VARNI_SHELL__};
"""

PANEL = """
(async function () {
  var core = window.__VARNI_SHELL__.core;
  var frame = await new Promise(function (done) {
    window.addEventListener('message', function (e) { if (e.data && e.data.frame) done(e.data); });
    var f = document.createElement('iframe');
    f.src = '/frame';
    document.body.appendChild(f);
  });
  var state = {
    seen: window.__seen,
    href: location.href,
    frame: frame,
    maximized: await core.invoke('window:is_maximized'),
    title: await core.invoke('window:title'),
    name: await core.invoke('app:name'),
    version: await core.invoke('app:version'),
    identifier: await core.invoke('app:identifier'),
  };
  await __e2e.report('panel', state);
  await core.invoke('window:toggle_maximize');
  for (var i = 0; i < 100 && await core.invoke('window:is_maximized'); i++)
    await new Promise(function (r) { setTimeout(r, 50); });
  await new Promise(function (r) { setTimeout(r, 300); });
  __e2e.report('restored', {maximized: await core.invoke('window:is_maximized'),
                            size: await core.invoke('window:inner_size')});
})().catch(function (e) { __e2e.report('panel', {error: String(e)}); });
"""

FRAME = """
parent.postMessage({frame: true, panel: typeof window.__VN_PANEL_URL, lang: typeof window.__VN_BOOT_LANG,
                    api: typeof window.__VARNI_SHELL__}, '*');
"""

# Logs the drag events that reach the page (each run of one kind once) and what is dropped.
DROP_TARGET = """
var seen = [];
['dragenter', 'dragover', 'dragleave', 'drop'].forEach(function (kind) {
  document.addEventListener(kind, function (e) {
    e.preventDefault();  // takes the drop, as a page that accepts drops does
    if (seen[seen.length - 1] !== kind) seen.push(kind);
    if (kind === 'drop')
      __e2e.report('dropped', {events: seen, text: e.dataTransfer.getData('text/plain')});
  });
});
__e2e.report('drop-target');
"""
DROP_STYLE = "<style>html, body { margin: 0; height: 100%; }</style>"
DROPPED_TEXT = "dropped from another window \u062f"


def xdotool(*args):
    subprocess.run(["xdotool", *map(str, args)], check=True, timeout=10)


def drag(start, end, steps=20):
    """Presses the first button at `start`, moves to `end` in steps, and lets go, as a hand would."""
    xdotool("mousemove", *start)
    time.sleep(0.2)
    xdotool("mousedown", 1)
    for i in range(1, steps + 1):
        x = start[0] + (end[0] - start[0]) * i // steps
        y = start[1] + (end[1] - start[1]) * i // steps
        xdotool("mousemove", x, y)
        time.sleep(0.05)
    time.sleep(0.3)
    xdotool("mouseup", 1)


class MainWindow(ShellCase):
    def serve_panel(self):
        self.server.page("/app/zozuru", html_page(PANEL, first_script=FIRST), host=self.hosts.web)
        self.server.page("/frame", html_page(FRAME), host=self.hosts.web)

    def test_opens_maximized_on_the_panel_with_the_page_globals_and_a_persian_title(self):
        self.serve_panel()
        self.start_shell(locale={"LC_ALL": "fa_IR.UTF-8"})
        state = self.server.wait_report("panel", harness.WAIT).data
        self.assertNotIn("error", state, state)
        self.assertEqual(state["href"], self.panel_address())
        self.assertEqual(state["seen"], {"panel": self.panel_address(), "lang": "fa", "desktop": True,
                                         "api": "object"})
        self.assertEqual(state["frame"], {"frame": True, "panel": "undefined", "lang": "undefined",
                                          "api": "object"})
        self.assertTrue(state["maximized"])
        self.assertEqual(state["title"], "سولوان املاک")
        self.assertEqual((state["name"], state["version"], state["identifier"]),
                         ("Varni-estate", "1.0.0", "io.varni.desktop.zozuru"))
        self.artifacts.mkdir(parents=True, exist_ok=True)
        self.screenshot(self.artifacts / f"{self.artifact_name()}.maximized.png")

        restored = self.server.wait_report("restored", harness.WAIT).data
        self.assertEqual(restored, {"maximized": False, "size": {"width": 1280, "height": 800}})
        hints = xprop(shell_window(), "WM_NORMAL_HINTS")
        self.assertIn("program specified minimum size: 480 by 360", hints)

    def test_title_and_boot_language_follow_their_own_rules(self):
        # C as the first locale value makes the title English; LANG still gives the page "fa".
        self.serve_panel()
        self.start_shell(locale={"LC_ALL": "C", "LANG": "fa_IR.UTF-8"})
        state = self.server.wait_report("panel", harness.WAIT).data
        self.assertEqual(state["title"], "Solvane")
        self.assertEqual(state["seen"]["lang"], "fa")

    def test_a_start_address_on_the_panel_host_is_kept_as_typed(self):
        self.server.page("/app/other", html_page(PANEL, first_script=FIRST), host=self.hosts.web)
        self.server.page("/frame", html_page(FRAME), host=self.hosts.web)
        typed = f"https://{self.hosts.web.upper()}/app/other?x=1&q=50%off"
        self.start_shell(args=[typed], locale={"LANG": "en_US.UTF-8"})
        state = self.server.wait_report("panel", harness.WAIT).data
        self.assertEqual(state["seen"]["panel"], typed)
        self.assertEqual(state["seen"]["lang"], "en")
        self.assertEqual(state["title"], "Solvane")

    def test_drags_and_drops_from_another_window_reach_the_page(self):
        self.server.page("/app/zozuru", html_page(DROP_TARGET, body=DROP_STYLE), host=self.hosts.web)
        self.start_shell()
        self.server.wait_report("drop-target", harness.WAIT)
        shell_window()
        source = self.start("drag-source", [str(self.bin_dir / "e2e-drag-source"), DROPPED_TEXT])
        place = source.wait_line(r"^ready (\d+) (\d+)$")
        drag((int(place[1]), int(place[2])), (960, 600))
        source.wait_line("^drag-end$")
        dropped = self.server.wait_report("dropped", harness.WAIT).data
        self.assertEqual(dropped["text"], DROPPED_TEXT)
        self.assertEqual(dropped["events"][0], "dragenter", dropped)
        self.assertIn("dragover", dropped["events"], dropped)
        self.assertEqual(dropped["events"][-1], "drop", dropped)


if __name__ == "__main__":
    harness.main()
