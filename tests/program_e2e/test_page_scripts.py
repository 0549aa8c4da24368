"""The injected page text in the real program: speech messages reach spd-say, the launcher guard
keeps the window on its panel."""
import os
import time
from pathlib import Path

import harness
from harness import html_page, js
from shellrun import ShellCase

FAKE_SPD_SAY = """#!/bin/sh
# Records each start: one line, every argument in brackets.
for a in "$@"; do printf '[%s]' "$a"; done >> "$SPEECH_LOG"
echo >> "$SPEECH_LOG"
"""

FAKE_WHICH = """#!/bin/sh
[ -x "$FAKE_TOOLS/$1" ] && { echo "$FAKE_TOOLS/$1"; exit 0; }
exit 1
"""

SPEAKER = """
(async function () {
  var pong = new Promise(function (done) {
    window.addEventListener('message', function (e) {
      if (e.data && e.data.type === 'varni.tts.pong') done(true);
    });
  });
  window.postMessage({type: 'varni.tts.ping'}, '*');
  var ponged = await Promise.race([pong, new Promise(function (r) { setTimeout(function () { r(false); }, 5000); })]);
  // A frame of another site posts first; the bridge must not speak for it.
  await new Promise(function (done) {
    window.addEventListener('message', function (e) { if (e.data === 'foreign-posted') done(); });
    var f = document.createElement('iframe');
    f.src = %s;
    document.body.appendChild(f);
  });
  await new Promise(function (r) { setTimeout(r, 500); });
  window.postMessage({type: 'varni.tts.speak', text: '  Hello there  ', lang: 'en-GB', rate: 1.25}, '*');
  __e2e.report('spoke', {ponged: ponged, desktop: window.__VARNI_DESKTOP__ === true});
})();
"""

FOREIGN = """
parent.postMessage({type: 'varni.tts.speak', text: 'Evil', lang: 'en'}, '*');
parent.postMessage('foreign-posted', '*');
"""


class PageScripts(ShellCase):
    def fake_speech_tools(self):
        tools = Path(os.environ.get("E2E_WORK", "/tmp")) / f"tools-{os.getpid()}"
        tools.mkdir(parents=True, exist_ok=True)
        for name, text in (("spd-say", FAKE_SPD_SAY), ("which", FAKE_WHICH)):
            (tools / name).write_text(text)
            (tools / name).chmod(0o755)
        log = tools / "speech.log"
        return tools, log

    def test_a_posted_speak_message_reaches_spd_say_and_a_foreign_frame_is_ignored(self):
        tools, log = self.fake_speech_tools()
        foreign = harness.origin(self.hosts.foreign) + "/foreign"
        self.server.page("/app/zozuru", html_page(SPEAKER % js(foreign)), host=self.hosts.web)
        self.server.page("/foreign", html_page(FOREIGN), host=self.hosts.foreign)
        self.start_shell(path_first=str(tools),
                         extra={"SPEECH_LOG": str(log), "FAKE_TOOLS": str(tools)})
        spoke = self.server.wait_report("spoke", harness.WAIT).data
        self.assertEqual(spoke, {"ponged": True, "desktop": True})
        deadline = time.monotonic() + harness.WAIT
        while time.monotonic() < deadline:
            lines = log.read_text().splitlines() if log.exists() else []
            if any("Hello" in line for line in lines):
                break
            time.sleep(0.1)
        # The cancel step, then the speech with rate, primary language and the text after "--".
        self.assertEqual(lines, ["[-C]", "[-r][25][-l][en][--][Hello there]"])

    def test_the_guard_sends_the_window_back_from_the_launcher_at_most_three_times(self):
        panel = """
          __e2e.report('panel-load', sessionStorage.getItem('varni.scope.bounce'));
          setTimeout(function () { location.href = '/'; }, 150);
        """
        root = """
          setTimeout(function () { __e2e.report('root-stayed', location.href); }, 1000);
        """
        self.server.page("/app/zozuru", html_page(panel), host=self.hosts.web)
        self.server.page("/", html_page(root), host=self.hosts.web)
        self.start_shell()
        stayed = self.server.wait_report("root-stayed", harness.WAIT).data
        self.assertEqual(stayed, harness.origin(self.hosts.web) + "/")
        time.sleep(1.5)
        loads = self.server.reports_of("panel-load")
        self.assertEqual(len(loads), 4, [r.data for r in loads])  # the first and three bounces


if __name__ == "__main__":
    harness.main()
