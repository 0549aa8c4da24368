"""A stand-in for the platform's servers: HTTPS on 127.0.0.1 for every platform host.

It serves the pages a test registers (by host and path), records every request it gets, and
collects the reports that pages POST to "/__report". Routes for the sign-in service paths
("/api/sso/ticket" and the like) are registered the same way as pages, with a handler.
"""
from __future__ import annotations

import json
import ssl
import threading
import time
from dataclasses import dataclass, field
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from typing import Callable, Optional
from urllib.parse import parse_qs, urlsplit

REPORT_PATH = "/__report"
# GET WAIT_PATH?kind=K&count=N answers once N reports of kind K have come (504 after the limit),
# so that pages in different windows can take turns.
WAIT_PATH = "/__wait"


@dataclass
class Request:
    method: str
    host: str  # without the port
    port: int
    path: str  # with the query
    headers: dict
    body: bytes

    def json(self):
        return json.loads(self.body.decode("utf-8"))


@dataclass
class Reply:
    status: int = 200
    body: bytes | str = b""
    content_type: str = "text/html; charset=utf-8"
    headers: dict = field(default_factory=dict)


Handler = Callable[[Request], Reply]


@dataclass
class Report:
    host: str
    port: int
    origin: str
    kind: str
    data: object
    href: str


class _Server(ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True


class FakePlatform:
    def __init__(self, cert: str, key: str, ports=(443,), address="127.0.0.1",
                 page_wait_limit: float = 30.0):
        self.page_wait_limit = page_wait_limit
        self._lock = threading.Condition()
        self._routes: dict[tuple[str, Optional[str], str], Handler] = {}
        self.requests: list[Request] = []
        self.reports: list[Report] = []
        self._context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        self._context.load_cert_chain(cert, key)
        self._servers = [self._make_server(address, port) for port in ports]
        self._threads: list[threading.Thread] = []

    def _make_server(self, address, port):
        platform = self

        class RequestHandler(BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, *args):  # keep test output for what matters
                pass

            def _handle(self):
                length = int(self.headers.get("Content-Length") or 0)
                body = self.rfile.read(length) if length else b""
                request = Request(self.command, _host_name(self.headers.get("Host") or ""), self.server.server_address[1],
                                  self.path, dict(self.headers.items()), body)
                reply = platform._dispatch(request)
                data = reply.body.encode("utf-8") if isinstance(reply.body, str) else reply.body
                self.send_response(reply.status)
                self.send_header("Content-Type", reply.content_type)
                self.send_header("Content-Length", str(len(data)))
                self.send_header("Cache-Control", "no-store")
                for name, value in reply.headers.items():
                    self.send_header(name, value)
                self.end_headers()
                if self.command != "HEAD":
                    self.wfile.write(data)

            do_GET = do_POST = do_HEAD = do_OPTIONS = _handle

        server = _Server((address, port), RequestHandler)
        server.socket = self._context.wrap_socket(server.socket, server_side=True)
        return server

    def start(self):
        for server in self._servers:
            thread = threading.Thread(target=server.serve_forever, kwargs={"poll_interval": 0.1},
                                      daemon=True)
            thread.start()
            self._threads.append(thread)

    def stop(self):
        for server in self._servers:
            server.shutdown()
            server.server_close()
        for thread in self._threads:
            thread.join(timeout=5)

    # Routes: host None answers on every host; a host-specific route wins.
    def route(self, method: str, path: str, handler: Handler, host: Optional[str] = None):
        with self._lock:
            self._routes[(method.upper(), host, path)] = handler

    def page(self, path: str, html: str, host: Optional[str] = None):
        self.route("GET", path, lambda _request: Reply(body=html), host)

    def _dispatch(self, request: Request) -> Reply:
        with self._lock:
            self.requests.append(request)
            self._lock.notify_all()
        path = urlsplit(request.path).path
        if request.method == "OPTIONS":
            return Reply(status=204, headers=_open_cors())
        if path == REPORT_PATH and request.method == "POST":
            return self._take_report(request)
        if path == WAIT_PATH:
            return self._wait_for_reports(request)
        handler = None
        with self._lock:
            for key in ((request.method, request.host, path), (request.method, None, path)):
                handler = self._routes.get(key)
                if handler:
                    break
        if not handler:
            return Reply(status=404, body="not found", content_type="text/plain")
        try:
            return handler(request)
        except Exception as error:  # a broken test handler must show, not hang the page
            return Reply(status=500, body=f"handler failed: {error!r}", content_type="text/plain")

    def _take_report(self, request: Request) -> Reply:
        try:
            message = request.json()
            report = Report(request.host, request.port, request.headers.get("Origin", ""),
                            str(message.get("kind", "")), message.get("data"),
                            str(message.get("href", "")))
        except (ValueError, AttributeError):
            return Reply(status=400, body="bad report", content_type="text/plain",
                         headers=_open_cors())
        with self._lock:
            self.reports.append(report)
            self._lock.notify_all()
        return Reply(status=204, headers=_open_cors())

    def _wait_for_reports(self, request: Request) -> Reply:
        query = parse_qs(urlsplit(request.path).query)
        kind = (query.get("kind") or [""])[0]
        count = int((query.get("count") or ["1"])[0])
        deadline = time.monotonic() + self.page_wait_limit
        with self._lock:
            while len([r for r in self.reports if r.kind == kind]) < count:
                left = deadline - time.monotonic()
                if left <= 0:
                    return Reply(status=504, body="timeout", content_type="text/plain")
                self._lock.wait(left)
        return Reply(body="ok", content_type="text/plain")

    def wait_report(self, kind: str, timeout: float, where: Optional[Callable[[Report], bool]] = None
                    ) -> Report:
        """The first report of this kind (and matching `where`), waiting at most `timeout` s."""
        deadline = time.monotonic() + timeout
        with self._lock:
            while True:
                for report in self.reports:
                    if report.kind == kind and (where is None or where(report)):
                        return report
                left = deadline - time.monotonic()
                if left <= 0:
                    seen = [(r.kind, r.href) for r in self.reports]
                    raise TimeoutError(f"no report {kind!r} within {timeout} s; reports so far: {seen}")
                self._lock.wait(left)

    def wait_reports(self, kind: str, count: int, timeout: float) -> list[Report]:
        """The first `count` reports of this kind, waiting at most `timeout` s for them."""
        deadline = time.monotonic() + timeout
        with self._lock:
            while True:
                found = [r for r in self.reports if r.kind == kind]
                if len(found) >= count:
                    return found[:count]
                left = deadline - time.monotonic()
                if left <= 0:
                    raise TimeoutError(f"{len(found)} of {count} reports {kind!r} within {timeout} s: "
                                       f"{[(r.href, r.data) for r in found]}")
                self._lock.wait(left)

    def wait_request(self, method: str, path: str, timeout: float) -> Request:
        deadline = time.monotonic() + timeout
        with self._lock:
            while True:
                for request in self.requests:
                    if request.method == method and urlsplit(request.path).path == path:
                        return request
                left = deadline - time.monotonic()
                if left <= 0:
                    raise TimeoutError(f"no {method} {path} within {timeout} s")
                self._lock.wait(left)

    def reports_of(self, kind: str) -> list[Report]:
        with self._lock:
            return [r for r in self.reports if r.kind == kind]


def _host_name(host_header: str) -> str:
    if host_header.startswith("["):
        return host_header.split("]", 1)[0] + "]"
    return host_header.split(":", 1)[0].lower()


def _open_cors() -> dict:
    return {"Access-Control-Allow-Origin": "*", "Access-Control-Allow-Headers": "content-type",
            "Access-Control-Allow-Methods": "GET, POST"}
