"""End-to-end harness: the fake platform, the program under test, reports, screenshots.

Runs inside run-e2e (private namespaces and a desktop session of its own). A test case starts
the fake platform, registers its pages, starts the program, and waits for what the pages report;
every wait has a time limit. A failing case leaves a screenshot and the program's output in the
artifacts folder; every program is stopped at the end of its case.
"""
from __future__ import annotations

import json
import os
import re
import shutil
import signal
import subprocess
import threading
import time
import unittest
from dataclasses import dataclass
from pathlib import Path

from fakeplatform import FakePlatform, Reply, Report, Request  # noqa: F401 (re-exported)

# Seconds for one expected thing (a report, a line) to happen; raise it on a slow machine.
WAIT = float(os.environ.get("E2E_WAIT", "30"))
OTHER_PORT = 8443


@dataclass(frozen=True)
class Hosts:
    web: str
    orbisframe: str
    domain: str
    foreign: str

    @staticmethod
    def from_env() -> "Hosts":
        return Hosts(os.environ["E2E_WEB_HOST"], os.environ["E2E_ORBISFRAME_HOST"],
                     os.environ["E2E_DOMAIN"], os.environ.get("E2E_FOREIGN_HOST", "other-site.test"))


def origin(host: str, port: int | None = None) -> str:
    return f"https://{host}" + (f":{port}" if port else "")


def js(value) -> str:
    """A value written into a page's script."""
    return json.dumps(value)


# Taken first so that nothing a page does later can change how it reports.
REPORT_JS = """
(function () {
  var post = window.fetch.bind(window), text = JSON.stringify;
  window.__e2e = {
    // Synchronous, for a page that may be gone right after it has reported.
    reportNow: function (kind, data) {
      try {
        var request = new XMLHttpRequest();
        request.open('POST', '/__report', false);
        request.send(text({kind: kind, data: data === undefined ? null : data, href: location.href}));
      } catch (e) {}
    },
    report: function (kind, data) {
      return post('/__report', {method: 'POST', body: text({kind: kind, data: data === undefined ? null : data, href: location.href})})
        .catch(function () {});
    },
    // Resolves once the fake platform has `count` reports of `kind`; rejects after its limit.
    until: function (kind, count) {
      return post('/__wait?kind=' + encodeURIComponent(kind) + '&count=' + (count || 1)).then(function (r) {
        if (!r.ok) throw new Error('no ' + kind + ' report in time');
      });
    },
    // Settles a promise into a plain record that survives JSON.
    settle: function (promise) {
      return Promise.resolve(promise).then(
        function (value) { return {ok: true, value: value === undefined ? null : value}; },
        function (error) { return {ok: false, error: error, type: typeof error}; });
    }
  };
})();
"""


def html_page(script: str = "", title: str = "e2e", body: str = "", first_script: str = "") -> str:
    """A page whose first script (run before anything else) is `first_script`, then the report
    helper, then `script`."""
    first = f"<script>{first_script}</script>" if first_script else ""
    return (f"<!doctype html><html><head><meta charset='utf-8'><title>{title}</title>{first}"
            f"<script>{REPORT_JS}</script></head><body>{body}<script>{script}</script></body></html>")


class Program:
    """A program under test. Its standard output is kept line by line; its standard error goes
    to a log file."""

    def __init__(self, name: str, argv: list[str], env: dict, log_dir: Path):
        self.name = name
        self.argv = argv
        self.stderr_path = log_dir / f"{name}.stderr"
        self._lines: list[str] = []
        self._cond = threading.Condition()
        with open(self.stderr_path, "wb") as stderr:
            self.process = subprocess.Popen(argv, env=env, stdin=subprocess.DEVNULL,
                                            stdout=subprocess.PIPE, stderr=stderr)
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()

    def _read(self):
        for raw in self.process.stdout:
            with self._cond:
                self._lines.append(raw.decode("utf-8", "replace").rstrip("\n"))
                self._cond.notify_all()
        with self._cond:
            self._cond.notify_all()

    def lines(self) -> list[str]:
        with self._cond:
            return list(self._lines)

    def wait_line(self, pattern: str, timeout: float = WAIT) -> re.Match:
        regex = re.compile(pattern)
        deadline = time.monotonic() + timeout
        with self._cond:
            while True:
                for line in self._lines:
                    found = regex.search(line)
                    if found:
                        return found
                left = deadline - time.monotonic()
                if left <= 0 or (self.process.poll() is not None and not self._reader.is_alive()):
                    raise AssertionError(
                        f"{self.name}: no line matching {pattern!r} within {timeout} s "
                        f"(exit status {self.process.poll()}); output: {self._lines}")
                self._cond.wait(min(left, 0.2))

    def wait_exit(self, timeout: float = WAIT) -> int:
        try:
            return self.process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            raise AssertionError(f"{self.name} still running after {timeout} s") from None

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(timeout=5)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait(timeout=5)
        self._reader.join(timeout=5)
        if not self._reader.is_alive():
            self.process.stdout.close()


class E2ETestCase(unittest.TestCase):
    """Starts the fake platform on 443 and on OTHER_PORT of every host for each case."""

    def setUp(self):
        self.hosts = Hosts.from_env()
        self.bin_dir = Path(os.environ["E2E_BIN_DIR"])
        self.artifacts = Path(os.environ.get("E2E_ARTIFACTS", "e2e-artifacts"))
        self.session_dir = Path(os.environ.get("E2E_SESSION_DIR") or "/tmp")
        self.programs: list[Program] = []
        self.server = FakePlatform(os.environ["E2E_CERT"], os.environ["E2E_KEY"], page_wait_limit=WAIT,
                                   ports=(443, OTHER_PORT))
        self.server.start()

    def tearDown(self):
        if self._failed() or os.environ.get("E2E_KEEP_ARTIFACTS"):
            self._save_artifacts()
        for program in self.programs:
            program.stop()
        self.server.stop()

    def _failed(self) -> bool:
        # unittest keeps no per-case flag that holds during tearDown; its result object does.
        result = getattr(getattr(self, "_outcome", None), "result", None)
        failed = list(getattr(result, "failures", [])) + list(getattr(result, "errors", []))
        return any(case is self for case, _ in failed)

    def artifact_name(self) -> str:
        return os.environ.get("E2E_TEST_NAME") or self.id().split(".", 1)[-1]

    def _save_artifacts(self):
        self.artifacts.mkdir(parents=True, exist_ok=True)
        name = self.artifact_name()
        time.sleep(0.5)  # a page that has only just reported may not be painted yet
        self.screenshot(self.artifacts / f"{name}.png")
        for program in self.programs:
            stem = f"{name}.{program.name}"
            shutil.copyfile(program.stderr_path, self.artifacts / f"{stem}.stderr")
            (self.artifacts / f"{stem}.stdout").write_text("\n".join(program.lines()) + "\n")
        with open(self.artifacts / f"{name}.requests", "w") as out:
            for request in self.server.requests:
                out.write(f"{request.method} {request.host}:{request.port} {request.path}\n")
        with open(self.artifacts / f"{name}.reports", "w") as out:
            for report in self.server.reports:
                out.write(json.dumps({"kind": report.kind, "href": report.href, "data": report.data},
                                     ensure_ascii=False) + "\n")

    def screenshot(self, path: Path) -> bool:
        tool = os.environ.get("E2E_SCREEN_TOOL")
        if not tool or not os.environ.get("DISPLAY"):
            return False
        try:
            done = subprocess.run([tool, "shot", str(path)], timeout=15,
                                  stdin=subprocess.DEVNULL, capture_output=True)
        except subprocess.TimeoutExpired:
            return False
        return done.returncode == 0

    def start(self, name: str, argv: list[str], extra_env: dict | None = None) -> Program:
        env = dict(os.environ)
        env.update(extra_env or {})
        taken = sum(1 for p in self.programs if p.name.split("#")[0] == name)
        program = Program(f"{name}#{taken + 1}" if taken else name, argv, env, self.session_dir)
        self.programs.append(program)
        return program

    def url(self, host: str, path: str, port: int | None = None) -> str:
        return origin(host, port) + path


def main():
    unittest.main(verbosity=2)
