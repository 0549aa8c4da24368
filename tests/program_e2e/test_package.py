"""The program as the Debian package installs it (VARNI_DEB unpacked into a scratch root), started
the way its desktop entry says, against the fake platform."""
import configparser
import os
import subprocess
from pathlib import Path

import harness
from harness import html_page, js
from shellrun import ShellCase, shell_window, xprop

PANEL = """
(async function () {
  var core = window.__VARNI_SHELL__.core, out = [];
  for (const [command, args] of %s) out.push(await __e2e.settle(core.invoke(command, args)));
  __e2e.report('calls', {href: location.href, desktop: window.__VARNI_DESKTOP__ === true, out: out});
})();
"""


def loaded_extensions():
    """Every file named like the web process extension that a process here has mapped."""
    found = set()
    for maps in Path("/proc").glob("[0-9]*/maps"):
        try:
            text = maps.read_text()
        except OSError:
            continue
        found.update(line.split(None, 5)[5] for line in text.splitlines()
                     if line.endswith("/libvarni_webext.so"))
    return found


class Package(ShellCase):
    def setUp(self):
        super().setUp()
        self.root = self.session_dir / "root"
        subprocess.run(["dpkg", "-x", os.environ["VARNI_DEB"], str(self.root)], check=True, timeout=60)
        entry = configparser.ConfigParser(interpolation=None)
        entry.optionxform = str
        entry.read(self.root / "usr/share/applications/io.varni.desktop.zozuru.desktop", encoding="utf-8")
        self.entry = entry["Desktop Entry"]

    def test_the_unpacked_program_runs_from_its_desktop_entry_with_its_own_extension(self):
        calls = [["app:name", {}], ["tts_stop", {}], ["varni_window_ctl", {"op": "no-such-op"}]]
        self.server.page("/app/zozuru", html_page(PANEL % js(calls)), host=self.hosts.web)
        start = self.panel_address() + "&from=entry"
        command, *args = self.entry["Exec"].split()
        self.start_shell(program_file=self.root / "usr/bin" / command,
                         args=[start if a == "%u" else a for a in args])

        report = self.server.wait_report("calls", harness.WAIT).data
        self.assertEqual(report["href"], start, "the entry's argument is the start address")
        self.assertTrue(report["desktop"])
        self.assertEqual(report["out"], [{"ok": True, "value": "Varni-estate"}, {"ok": True, "value": None},
                                         {"ok": False, "error": "varni_window_ctl: unknown op", "type": "string"}])
        extensions = loaded_extensions()
        self.assertTrue(extensions, "no web process has the extension")
        for path in extensions:
            self.assertTrue(Path(path).is_relative_to(self.root / "usr/lib/varni-zozuru/webext"), extensions)

        # The desktop ties the window to its entry by the class, whatever the command is called.
        wanted = self.entry["StartupWMClass"]
        self.assertEqual(xprop(shell_window(), "WM_CLASS").split("=", 1)[1].strip(), f'"{wanted}", "{wanted}"')


if __name__ == "__main__":
    harness.main()
