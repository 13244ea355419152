# Starts the fake client API in a subprocess on a free port and talks to it over HTTP;
# ServerCase gives every test of the run one shared server, reset before each test,
# with the envelope, cipher and sign-in helpers the answers' tests have in common.
import atexit
import base64
import http.client
import json
import os
import subprocess
import sys
import unittest
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.dont_write_bytecode = True
sys.path.insert(0, ROOT)

from fakeapi import cipher  # noqa: E402  (after the path is set)

KEY = "Tk8$wQ1n-Lp3!zR7y@M"  # a test key, not the demo one: proves --key is honoured


class FakeServer:
    def __init__(self, *extra):
        self.proc = subprocess.Popen(
            [sys.executable, os.path.join(ROOT, "server.py"), "--port", "0", "--key", KEY, *extra],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.first_line = self.proc.stdout.readline().decode("ascii", "replace")
        if not self.first_line.startswith("PORT="):
            err = self.proc.stderr.read().decode("utf-8", "replace")
            self.proc.kill()
            raise RuntimeError("server did not start: %r %s" % (self.first_line, err))
        self.port = int(self.first_line.strip()[5:])

    def stop(self, timeout=5):
        if self.proc.stderr.closed:  # stopped before
            return self.proc.returncode, ""
        self.proc.terminate()
        try:
            self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        err = self.proc.stderr.read().decode("utf-8", "replace")
        self.proc.stdout.close()
        self.proc.stderr.close()
        return self.proc.returncode, err

    def request(self, method, target, body=None, headers=None, timeout=10):
        """(HTTP status, headers dict, body bytes)."""
        c = http.client.HTTPConnection("127.0.0.1", self.port, timeout=timeout)
        try:
            c.request(method, target, body=body, headers=headers or {})
            r = c.getresponse()
            return r.status, {k.lower(): v for k, v in r.getheaders()}, r.read()
        finally:
            c.close()

    def get(self, target, **kw):
        return self.request("GET", target, **kw)

    def control(self, name, body=None):
        method = "POST" if body is not None else "GET"
        data = json.dumps(body).encode("utf-8") if body is not None else None
        status, _, raw = self.request(method, "/_control/" + name, body=data)
        return status, json.loads(raw.decode("utf-8"))

    def log(self, path=None):
        return self.control("log" + ("?path=" + path if path else ""))[1]

    def override(self, path, variants, **kw):
        return self.control("override", dict(kw, path=path, variants=variants))


def b64(data):
    return base64.b64encode(data).decode("ascii")


def version_key(text):
    # Dotted versions compared by their numbers, as the client's natural order does.
    return tuple(int(p) for p in text.split("."))


def form(**fields):
    """A form body as the client builds it: every value percent-escaped UTF-8."""
    return "&".join("%s=%s" % (k, urllib.parse.quote(v, safe="")) for k, v in fields.items()).encode("ascii")


_shared = None


def shared_server():
    """The run's one server, started on first use and stopped when the run ends."""
    global _shared
    if _shared is None:
        _shared = FakeServer()
        atexit.register(_shared.stop)
    return _shared


class ServerCase(unittest.TestCase):
    """A test against the shared server, reset to the default scenario first."""

    def setUp(self):
        self.s = shared_server()
        self.assertEqual(self.s.control("reset")[0], 200)

    def envelope(self, method, target, body=None):
        """The answer's envelope: HTTP 200 and exactly "status", "msg" and "data"."""
        status, _, raw = self.s.request(method, target, body=body)
        self.assertEqual(status, 200)
        doc = json.loads(raw.decode("utf-8"))
        self.assertEqual(list(doc), ["status", "msg", "data"])
        return doc

    def decrypt(self, doc, key=KEY):
        """The encrypted "data" member as text; None when it does not decrypt."""
        self.assertIsInstance(doc["data"], str)
        out = cipher.decrypt(doc["data"], key)
        return None if out is None else out.decode("utf-8")

    def data(self, doc):
        """A successful answer's encrypted "data" member, parsed."""
        self.assertEqual(doc["status"], 200)
        plain = self.decrypt(doc)
        self.assertIsNotNone(plain)
        return json.loads(plain)

    def sign_in(self, **query):
        """A finished sign-in without the relay: the control path's whole answer."""
        status, body = self.s.control("login" + ("?" + urllib.parse.urlencode(query) if query else ""))
        self.assertEqual(status, 200)
        return body

    def token(self, uin=None):
        """A signed-in user's token: of that account, else of the service's default one."""
        return (self.sign_in(uin=uin) if uin else self.sign_in())["token"]
