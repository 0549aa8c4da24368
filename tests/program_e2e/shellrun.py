"""Runs the real varni-shell under the end-to-end harness, with a locale and a PATH of the test's
choosing, and reads what the window manager sees of its windows."""
import os
import re
import subprocess
import time

import harness

LOCALE_VARS = ("LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG")
# The program names its windows' class after its identifier.
IDENTIFIER = "io.varni.desktop.zozuru"


class ShellCase(harness.E2ETestCase):
    def panel_path(self):
        return "/app/zozuru"

    def panel_address(self, host=None, port=None):
        return harness.origin(host or self.hosts.web, port) + "/app/zozuru?standalone=1&sv=1.0.0.14"

    def start_shell(self, args=(), locale=None, path_first=None, extra=None, program_file=None):
        env = {k: v for k, v in os.environ.items() if k not in LOCALE_VARS}
        env.update(locale or {"LANG": "en_US.UTF-8"})
        if path_first:
            env["PATH"] = f"{path_first}:{env['PATH']}"
        env.update(extra or {})
        program_file = program_file or self.bin_dir / "varni-shell"
        program = harness.Program("varni-shell", [str(program_file), *args], env, self.session_dir)
        self.programs.append(program)
        return program


def client_windows():
    """(window id, WM_CLASS text) of every window the window manager manages."""
    out = subprocess.run(["xprop", "-root", "_NET_CLIENT_LIST"], capture_output=True, text=True,
                         timeout=10).stdout
    ids = re.findall(r"0x[0-9a-f]+", out)
    found = []
    for wid in ids:
        cls = subprocess.run(["xprop", "-id", wid, "WM_CLASS"], capture_output=True, text=True,
                             timeout=10).stdout
        found.append((wid, cls))
    return found


def shell_window(timeout=harness.WAIT):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        for wid, cls in client_windows():
            if IDENTIFIER in cls:
                return wid
        time.sleep(0.2)
    raise AssertionError(f"no {IDENTIFIER} window on the screen")


def xprop(wid, *props):
    return subprocess.run(["xprop", "-id", wid, *props], capture_output=True, text=True,
                          timeout=10).stdout
