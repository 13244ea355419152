# Answers computed per request. A variant with "dynamic": "<name>" (and optional "args")
# is handed to the named builder, which reads the request and the server's state and
# returns the wrapper members to send (reply, http_status, headers, a raw body, html, ...).
# Those are laid over the variant's own members, so a fixture can still add "encrypt",
# "delay_ms" or a transport option around a computed answer.
import re
import urllib.parse

from .accounts import parse_cookies
from .store import FixtureError

BUILDERS = {}
_HOST = re.compile(r"^(127\.\d{1,3}\.\d{1,3}\.\d{1,3}|localhost|\[::1\]):(\d{1,5})$")


def builder(name):
    def register(fn):
        BUILDERS[name] = fn
        return fn
    return register


def _first(multi):
    return {k: v[0] for k, v in multi.items()}


class Request:
    """What a builder may read about one request."""

    def __init__(self, h):
        self.method = h.command
        self.target = h.path
        self.path = h.req_path
        self.query = _first(urllib.parse.parse_qs(h.req_query, keep_blank_values=True))
        # Form values are percent-escaped UTF-8; raw bytes outside escapes stay as they are
        # (read as Latin-1), so a wrongly encoded value simply matches nothing.
        self.form = _first(urllib.parse.parse_qs(h.body.decode("latin-1"), keep_blank_values=True,
                                                 encoding="utf-8", errors="replace"))
        self.body = h.body  # the form's bytes as sent, for a field read in another code page
        self.cookies = parse_cookies(h.headers.get("Cookie"))
        # Links go back to the host the client used (127.0.0.1 or localhost), so that the
        # cookies it set on that host travel along the hops.
        host = h.headers.get("Host", "")
        m = _HOST.match(host)
        same_port = m is not None and int(m.group(2)) == h.server.server_address[1]
        self.base = "http://%s/" % host if same_port else h._base()
        self.state = h.state
        self.store = h.state.store
        self.accounts = h.state.accounts
        self.key = h.server.fake_key
        self.now = h.state.now()


def resolve(variant, request):
    name = variant.get("dynamic")
    fn = BUILDERS.get(name)
    if fn is None:
        raise FixtureError("unknown dynamic answer %r" % name)
    args = variant.get("args") or {}
    if not isinstance(args, dict):
        raise FixtureError('"args" of a dynamic answer must be an object')
    out = fn(request, dict(args))
    merged = {k: v for k, v in variant.items() if k not in ("dynamic", "args")}
    merged.update(out)
    merged["_computed"] = True
    return merged
