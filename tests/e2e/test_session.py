"""The desktop session that every end-to-end test gets: fresh folders, an unlocked keyring,
a screen with a window manager, and names that lead only to the fake platform."""
import os
import socket
import subprocess
from pathlib import Path

import harness
from harness import E2ETestCase


class Session(E2ETestCase):
    def run_tool(self, *argv, input_text=None):
        return subprocess.run(argv, input=input_text, capture_output=True, text=True, timeout=harness.WAIT)

    def test_home_and_xdg_folders_are_fresh_and_private(self):
        home = Path(os.environ["HOME"])
        self.assertTrue(home.is_relative_to(self.session_dir), home)
        for name in ("XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"):
            with self.subTest(name=name):
                self.assertTrue(Path(os.environ[name]).is_relative_to(self.session_dir))
        self.assertEqual(sorted(p.name for p in home.iterdir()), [])

    def test_the_default_keyring_is_unlocked_and_keeps_a_secret(self):
        stored = self.run_tool("secret-tool", "store", "--label=e2e", "service", "e2e-check",
                               input_text="s3cret")
        self.assertEqual(stored.returncode, 0, stored.stderr)
        found = self.run_tool("secret-tool", "lookup", "service", "e2e-check")
        self.assertEqual((found.returncode, found.stdout), (0, "s3cret"), found.stderr)

    def test_platform_names_lead_to_the_fake_platform_and_nothing_else_resolves(self):
        for host in (self.hosts.web, self.hosts.orbisframe, self.hosts.domain, self.hosts.foreign):
            with self.subTest(host=host):
                self.assertEqual(socket.gethostbyname(host), "127.0.0.1")
        with self.assertRaises(OSError):
            socket.getaddrinfo("example.com", 443)

    def test_a_window_manager_has_the_screen(self):
        waited = self.run_tool(os.environ["E2E_SCREEN_TOOL"], "wait-wm", "1")
        self.assertEqual(waited.returncode, 0, waited.stderr)
        shot = self.session_dir / "screen.png"
        self.assertTrue(self.screenshot(shot))
        self.assertEqual(shot.read_bytes()[:8], b"\x89PNG\r\n\x1a\n")


if __name__ == "__main__":
    harness.main()
