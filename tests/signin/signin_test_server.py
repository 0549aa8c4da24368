#!/usr/bin/env python3
"""Local HTTPS stand-in for the sign-in service.

Usage: signin_test_server.py FOLDER
Makes a test CA and a server certificate for 127.0.0.1 in FOLDER (ca.pem is the CA), listens on
a free port of 127.0.0.1 and prints the port. Each POST is answered from FOLDER/script.json
({path: {"status", "body", "head_delay_ms", "trickle_ms"}}; other paths get 404) and recorded as
one JSON line in FOLDER/requests.jsonl. The server ends by itself after two minutes.
"""
import http.server
import json
import os
import ssl
import subprocess
import sys
import threading
import time

LIFETIME_S = 120


def make_certs(folder):
    def run(*args):
        subprocess.run(["openssl", *args], cwd=folder, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    ec = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
    run("req", "-x509", *ec, "-keyout", "ca.key", "-out", "ca.pem", "-days", "2",
        "-subj", "/CN=Varni Test CA",
        "-addext", "basicConstraints=critical,CA:TRUE",
        "-addext", "keyUsage=critical,keyCertSign,cRLSign")
    run("req", *ec, "-keyout", "server.key", "-out", "server.csr", "-subj", "/CN=127.0.0.1")
    with open(os.path.join(folder, "server.ext"), "w") as ext:
        ext.write("basicConstraints=CA:FALSE\n"
                  "keyUsage=digitalSignature\n"
                  "extendedKeyUsage=serverAuth\n"
                  "subjectAltName=IP:127.0.0.1,DNS:localhost\n")
    run("x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
        "-CAcreateserial", "-out", "server.pem", "-days", "2", "-extfile", "server.ext")


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    folder = "."
    journal_lock = threading.Lock()

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length)
        entry = {
            "method": "POST",
            "path": self.path,
            "headers": [[k, v] for k, v in self.headers.items()],
            "body": body.decode("utf-8", "replace"),
        }
        with self.journal_lock:
            with open(os.path.join(self.folder, "requests.jsonl"), "a") as journal:
                journal.write(json.dumps(entry) + "\n")
        try:
            with open(os.path.join(self.folder, "script.json")) as script_file:
                script = json.load(script_file)
        except (OSError, ValueError):
            script = {}
        answer = script.get(self.path, {"status": 404, "body": ""})
        time.sleep(answer.get("head_delay_ms", 0) / 1000)
        payload = answer.get("body", "").encode("utf-8")
        self.send_response(answer["status"])
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(payload)))
        self.end_headers()
        trickle = answer.get("trickle_ms", 0)
        if trickle:
            for i in range(len(payload)):
                self.wfile.write(payload[i:i + 1])
                self.wfile.flush()
                time.sleep(trickle / 1000)
        else:
            self.wfile.write(payload)

    def handle(self):
        try:
            super().handle()
        except (ConnectionError, ssl.SSLError, TimeoutError):
            pass  # clients that give up early are part of the tests

    def log_message(self, *args):
        pass


def main():
    folder = sys.argv[1]
    make_certs(folder)
    Handler.folder = folder
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(os.path.join(folder, "server.pem"), os.path.join(folder, "server.key"))
    server.socket = context.wrap_socket(server.socket, server_side=True)
    threading.Timer(LIFETIME_S, lambda: os._exit(0)).start()
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
