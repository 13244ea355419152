# Generic routes under "/_test/" for transport tests of the client's HTTP code: a given
# status, exact bytes, chunked and large bodies, slow answers, cut and stalled connections.
import base64
import urllib.parse

from . import say
from .reply import Plan, big_envelope_parts, envelope, to_json_bytes

_MIB = 1024 * 1024
_MAX_MB = 256


def _query(h):
    return dict(urllib.parse.parse_qsl(h.req_query, keep_blank_values=True))


def _int(q, name, default, low, high):
    try:
        v = int(q.get(name, default))
    except ValueError:
        v = default
    return max(low, min(high, v))


def _b64(text):
    # A "+" left unescaped in the query arrives as a space; "-" and "_" are accepted too.
    text = text.replace(" ", "+").replace("-", "+").replace("_", "/")
    try:
        return base64.b64decode(text + "=" * (-len(text) % 4))
    except ValueError:
        return b""


def _send_stalled(h, total, sent):
    # A download whose peer stops sending partway: the rest never comes, until a reset
    # of the fake (or ten minutes) ends the connection.
    h.send_response(200)
    h.send_header("Content-Type", "application/octet-stream")
    h.send_header("Content-Length", str(total))
    h.end_headers()
    if h.command != "HEAD":
        piece = b"x" * 65536
        while sent > 0:
            h.wfile.write(piece[:sent])
            sent -= min(sent, len(piece))
        h.wfile.flush()
        h.state.stall(600)
    h._drop(False)


def handle_test_route(h, name):
    q = _query(h)
    plan = Plan()
    plan.headers = [("Content-Type", q.get("type", "application/json; charset=utf-8"))]
    ok_body = to_json_bytes(envelope(200, "", {"route": name}))
    if name.startswith("status/"):
        try:
            code = int(name[len("status/"):])
        except ValueError:
            code = 0
        if not 200 <= code <= 599:  # a 1xx would leave the client waiting for more
            h._log("_test", name, 400)
            h._send_json(400, envelope(400, "status code must be 200-599"))
            return
        plan.http_status = code
        plan.body = to_json_bytes(envelope(code, "HTTP %d" % code))
    elif name == "bytes":
        plan.body = _b64(q.get("b64", ""))
        plan.http_status = _int(q, "status", 200, 200, 599)
        if "type" not in q:
            plan.headers = [("Content-Type", "application/octet-stream")]
    elif name == "chunked":
        plan.chunked = True
        plan.chunk_size = _int(q, "size", 16, 1, 1 << 20)
        if "b64" in q:
            plan.body = _b64(q["b64"])
        else:
            plan.body = to_json_bytes(envelope(200, "chunked", {"n": list(range(100))}))
    elif name == "big":
        mb = _int(q, "mb", 1, 1, _MAX_MB)
        plan.stream(mb * _MIB, lambda: big_envelope_parts(mb))
    elif name == "slow":
        plan.delay_ms = _int(q, "ms", 1000, 0, 600000)
        plan.body = ok_body
    elif name == "drop":
        plan.drop = "reset" if q.get("reset") in ("1", "true") else "close"
        plan.delay_ms = _int(q, "ms", 0, 0, 60000)
    elif name == "stalled" or name.startswith("stalled/"):  # the rest of the path names the download
        total = _int(q, "total", _MIB, 1, _MAX_MB * _MIB)
        h._log("_test", name, 200)
        _send_stalled(h, total, _int(q, "bytes", 0, 0, total - 1))
        return
    elif name == "truncated":
        plan.body = ok_body + b" " * 200
        plan.truncate = _int(q, "bytes", 10, 0, len(plan.body) - 1)
    elif name == "redirect":
        plan.http_status = _int(q, "code", 302, 300, 399)
        plan.headers.append(("Location", q.get("to", "/_test/status/200")))
        plan.body = ok_body
    else:
        say("404 %s %s: no such test route" % (h.command, h.path))
        h._log("_test", None, 404)
        h._send_json(404, envelope(404, "fake-api: no test route /_test/%s" % name))
        return
    h._log("_test", name, None if plan.drop else plan.http_status)
    h._send_plan(plan)
