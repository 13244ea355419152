# Starts the fake client API in a subprocess on a free port and talks to it over HTTP.
import base64
import http.client
import json
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.dont_write_bytecode = True
sys.path.insert(0, ROOT)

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
