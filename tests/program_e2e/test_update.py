"""Self-update in the real program, built with a publisher key made for the tests: what the
installer finally reads is the very bytes that passed the check, whatever is written into the
download after it."""
import base64
import ctypes
import hashlib
import os
import select
import subprocess
import threading
import time
from pathlib import Path

import harness
from harness import html_page, js
from shellrun import ShellCase

# Reads its file a while after it starts, as a package tool does once the user has confirmed.
SLOW_OPENER = """#!/bin/sh
sleep 1.5
read_at=$(date +%s.%N)
{ echo "$#"; echo "$1"; echo "$read_at"; sha256sum < "$1" | cut -d' ' -f1; } > "$OPENER_LOG.part"
mv "$OPENER_LOG.part" "$OPENER_LOG"
"""

# Feeds the installer, waits for the test's go-ahead at /ready, installs, and (given other bytes)
# at once tries to send those under the same name; reports synchronously, as the program ends
# soon after.
UPDATER = """
(async function (name, total, chunks, others) {
  var core = window.__VARNI_SHELL__.core, out = {};
  out.begin = await __e2e.settle(core.invoke('varni_update_begin', {filename: name, total: total}));
  for (var i = 0; i < chunks.length; i++) await core.invoke('varni_update_chunk', {data: chunks[i]});
  await fetch('/ready');
  out.install = await __e2e.settle(core.invoke('varni_update_install', {}));
  if (others !== null) {
    out.again = await __e2e.settle(core.invoke('varni_update_begin', {filename: name, total: 0}));
    out.chunk = await __e2e.settle(core.invoke('varni_update_chunk', {data: others}));
  }
  __e2e.reportNow('update', out);
})(%s, %s, %s, %s).catch(function (e) { __e2e.reportNow('update', {error: String(e)}); });
"""

IN_CLOSE_NOWRITE = 0x10


def ok(value):
    return {"ok": True, "value": value}


def error(text):
    return {"ok": False, "error": text, "type": "string"}


class Update(ShellCase):
    def setUp(self):
        super().setUp()
        self.publisher = self.bin_dir / "e2e-publisher"
        self.work = Path(os.environ.get("E2E_WORK") or self.session_dir) / f"update-{os.getpid()}"
        (self.work / "bin").mkdir(parents=True, exist_ok=True)
        opener = self.work / "bin" / "xdg-open"
        opener.write_text(SLOW_OPENER)
        opener.chmod(0o755)
        self.opener_log = self.work / "opener.log"
        self.download = Path(os.environ["TMPDIR"]) / "varni-update" / "Swap.deb"

    def sign(self, payload: bytes) -> bytes:
        """The payload with the trailer the publisher appends."""
        message = self.work / "message"
        message.write_bytes(b"varni-installer-v1" + hashlib.sha512(payload).digest())
        signature = subprocess.run(
            ["openssl", "pkeyutl", "-sign", "-rawin", "-inkey", str(self.publisher / "key.pem"),
             "-in", str(message)], capture_output=True, check=True, timeout=30).stdout
        self.assertEqual(len(signature), 64)
        return payload + signature + b"varni/ed25519/v1"

    def serve_updater(self, installer: bytes, others: bytes | None = None):
        text = base64.b64encode(installer).decode()
        chunks = [text[i:i + 65536] for i in range(0, len(text), 65536)]
        script = UPDATER % (js("Swap.deb"), js(len(installer)), js(chunks),
                            js(None if others is None else base64.b64encode(others).decode()))
        self.server.page("/app/zozuru", html_page(script), host=self.hosts.web)

    def start_publisher_build(self):
        env = dict(os.environ, LANG="en_US.UTF-8", OPENER_LOG=str(self.opener_log))
        env["PATH"] = f"{self.work / 'bin'}:{env['PATH']}"
        program = harness.Program("varni-shell", [str(self.publisher / "varni-shell")], env, self.session_dir)
        self.programs.append(program)
        return program

    def opener_saw(self):
        """(argument count, file, time it read the file, SHA-256 of what it read)."""
        deadline = time.monotonic() + harness.WAIT
        while not self.opener_log.exists():
            self.assertLess(time.monotonic(), deadline, "the opener never read its file")
            time.sleep(0.1)
        count, file, read_at, digest = self.opener_log.read_text().split("\n")[:4]
        return int(count), Path(file), float(read_at), digest

    def check_install(self, program, payload: bytes):
        got = self.server.wait_report("update", harness.WAIT).data
        self.assertEqual(got.get("begin"), ok(str(self.download)), got)
        self.assertEqual(got["install"], ok(str(self.download)))
        self.assertEqual(program.wait_exit(), 0)
        count, file, read_at, digest = self.opener_saw()
        self.assertEqual(digest, hashlib.sha256(payload).hexdigest(),
                         "the opener read the checked bytes, without the signature")
        self.assertEqual(count, 1)
        self.assertEqual(file.name, "Swap.deb")
        self.assertEqual(file.parent.parent, self.download.parent)
        return got, read_at

    def test_the_opener_reads_the_checked_bytes_though_the_page_sends_others_at_once(self):
        payload = os.urandom(300_000)
        signed = self.sign(payload)
        self.serve_updater(signed, b"other bytes, unsigned")
        self.server.route("GET", "/ready", lambda _request: harness.Reply(body="go"))
        program = self.start_publisher_build()
        got, _ = self.check_install(program, payload)
        self.assertEqual(got["again"], error("installer already started"))
        self.assertEqual(got["chunk"], error("installer already started"))
        self.assertEqual(self.download.read_bytes(), signed, "the refused calls left the download alone")

    def test_a_write_into_the_download_after_the_check_never_reaches_the_installer(self):
        payload = os.urandom(300_000)
        # Signed too: an older installer, say, that someone would rather have run.
        other = self.sign(b"an older installer")
        self.serve_updater(self.sign(payload))
        wrote = {}

        def write_after_the_check(inotify_fd):
            # The check reads the download once and closes it: that is the moment to strike.
            try:
                ready, _, _ = select.select([inotify_fd], [], [], harness.WAIT)
                if not ready:
                    return
                os.read(inotify_fd, 4096)
                # What another instance's begin and chunk would do to the same name.
                fd = os.open(self.download, os.O_WRONLY | os.O_TRUNC)
                os.write(fd, other)
                os.close(fd)
                wrote["at"] = time.time()
            finally:
                os.close(inotify_fd)

        def arm(_request):
            libc = ctypes.CDLL(None, use_errno=True)
            inotify_fd = libc.inotify_init1(os.O_CLOEXEC)
            if inotify_fd < 0 or libc.inotify_add_watch(inotify_fd, bytes(self.download), IN_CLOSE_NOWRITE) < 0:
                raise OSError(ctypes.get_errno(), "inotify")
            writer = threading.Thread(target=write_after_the_check, args=(inotify_fd,), daemon=True)
            writer.start()
            return harness.Reply(body="go")

        self.server.route("GET", "/ready", arm)
        program = self.start_publisher_build()
        _, read_at = self.check_install(program, payload)
        self.assertIn("at", wrote, "the writer never saw the check read the download")
        self.assertEqual(self.download.read_bytes(), other)
        self.assertLess(wrote["at"], read_at, "the other bytes were there before the opener read")


if __name__ == "__main__":
    harness.main()
