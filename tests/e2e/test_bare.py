"""The harness itself, shown with the bare web view program: the platform's real host names
reach the fake platform over HTTPS with the test CA, and pages report back."""
import re

import harness
from harness import E2ETestCase, html_page, js


class BareWebview(E2ETestCase):
    def bare(self, url: str, *options: str):
        return self.start("bare-webview", [str(self.bin_dir / "bare-webview"), *options, url])

    def test_panel_page_loads_over_https_at_the_real_host_name(self):
        path = "/app/zozuru"
        self.server.page(path, html_page("__e2e.reportNow('loaded', {host: location.host, secure: isSecureContext});"),
                         host=self.hosts.web)
        program = self.bare(self.url(self.hosts.web, path + "?standalone=1"), "--quit-on-load")
        report = self.server.wait_report("loaded", harness.WAIT)
        self.assertEqual(report.data, {"host": self.hosts.web, "secure": True})
        found = program.wait_line(r"first load-finished after (\d+) ms")
        self.assertGreater(int(found.group(1)), 0)
        self.assertEqual(program.wait_exit(), 0)

    def test_every_host_and_the_other_port_reach_the_fake_platform(self):
        hosts = [(self.hosts.web, None), (self.hosts.orbisframe, None), (self.hosts.domain, None),
                 (self.hosts.foreign, None), (self.hosts.web, harness.OTHER_PORT)]
        frames = "".join(f"<iframe src='{self.url(host, '/frame', port)}'></iframe>" for host, port in hosts)
        self.server.page("/frame", html_page("__e2e.report('frame', location.origin);"))
        self.server.page("/", html_page(body=frames), host=self.hosts.web)
        self.bare(self.url(self.hosts.web, "/"))
        for host, port in hosts:
            want = harness.origin(host, port)
            self.server.wait_report("frame", harness.WAIT, where=lambda r, want=want: r.data == want)

    def test_an_address_nobody_serves_fails_and_the_program_says_so(self):
        # Nothing listens on this port in the namespace (WebKit refuses some low ports outright).
        program = self.bare(f"https://{self.hosts.web}:{harness.OTHER_PORT + 1}/", "--quit-on-load")
        program.wait_line(r"first load failed after \d+ ms")
        self.assertEqual(program.wait_exit(), 1)
        self.assertFalse(any(re.search("load-finished", line) for line in program.lines()))


if __name__ == "__main__":
    harness.main()
