# The HTTP side: reads each request, logs it, and answers from the scenario's fixtures
# (computed answers included), the control paths under "/_control/", the generic test
# routes under "/_test/" and the static files under "/files/".
import base64
import socket
import struct
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler

from . import chaos, control, dynamic, say, testroutes
from . import roms, signin  # noqa: F401  (register their dynamic answers)
from . import plugin_models  # noqa: F401
from . import market  # noqa: F401
from . import devinfo  # noqa: F401
from . import testpoint  # noqa: F401
from . import study  # noqa: F401
from . import tools  # noqa: F401
from .accounts import parse_cookies
from .reply import Plan, envelope, plan_for, to_json_bytes
from .store import FixtureError

_NO_BODY_STATUS = (204, 304)


def _normalize(path):
    """The relay answers under "relay/" however the client joins its address: "relay"
    alone is its root, and doubled slashes after it ("relay//callback.php") collapse."""
    if path == "relay" or path.startswith("relay/"):
        while "//" in path:
            path = path.replace("//", "/")
        return "relay/" if path == "relay" else path
    return path


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    # Headers and body go out in separate writes; without this each answer waits
    # for the client's delayed acknowledgement (about 40 ms).
    disable_nagle_algorithm = True
    server_version = "fake-api/1"

    def version_string(self):
        return self.server_version

    # Set on the server object by server.py.
    @property
    def state(self):
        return self.server.fake_state

    def log_message(self, format, *args):  # quiet: the request log holds the details
        pass

    def do_GET(self):
        self._dispatch()

    do_POST = do_PUT = do_DELETE = do_PATCH = do_OPTIONS = do_HEAD = do_GET

    # Request -----------------------------------------------------------------------
    def _read_body(self):
        if "chunked" in self.headers.get("Transfer-Encoding", "").lower():
            data = b""
            while True:
                size = int(self.rfile.readline().split(b";")[0].strip() or b"0", 16)
                if size == 0:
                    while self.rfile.readline() not in (b"\r\n", b"\n", b""):
                        pass
                    return data
                data += self.rfile.read(size)
                self.rfile.readline()
        length = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(length) if length > 0 else b""

    def _headers_dict(self):
        out = {}
        for name, value in self.headers.items():
            out[name] = out[name] + ", " + value if name in out else value
        return out

    def _base(self):
        host, port = self.server.server_address[:2]
        if ":" in host:
            host = "[%s]" % host
        return "http://%s:%d/" % (host, port)

    def _dispatch(self):
        try:
            self.body = self._read_body()
        except (ValueError, OSError):
            self.close_connection = True
            return
        split = urllib.parse.urlsplit(self.path)
        self.req_path = _normalize(split.path.lstrip("/"))
        self.req_query = split.query
        try:
            if self.req_path.startswith("_control/"):
                self._control(self.req_path[len("_control/"):])
            elif self.req_path.startswith("_test/"):
                self._test_route(self.req_path[len("_test/"):])
            elif self.req_path.startswith("files/"):
                self._static(urllib.parse.unquote(self.req_path[len("files/"):]))
            else:
                self._client()
        except FixtureError as e:
            say("500 %s %s: %s" % (self.command, self.path, e))
            self._send_json(500, envelope(500, "fake-api: %s" % e))
        except (ConnectionError, socket.timeout):
            self.close_connection = True

    def _log(self, route=None, variant=None, http_status=None, fault=None, read=None):
        return self.state.record({
            "time": time.time(),
            "method": self.command,
            "target": self.path,
            "path": self.req_path,
            "query": self.req_query,
            "headers": self._headers_dict(),
            "body_b64": base64.b64encode(self.body).decode("ascii"),
            "body_len": len(self.body),
            "cookies": parse_cookies(self.headers.get("Cookie")),
            "route": route,
            "variant": variant,
            "http_status": http_status,
            "fault": fault,
            "read": read,
        })

    def _echo_reply(self):
        return envelope(200, "echo", {
            "method": self.command,
            "target": self.path,
            "headers": self._headers_dict(),
            "body_b64": base64.b64encode(self.body).decode("ascii"),
            "body_len": len(self.body),
        })

    # Client API requests -------------------------------------------------------------
    def _client(self):
        st = self.state
        key = st.store.match_route(self.req_path, self.req_query)
        variant = st.take_override(key, self.req_path)
        if variant is not None:
            variant.setdefault("_name", "override")
        if variant is None and st.echoing() and self.req_path.startswith("client/"):
            variant = {"echo": True, "_name": "echo"}
        fault = param = None
        if variant is None:
            variant = st.scenario_variant(key)
            trouble = st.chaos_state() if variant is not None else None
            if trouble is not None:
                fault, param = trouble.draw(chaos.hostile_variants(st.store, key))
                if fault == "hostile":  # a variant of its own, computed as usual below
                    variant = chaos.apply(fault, param, variant, st.store, key)
        if variant is None:
            say("404 %s %s: no route for this path" % (self.command, self.path))
            self._log(None, None, 404)
            self._send_json(404, envelope(404, "fake-api: no route for /%s" % self.req_path))
            return
        if variant.get("echo"):
            variant = dict(variant, reply=self._echo_reply())
        if variant.get("dynamic"):
            variant = dynamic.resolve(variant, dynamic.Request(self))
        if fault not in (None, "hostile", "truncate"):
            # After the computed answer: the service did the work, the answer goes wrong.
            variant = chaos.apply(fault, param, variant, st.store, key)
        now = st.now()
        plan = plan_for(variant, self._base(), st.store, self.server.fake_key, now, self._announced_offset(now),
                        st.answer_expiry())
        if fault == "truncate" and not chaos.cut(plan, param):
            fault = None  # nothing to cut: an empty body goes out whole
        self._log(key, variant.get("_name", "override"), None if plan.drop or plan.stall else plan.http_status, fault,
                  variant.get("read"))
        self._send_plan(plan)

    def _announced_offset(self, now):
        """What a real service announces as "data.offset": its own clock minus the "t"
        the client sent (the client's local reading taken as UTC+8). Without a readable
        "t" there is nothing to correct against."""
        t = urllib.parse.parse_qs(self.req_query).get("t", [""])[0].strip()
        try:
            return now - int(t)
        except ValueError:
            return 0

    def _static(self, rel):
        data = self.state.store.file_bytes(rel)
        if data is None:
            say("404 %s %s: no such file under fixtures/files" % (self.command, self.path))
            self._log("files", None, 404)
            self._send_json(404, envelope(404, "fake-api: no file /files/%s" % rel))
            return
        self._log("files", rel, 200)
        self._send_bytes(200, data, "application/octet-stream")

    # Sending -------------------------------------------------------------------------
    def _drop(self, reset):
        self.close_connection = True
        if reset:
            # Linger 0: close() sends a reset in place of an orderly end.
            self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        try:
            self.connection.close()
        except OSError:
            pass

    def _send_plan(self, plan):
        if plan.delay_ms > 0:
            time.sleep(plan.delay_ms / 1000.0)
        if plan.hold is not None:
            # A slow peer under the test's hand: the answer is ready (a computed one did
            # its work when the request came) and goes out once its gate opens.
            self.state.hold(plan.hold, 600)
        if plan.drop:
            self._drop(plan.drop == "reset")
            return
        if plan.stall:
            # A peer that took the request and hangs: nothing comes back until a reset
            # of the fake (or ten minutes) ends the connection without an answer.
            self.state.stall(600)
            self._drop(False)
            return
        self.send_response(plan.http_status)
        for name, value in plan.headers:
            self.send_header(name, value)
        has_body = plan.http_status not in _NO_BODY_STATUS and plan.http_status >= 200
        size = plan.size() if has_body else 0
        if plan.chunked and has_body:
            self.send_header("Transfer-Encoding", "chunked")
        elif has_body:
            self.send_header("Content-Length", str(size))
        if plan.truncate is not None:
            self.send_header("Connection", "close")
        self.end_headers()
        if self.command == "HEAD" or not has_body:
            return
        # The body goes out piece by piece, so a streamed one is never held whole.
        left = size if plan.truncate is None else min(plan.truncate, size)
        for piece in plan.pieces():
            if left <= 0:
                break
            piece = piece[:left]
            left -= len(piece)
            if not plan.chunked:
                self.wfile.write(piece)
                continue
            for i in range(0, len(piece), plan.chunk_size):
                part = piece[i:i + plan.chunk_size]
                self.wfile.write(b"%x\r\n%s\r\n" % (len(part), part))
                self.wfile.flush()
        if plan.chunked and plan.truncate is None:
            self.wfile.write(b"0\r\n\r\n")
        self.wfile.flush()
        if plan.truncate is not None:
            self._drop(False)

    def _send_bytes(self, status, data, content_type, extra=()):
        plan = Plan()
        plan.http_status = status
        plan.body = data
        plan.headers = [("Content-Type", content_type)] + list(extra)
        self._send_plan(plan)

    def _send_json(self, status, obj):
        self._send_bytes(status, to_json_bytes(obj), "application/json; charset=utf-8")

    # Control paths and test routes live in their own modules --------------------------
    def _control(self, name):
        control.handle_control(self, name)

    def _test_route(self, name):
        testroutes.handle_test_route(self, name)

