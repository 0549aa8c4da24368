"""Start-up cost: from process start to the panel page's load event, for varni-shell and for a
bare GTK + WebKitGTK program on the same page, interleaved, under the end-to-end harness."""
import os
import statistics
import sys
import time

import harness
from harness import html_page

ROUNDS = int(os.environ.get("STARTUP_ROUNDS", "10"))
PAGE = "window.addEventListener('load', function () { __e2e.report('loaded', performance.now()); });"


class StartupBench(harness.E2ETestCase):
    def once(self, name, argv):
        before = len(self.server.reports_of("loaded"))
        started = time.monotonic()
        program = self.start(name, argv)
        self.server.wait_reports("loaded", before + 1, harness.WAIT)
        elapsed = time.monotonic() - started
        program.stop()
        self.programs.remove(program)
        return elapsed * 1000

    def test_startup(self):
        self.server.page("/app/zozuru", html_page(PAGE), host=self.hosts.web)
        panel = f"https://{self.hosts.web}/app/zozuru?standalone=1&sv=1.0.0.14"
        shell = [str(self.bin_dir / "varni-shell")]
        bare = [str(self.bin_dir / "bare-webview"), panel]
        self.once("warm-up", shell)
        times = {"varni-shell": [], "bare-webview": []}
        for _ in range(ROUNDS):
            times["bare-webview"].append(self.once("bare-webview", bare))
            times["varni-shell"].append(self.once("varni-shell", shell))
        med = {k: statistics.median(v) for k, v in times.items()}
        print(f"\nstart to load event, {ROUNDS} interleaved rounds (ms):", file=sys.stderr)
        for k, v in times.items():
            print(f"  {k:13} median {med[k]:7.1f}  min {min(v):7.1f}  max {max(v):7.1f}", file=sys.stderr)
        print(f"  ratio varni-shell / bare-webview (medians): {med['varni-shell'] / med['bare-webview']:.2f}",
              file=sys.stderr)


if __name__ == "__main__":
    harness.main()
