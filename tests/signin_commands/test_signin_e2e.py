"""The shared sign-in in the real program, against the fake platform at its real host names, with
the session's real keyring: the start-up hand-off, the page's sign-in commands, and the watcher
when another app signs out."""
import json
import os
import signal
import subprocess
import threading
import time
from urllib.parse import parse_qs, urlsplit

import harness
from harness import Reply, html_page, js

SERVICE = ("service", "varni.desktop.signin", "username", "shared")
TICKET = "TICKET-0123456789abcdef"
STORED_REFRESH = "stored-refresh-0123456789"
RENEWED_REFRESH = "renewed-refresh-0123456789"
MINTED_REFRESH = "minted-refresh-0123456789"
REACTED = "[varni-signin] signed out elsewhere: clearing this app's cookies and showing the sign-in wall"

# Every load reports the cookie it found, then sets one, as a signed-in panel would; `then` runs after.
PANEL = """
(async function () {
  var had = document.cookie;
  document.cookie = 'panel=signed-in; Secure; Path=/; Max-Age=3600';
  await __e2e.report('panel', {cookie: had, panel_url: window.__VN_PANEL_URL});
  %s
})();
"""

CALLS = """
var core = window.__VARNI_SHELL__.core, out = [], calls = %s;
for (var i = 0; i < calls.length; i++) out.push(await __e2e.settle(core.invoke(calls[i][0], calls[i][1])));
__e2e.report('calls', out);
"""


def json_reply(value, status=200):
    return Reply(status=status, body=json.dumps(value), content_type="application/json")


def ok(value):
    return {"ok": True, "value": value}


class SharedSignin(harness.E2ETestCase):
    def panel_address(self):
        return harness.origin(self.hosts.web) + "/app/zozuru?standalone=1&sv=1.0.0.14"

    def shell(self, *args):
        return str(self.bin_dir / "varni-shell"), *args

    def start_shell(self):
        env = {"LANG": "en_US.UTF-8"}
        return self.start("varni-shell", list(self.shell()), env)

    def stderr_lines(self, program):
        return [line for line in program.stderr_path.read_text(errors="replace").splitlines()
                if line.startswith("[varni-signin] ")]

    def wait_stderr(self, program, line, timeout=harness.WAIT):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if line in self.stderr_lines(program):
                return
            time.sleep(0.1)
        self.fail(f"no line {line!r} within {timeout} s: {self.stderr_lines(program)}")

    def keyring(self, *args, input_text=None):
        return subprocess.run(["secret-tool", *args], input=input_text, capture_output=True, text=True,
                              timeout=harness.WAIT)

    def store_record(self, refresh_token):
        record = {"v": 1, "user_id": "user-1", "refresh_token": refresh_token, "updated_at": 1700000000000}
        done = self.keyring("store", "--label=shared sign-in", *SERVICE, input_text=json.dumps(record))
        self.assertEqual(done.returncode, 0, done.stderr)

    def stored_record(self):
        found = self.keyring("lookup", *SERVICE)
        return json.loads(found.stdout) if found.returncode == 0 and found.stdout else None

    def serve_panel(self, *scripts):
        """The panel page; the n-th load gets the n-th script (the last one from then on)."""
        loads = []

        def handler(_request):
            loads.append(1)
            return Reply(body=html_page(PANEL % scripts[min(len(loads), len(scripts)) - 1]))
        self.server.route("GET", "/app/zozuru", handler, host=self.hosts.web)

    def serve_signin(self, access_for_ticket):
        def ticket(request):
            if request.headers.get("Authorization") != "Bearer " + access_for_ticket:
                return json_reply({}, 401)
            return json_reply({"ticket": TICKET})
        self.server.route("POST", "/api/sso/ticket", ticket, host=self.hosts.web)
        self.server.route("POST", "/api/sso/client-session", lambda _r: json_reply(
            {"user": {"id": "user-2"}, "token": "session-access", "refreshToken": MINTED_REFRESH}), host=self.hosts.web)
        self.server.route("POST", "/api/auth/logout", lambda _r: json_reply({}), host=self.hosts.web)

    def requests_to(self, path):
        return [r for r in self.server.requests if urlsplit(r.path).path == path]

    def test_a_shared_record_hands_the_session_to_the_panel_at_start(self):
        self.store_record(STORED_REFRESH)
        self.serve_panel("")
        self.serve_signin("fresh-access")
        self.server.route("POST", "/api/auth/refresh", lambda _r: json_reply(
            {"token": "fresh-access", "refreshToken": RENEWED_REFRESH}), host=self.hosts.web)
        self.server.route("GET", "/api/sso/session", lambda r: Reply(
            status=302, headers={"Location": parse_qs(urlsplit(r.path).query)["next"][0]}), host=self.hosts.web)
        program = self.start_shell()

        panel = self.server.wait_report("panel", harness.WAIT)
        self.assertEqual(panel.href, self.panel_address())
        self.assertEqual(panel.data["panel_url"], self.panel_address())
        self.assertEqual(self.stderr_lines(program)[:1], ["[varni-signin] start: shared session \u2192 ticket hand-off"])
        [refresh] = self.requests_to("/api/auth/refresh")
        self.assertEqual(refresh.json(), {"refreshToken": STORED_REFRESH})
        self.assertNotIn("Authorization", refresh.headers)
        [session] = self.requests_to("/api/sso/session")
        self.assertEqual(parse_qs(urlsplit(session.path).query),
                         {"ticket": [TICKET], "next": ["/app/zozuru?standalone=1&sv=1.0.0.14"]})
        self.assertEqual(self.stored_record()["refresh_token"], RENEWED_REFRESH)

    def test_the_panel_signs_in_for_every_app_and_reads_the_state(self):
        calls = [["varni_signin_state", {}], ["varni_signin_mint", {"access": "page-access"}],
                 ["varni_signin_state", {}], ["varni_signin_share", {"ticket": "  "}]]
        self.serve_panel(CALLS % js(calls))
        self.serve_signin("page-access")
        program = self.start_shell()

        got = self.server.wait_report("calls", harness.WAIT).data
        self.assertEqual(got, [ok({"signed_in": False}), ok(True), ok({"signed_in": True}),
                               {"ok": False, "error": "bad-ticket", "type": "string"}])
        self.assertEqual(self.stderr_lines(program), ["[varni-signin] start: own sign-in (no-record)",
                                                      "[varni-signin] mint: shared record written",
                                                      "[varni-signin] adopt: bad-ticket"])
        record = self.stored_record()
        self.assertEqual((record["user_id"], record["refresh_token"]), ("user-2", MINTED_REFRESH))
        state = subprocess.run(self.shell("--varni-signin-state"), capture_output=True, text=True, timeout=harness.WAIT)
        self.assertEqual((state.returncode, state.stdout), (0, "shared sign-in: signed in\n"))

    def test_a_sign_out_in_another_app_clears_this_one(self):
        self.serve_panel("")
        program = self.start_shell()
        first = self.server.wait_report("panel", harness.WAIT)
        self.assertEqual(first.data["cookie"], "")
        # The page's cookie is in place before the other app signs out.
        time.sleep(0.5)

        other = subprocess.run(self.shell("--varni-signout"), capture_output=True, text=True, timeout=harness.WAIT)
        self.assertEqual((other.returncode, other.stdout), (0, "shared sign-in: signed out (no record)\n"), other.stderr)
        [_, second] = self.server.wait_reports("panel", 2, harness.WAIT)
        self.assertEqual(second.href, self.panel_address())
        self.assertEqual(second.data["cookie"], "", "the cookies are gone when the panel comes back")
        self.wait_stderr(program, REACTED)

    def test_forget_here_signs_out_everywhere_and_this_app_without_its_watcher(self):
        # The shell loads the panel again as it answers forget here, so the page reports before.
        calls = [["varni_signin_mint", {"access": "page-access"}]]
        self.serve_panel(CALLS % js(calls) + "await __e2e.report('forgetting'); core.invoke('varni_signin_forget_here', {});", "")
        self.serve_signin("page-access")
        program = self.start_shell()

        got = self.server.wait_report("calls", harness.WAIT).data
        self.assertEqual(got, [ok(True)])
        [_, second] = self.server.wait_reports("panel", 2, harness.WAIT)
        self.assertEqual(second.href, self.panel_address())
        self.assertEqual(second.data["cookie"], "")
        [logout] = self.requests_to("/api/auth/logout")
        self.assertEqual(logout.body, json.dumps({"everywhere": True, "refreshToken": MINTED_REFRESH},
                                                 separators=(",", ":")).encode())
        self.assertIsNone(self.stored_record())
        # Two of the watcher's rounds: it does not take this app's own sign-out for another's.
        time.sleep(3.2)
        self.assertNotIn(REACTED, self.stderr_lines(program))
        self.assertEqual(len(self.server.reports_of("panel")), 2)
        self.assertEqual(self.stderr_lines(program)[-2:], ["[varni-signin] forget: record removed",
                                                           "[varni-signin] forget: this app clears its cookies now"])

    def start_shell_in(self, folder):
        return self.start("varni-shell", list(self.shell()), {"LANG": "en_US.UTF-8", "VARNI_SIGNIN_DIR": str(folder)})

    def held_route(self, path, reply):
        """Answers `path` with `reply` only once the returned event is set."""
        release = threading.Event()

        def handler(_request):
            release.wait(harness.WAIT)
            return reply
        self.server.route("POST", path, handler, host=self.hosts.web)
        return release

    def end_while_locked(self, program, folder, path, release):
        """Sends SIGTERM while a request of the work under the lock waits, then lets it go on."""
        self.server.wait_request("POST", path, harness.WAIT)
        self.assertTrue((folder / "device.lock").exists())
        program.process.send_signal(signal.SIGTERM)
        time.sleep(0.3)
        release.set()
        self.assertEqual(program.wait_exit(), 128 + signal.SIGTERM, self.stderr_lines(program))
        self.assertFalse((folder / "device.lock").exists(), "the lock is given back")

    def test_an_end_signal_during_the_hand_off_leaves_no_lock(self):
        self.store_record(STORED_REFRESH)
        self.serve_panel("")
        release = self.held_route("/api/auth/refresh", json_reply({}, 500))
        folder = self.session_dir / "signin"
        program = self.start_shell_in(folder)
        self.end_while_locked(program, folder, "/api/auth/refresh", release)
        self.assertEqual(self.stderr_lines(program), ["[varni-signin] start: own sign-in (offline)"])
        self.assertEqual(self.stored_record()["refresh_token"], STORED_REFRESH)

    def test_an_end_signal_while_the_page_signs_in_lets_the_sign_in_finish(self):
        self.serve_panel(CALLS % js([["varni_signin_mint", {"access": "page-access"}]]))
        self.serve_signin("page-access")
        release = self.held_route("/api/sso/ticket", json_reply({"ticket": TICKET}))
        folder = self.session_dir / "signin"
        program = self.start_shell_in(folder)
        self.end_while_locked(program, folder, "/api/sso/ticket", release)
        self.assertEqual(self.stderr_lines(program)[-1], "[varni-signin] mint: shared record written")
        self.assertEqual(self.stored_record()["refresh_token"], MINTED_REFRESH)


if __name__ == "__main__":
    harness.main()
