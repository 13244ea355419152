# The server over real HTTP: start and stop, the envelope, scenarios, overrides, the
# request log, the control cipher, transport options, test routes and static files.
import base64
import http.client
import json
import os
import signal
import socket
import ssl
import subprocess
import sys
import tempfile
import threading
import time
import unittest

from serverproc import KEY, ROOT, FakeServer, ServerCase, b64, shared_server, version_key
from fakeapi import cipher

PROGRAM_VERSION = "4.2.11008.3"


class Case(ServerCase):
    def init(self, **kw):
        status, headers, raw = self.s.get("/client/init.php?t=%d" % int(time.time()), **kw)
        return status, headers, raw

    def init_json(self):
        status, _, raw = self.init()
        self.assertEqual(status, 200)
        return json.loads(raw.decode("utf-8"))


class Lifecycle(unittest.TestCase):
    def test_first_line_and_clean_stop_with_unknown_path_reported(self):
        for sig in ("term", "int"):
            s = FakeServer("--scenario", "newer")
            self.assertRegex(s.first_line, r"^PORT=\d+\n$")
            status, _, raw = s.get("/client/init.php?t=1")
            newest = next(iter(json.loads(raw)["data"]["update"]["version"]))
            self.assertEqual(newest, "4.2.11009.0")  # --scenario took effect
            self.assertEqual(s.get("/no/such/thing.php")[0], 404)
            idle = socket.create_connection(("127.0.0.1", s.port))  # a kept-alive client
            t0 = time.time()
            if sig == "int":
                s.proc.send_signal(signal.SIGINT)
                s.proc.wait(3)  # SIGINT alone ends it
            code, err = s.stop()
            idle.close()
            self.assertEqual(code, 0)
            self.assertLess(time.time() - t0, 3)
            lines = [l for l in err.splitlines() if l]
            self.assertEqual(len(lines), 1, err)
            self.assertIn("404", lines[0])
            self.assertIn("/no/such/thing.php", lines[0])

    def test_bad_start_options_fail_with_a_message(self):
        for extra in (["--scenario", "nope"], ["--host", "0.0.0.0"], ["--fixtures", "/nonexistent"]):
            p = subprocess.run([sys.executable, os.path.join(ROOT, "server.py"), "--port", "0", *extra],
                               capture_output=True, timeout=10)
            self.assertNotEqual(p.returncode, 0, extra)
            self.assertEqual(p.stdout, b"", extra)
            self.assertIn(b"fake-api:", p.stderr, extra)


class Tls(unittest.TestCase):
    """The same answers behind TLS with a certificate that only a client told to
    trust it accepts; every other client ends before its request is read."""

    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.TemporaryDirectory()
        cls.cert, cls.key = (os.path.join(cls.dir.name, n) for n in ("cert.pem", "key.pem"))
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1",
                        "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1",
                        "-keyout", cls.key, "-out", cls.cert], check=True, capture_output=True, timeout=30)
        cls.s = FakeServer("--tls-cert", cls.cert, "--tls-key", cls.key)
        cls.port = cls.s.control("state")[1]["tls"]["port"]

    @classmethod
    def tearDownClass(cls):
        cls.s.stop()
        cls.dir.cleanup()

    def setUp(self):
        self.assertEqual(self.s.control("reset")[0], 200)

    def get(self, ctx):
        c = http.client.HTTPSConnection("127.0.0.1", self.port, context=ctx, timeout=10)
        try:
            c.request("GET", "/client/init.php?t=1")
            r = c.getresponse()
            return r.status, r.read()
        finally:
            c.close()

    def test_a_client_that_trusts_the_certificate_gets_the_answer(self):
        status, raw = self.get(ssl.create_default_context(cafile=self.cert))
        self.assertEqual(status, 200)
        self.assertEqual(list(json.loads(raw)), ["status", "msg", "data"])
        self.assertEqual([e["path"] for e in self.s.log()], ["client/init.php"])
        tls = self.s.control("state")[1]["tls"]
        self.assertEqual((tls["connections"], tls["handshakes"]), (1, 1))

    def test_a_client_that_checks_gets_no_answer_and_sends_no_request(self):
        with self.assertRaises(ssl.SSLCertVerificationError):
            self.get(ssl.create_default_context())
        self.assertEqual(self.s.log(), [])
        deadline = time.time() + 5  # the server counts on the connection's own thread
        while self.s.control("state")[1]["tls"]["refused"] < 1 and time.time() < deadline:
            time.sleep(0.02)
        tls = self.s.control("state")[1]["tls"]
        self.assertEqual((tls["connections"], tls["refused"]), (1, 1))
        self.assertEqual(self.get(ssl.create_default_context(cafile=self.cert))[0], 200)  # still serving

    def test_without_a_certificate_there_is_no_tls_port_and_a_bad_one_stops_the_start(self):
        self.assertEqual(shared_server().control("state")[1]["tls"]["port"], 0)
        p = subprocess.run([sys.executable, os.path.join(ROOT, "server.py"), "--port", "0",
                            "--tls-cert", self.key, "--tls-key", self.cert], capture_output=True, timeout=10)
        self.assertEqual(p.returncode, 2)
        self.assertEqual(p.stdout, b"")
        self.assertIn(b"fake-api: cannot answer over TLS", p.stderr)


class Envelope(Case):
    def test_init_answer_is_the_envelope_in_fixture_order_without_escapes(self):
        status, headers, raw = self.init()
        self.assertEqual(status, 200)
        self.assertEqual(headers["content-type"], "application/json; charset=utf-8")
        self.assertNotIn(b"\\u", raw)
        self.assertIn("新增".encode("utf-8"), raw)
        doc = json.loads(raw.decode("utf-8"))
        self.assertEqual(list(doc), ["status", "msg", "data"])
        with open(os.path.join(ROOT, "fixtures", "init", "ok.json"), encoding="utf-8") as f:
            fixture = json.load(f)["reply"]
        self.assertEqual(list(doc["data"]["update"]["version"]), list(fixture["data"]["update"]["version"]))
        self.assertEqual(list(doc["data"]), list(fixture["data"]))
        self.assertIsInstance(doc["data"]["offset"], int)

    def test_post_and_head_to_the_same_path(self):
        status, _, raw = self.s.request("POST", "/client/init.php?t=5", body=b"a=1")
        self.assertEqual(json.loads(raw)["status"], 200)
        status, headers, raw = self.s.request("HEAD", "/client/init.php?t=5")
        self.assertEqual((status, raw), (200, b""))

    def test_unknown_path_is_a_404_envelope(self):
        status, _, raw = self.s.request("POST", "/client/roms/nothing.php", body=b"x=1")
        self.assertEqual(status, 404)
        self.assertEqual(json.loads(raw)["status"], 404)


class Scenarios(Case):
    def test_each_init_scenario(self):
        for name, check in [
            ("default", lambda d: d["status"] == 200 and self.newest(d) == PROGRAM_VERSION),
            ("newer", lambda d: self.newest(d) == "4.2.11009.0"
             and version_key(d["data"]["update"]["lock"]) <= version_key(PROGRAM_VERSION)),
            ("forced", lambda d: version_key(self.newest(d)) > version_key(PROGRAM_VERSION)
             and version_key(d["data"]["update"]["lock"]) > version_key(PROGRAM_VERSION)),
            ("failing", lambda d: d["status"] == 500 and len(d) == 3),
        ]:
            with self.subTest(name):
                self.assertEqual(self.s.control("scenario?name=" + name)[0], 200)
                self.assertEqual(self.s.control("scenario")[1]["scenario"], name)
                self.assertTrue(check(self.init_json()))
        for name, body_ok in [("malformed", lambda b: b and not self.is_json(b)), ("empty", lambda b: b == b"")]:
            with self.subTest(name):
                self.s.control("scenario?name=" + name)
                status, _, raw = self.init()
                self.assertEqual(status, 200)
                self.assertTrue(body_ok(raw), raw)

    def test_update_files_point_at_served_files_with_their_md5(self):
        import hashlib
        for name in ("newer", "forced"):
            self.s.control("scenario?name=" + name)
            files = self.init_json()["data"]["update"]["file"]
            self.assertTrue(files)
            for f in files:
                self.assertRegex(f["md5"], r"^[0-9A-F]{32}$")
                self.assertTrue(f["url"].startswith("http://127.0.0.1:%d/files/" % self.s.port))
                status, _, data = self.s.get(f["url"].split(str(self.s.port), 1)[1])
                self.assertEqual(status, 200)
                self.assertEqual(hashlib.md5(data).hexdigest().upper(), f["md5"])

    def test_failing_update_scenarios_and_the_lower_case_md5_placeholder(self):
        import hashlib

        def fetch(url):
            return self.s.get(url.split(str(self.s.port), 1)[1])

        served = lambda rel: hashlib.md5(fetch("http://127.0.0.1:%d/files/%s" % (self.s.port, rel))[2]).hexdigest()
        for name, check in [
            # the second file's address answers 404
            ("update-missing", lambda f: fetch(f[1]["url"])[0] == 404 and fetch(f[0]["url"])[0] == 200),
            # what is served is not what "md5" names
            ("update-bad-md5", lambda f: fetch(f[0]["url"])[0] == 200
             and hashlib.md5(fetch(f[0]["url"])[2]).hexdigest().upper() != f[0]["md5"]),
            # a path that leaves the program directory
            ("update-hostile", lambda f: f[1]["file"].startswith("..\\")),
        ]:
            with self.subTest(name):
                self.assertEqual(self.s.control("scenario?name=" + name)[0], 200)
                files = self.init_json()["data"]["update"]["file"]
                self.assertTrue(check(files), files)
        rel = "update/4.2.11009.0/doc/changelog.txt"
        self.s.override("client/init.php", [{"reply": {"status": 200, "msg": "", "data": {
            "lower": "${md5:%s}" % rel, "upper": "${MD5:%s}" % rel}}}])
        d = self.init_json()["data"]
        self.assertEqual(d["lower"], served(rel))
        self.assertEqual(d["upper"], served(rel).upper())

    def test_unknown_scenario_is_refused_and_the_old_one_stays(self):
        self.s.control("scenario?name=newer")
        status, body = self.s.control("scenario?name=nope")
        self.assertEqual(status, 400)
        self.assertFalse(body["ok"])
        self.assertEqual(self.newest(self.init_json()), "4.2.11009.0")

    @staticmethod
    def newest(doc):
        return next(iter(doc["data"]["update"]["version"]), None)

    @staticmethod
    def is_json(b):
        try:
            json.loads(b)
            return True
        except ValueError:
            return False


class Overrides(Case):
    def test_a_queue_is_consumed_one_per_request_then_the_scenario_answers(self):
        status, body = self.s.override("client/init.php", [
            {"http_status": 401, "reply": {"status": 401, "msg": "登录已过期", "data": {}}},
            "failing",
            {"status": 200, "msg": "bare", "data": []},
        ])
        self.assertEqual((status, body["queued"]), (200, 3))
        got = []
        for _ in range(4):
            status, _, raw = self.init()
            d = json.loads(raw)
            got.append((status, d["status"], d["msg"]))
        self.assertEqual(got[0], (401, 401, "登录已过期"))
        self.assertEqual(got[1][:2], (200, 500))
        self.assertEqual(got[2], (200, 200, "bare"))
        self.assertEqual(got[3][:2], (200, 200))
        self.assertEqual([e["variant"] for e in self.s.log()], ["override", "failing", "override", "ok"])

    def test_append_clear_and_unknown_names(self):
        self.s.override("/client/init.php?t=1", ["empty"])
        self.s.override("client/init.php", ["malformed"], append=True)
        self.assertEqual(self.s.control("state")[1]["overrides"], {"client/init.php": 2})
        self.assertEqual(self.init()[2], b"")
        self.s.control("override/clear")
        self.assertEqual(self.init_json()["status"], 200)
        status, body = self.s.override("client/init.php", ["no-such-variant"])
        self.assertEqual(status, 400)
        self.assertIn("no-such-variant", body["error"])
        status, _ = self.s.override("client/init.php", "failing")
        self.assertEqual(status, 400)

    def test_inline_variants_serve_paths_outside_the_route_table(self):
        self.s.override("client/later/thing.php", [{"status": 200, "msg": "", "data": {"x": 1}}])
        status, _, raw = self.s.get("/client/later/thing.php?id=3")
        self.assertEqual((status, json.loads(raw)["data"]), (200, {"x": 1}))
        self.assertEqual(self.s.get("/client/later/thing.php?id=3")[0], 404)


class RequestLog(Case):
    def test_method_target_headers_and_exact_body(self):
        body = "token=abc&name=%E5%88%B7&gbk=".encode("ascii") + "刷机".encode("gbk") + b"\x00end"
        self.s.request("POST", "/client/init.php?t=5", body=body,
                       headers={"Content-Type": "application/x-www-form-urlencoded", "X-Probe": "1"})
        self.s.get("/client/init.php?t=6")
        self.s.control("state")  # control requests stay out of the log
        log = self.s.log()
        self.assertEqual([e["method"] for e in log], ["POST", "GET"])
        self.assertEqual(log[0]["target"], "/client/init.php?t=5")
        self.assertEqual((log[0]["path"], log[0]["query"]), ("client/init.php", "t=5"))
        self.assertEqual(base64.b64decode(log[0]["body_b64"]), body)
        self.assertEqual(log[0]["body_len"], len(body))
        self.assertEqual(log[0]["headers"]["X-Probe"], "1")
        self.assertEqual(log[0]["headers"]["Content-Type"], "application/x-www-form-urlencoded")
        self.assertLess(log[0]["seq"], log[1]["seq"])

    def test_filter_and_clear(self):
        self.s.get("/client/init.php?t=1")
        self.s.get("/_test/status/200")
        self.assertEqual(len(self.s.log()), 2)
        self.assertEqual([e["path"] for e in self.s.log("client/init.php")], ["client/init.php"])
        self.assertEqual(self.s.control("log/clear")[0], 200)
        self.assertEqual(self.s.log(), [])


class ControlCipher(Case):
    def test_both_directions_against_the_module(self):
        for text in ["plain ascii", '{"a":"刷机工具","n":[1,2]}', ""]:
            status, r = self.s.control("cipher", {"op": "encrypt", "text": text})
            self.assertEqual(status, 200)
            self.assertEqual(cipher.decrypt(r["text"], KEY), text.encode("utf-8"))
            mine = cipher.encrypt(text.encode("utf-8"), KEY)
            status, r = self.s.control("cipher", {"op": "decrypt", "text": mine})
            self.assertEqual((r["ok"], r["text"]), (True, text))

    def test_key_expiry_now_charset_and_bytes(self):
        gbk = "设备信息".encode("gbk")
        _, r = self.s.control("cipher", {"op": "encrypt", "text_b64": b64(gbk), "key": "x" * 19,
                                         "expiry": 30, "now": 1800000000})
        enc = r["text"]
        self.assertEqual(cipher.decrypt(enc, "x" * 19, now=1800000029), gbk)
        for now, ok in [(1800000029, True), (1800000030, False)]:
            _, r = self.s.control("cipher", {"op": "decrypt", "text": enc, "key": "x" * 19,
                                             "now": now, "charset": "gbk"})
            self.assertEqual(r["ok"], ok)
            if ok:
                self.assertEqual((r["text"], base64.b64decode(r["text_b64"])), ("设备信息", gbk))
        _, r = self.s.control("cipher", {"op": "decrypt", "text": enc})  # server's key: wrong
        self.assertEqual((r["ok"], r["text"]), (False, ""))
        status, r = self.s.control("cipher", {"op": "sign", "text": "a"})
        self.assertEqual(status, 400)


class EncryptedData(Case):
    def test_encrypted_data_and_the_server_clock(self):
        data = {"list": [{"name": "刷机包", "id": 7}], "page": {"total": 1}}
        self.s.control("clock?offset=100")
        # "data.offset" is the server's clock minus the "t" it received: a PC in UTC
        # sends its reading as UTC+8, eight hours behind.
        for t, offset in [(0, 100), (-8 * 3600, 8 * 3600 + 100), (7 * 3600, 100 - 7 * 3600)]:
            with self.subTest(t=t):
                got = self.s.get("/client/init.php?t=%d" % (int(time.time()) + t))[2]
                self.assertAlmostEqual(json.loads(got)["data"]["offset"], offset, delta=2)
        for query in ("", "?t=", "?t=soon"):
            with self.subTest(query=query):
                self.assertEqual(json.loads(self.s.get("/client/init.php" + query)[2])["data"]["offset"], 0)
        self.s.override("client/init.php", [
            {"encrypt": True, "reply": {"status": 200, "msg": "", "data": data}},
            {"encrypt": True, "expiry": 30, "reply": {"status": 200, "msg": "", "data": data}},
        ])
        t0 = int(time.time())
        plain = json.loads(self.init()[2])["data"]
        self.assertIsInstance(plain, str)
        self.assertEqual(json.loads(cipher.decrypt(plain, KEY, now=t0 + 100).decode("utf-8")), data)
        # Without an expiry of its own an answer gets the scenario's (60 s by default).
        self.assertIsNone(cipher.decrypt(plain, KEY, now=t0 + 100 + 62))
        timed = json.loads(self.init()[2])["data"]
        # Stamped from the server's clock (local + 100) plus 30.
        self.assertIsNotNone(cipher.decrypt(timed, KEY, now=t0 + 100 + 28))
        self.assertIsNone(cipher.decrypt(timed, KEY, now=t0 + 100 + 31))
        self.assertIsNone(cipher.decrypt(timed, KEY, now=t0 + 131))


class Transport(Case):
    def test_status_delay_raw_bytes_chunked(self):
        raw = b"\xef\xbb\xbf{\"status\":200,\x00\"msg\":\"\xcb\xa2\"}"
        self.s.override("client/init.php", [
            {"http_status": 503, "reply": {"status": 200, "msg": "", "data": {}}},
            {"delay_ms": 300, "reply": {"status": 200, "msg": "late", "data": {}}},
            {"raw_body_b64": b64(raw), "content_type": "text/html"},
            {"chunked": True, "chunk_size": 5, "reply": {"status": 200, "msg": "分块", "data": {"n": 1}}},
        ])
        self.assertEqual(self.init()[0], 503)
        t0 = time.time()
        self.assertEqual(json.loads(self.init()[2])["msg"], "late")
        self.assertGreaterEqual(time.time() - t0, 0.29)
        status, headers, body = self.init()
        self.assertEqual((body, headers["content-type"]), (raw, "text/html"))
        status, headers, body = self.init()
        self.assertEqual(headers.get("transfer-encoding"), "chunked")
        self.assertEqual(json.loads(body)["msg"], "分块")

    def test_drop_and_truncate(self):
        self.s.override("client/init.php", [{"drop": True}, {"drop": "reset"}, {"truncate": 7, "reply": {"status": 200}}])
        for _ in range(2):
            with self.assertRaises((http.client.RemoteDisconnected, ConnectionError)):
                self.init()
        with self.assertRaises(http.client.IncompleteRead):
            self.init()
        self.assertEqual(self.init()[0], 200)  # the server is fine afterwards

    def test_stall_holds_the_connection_silent_until_a_reset(self):
        self.s.override("client/init.php", [{"stall": True}])
        got = []

        def ask():
            try:
                got.append(self.init(timeout=30)[0])
            except (http.client.RemoteDisconnected, ConnectionError) as e:
                got.append(type(e).__name__)

        t = threading.Thread(target=ask)
        t.start()
        t.join(1.5)
        self.assertTrue(t.is_alive(), "a stalled answer came back")
        self.assertEqual([e["http_status"] for e in self.s.log("client/init.php")], [None])
        self.assertEqual(self.s.control("reset")[0], 200)
        t.join(5)
        self.assertFalse(t.is_alive(), "the reset did not end the stalled connection")
        self.assertEqual(len(got), 1)
        self.assertNotEqual(got[0], 200, "a stalled request ends without an answer")
        self.assertEqual(self.init()[0], 200)

    def test_a_held_answer_goes_out_whole_once_its_gate_opens(self):
        reply = {"status": 200, "msg": "迟到", "data": {"n": 1}}
        self.s.override("client/init.php", [{"hold": "late", "reply": reply}, {"hold": "late", "reply": reply}])
        got = []
        t = threading.Thread(target=lambda: got.append(self.init(timeout=30)))
        t.start()
        t.join(0.5)
        self.assertTrue(t.is_alive(), "a held answer came back before its gate opened")
        self.assertEqual([e["http_status"] for e in self.s.log("client/init.php")], [200], "logged as it came")
        self.assertEqual(self.s.control("release?name=other")[1]["waiting"], 0)
        t.join(0.3)
        self.assertTrue(t.is_alive(), "another gate let it go")
        self.assertEqual(self.s.control("release?name=late")[1], {"ok": True, "name": "late", "waiting": 1})
        t.join(5)
        self.assertFalse(t.is_alive(), "the release did not let the answer go")
        self.assertEqual((got[0][0], json.loads(got[0][2])), (200, reply))
        # The gate stays open: the next answer held there goes at once.
        t0 = time.time()
        self.assertEqual(self.init()[0], 200)
        self.assertLess(time.time() - t0, 5)
        self.assertEqual(self.s.control("release")[0], 400)
        # A reset closes the gates again and lets every held answer go.
        self.assertEqual(self.s.control("reset")[0], 200)
        self.s.override("client/init.php", [{"hold": "late", "reply": reply}])
        t = threading.Thread(target=lambda: got.append(self.init(timeout=30)))
        t.start()
        t.join(0.5)
        self.assertTrue(t.is_alive(), "a reset left the gate open")
        self.s.control("reset")
        t.join(5)
        self.assertFalse(t.is_alive(), "the reset did not end the hold")
        self.assertEqual(got[-1][0], 200)

    def test_padding_makes_the_same_envelope_that_long(self):
        reply = {"status": 200, "msg": "填充", "data": {"n": 1}}
        self.s.override("client/init.php", [{"pad_mb": 2, "reply": reply}])
        status, headers, body = self.init()
        self.assertEqual((status, len(body), int(headers["content-length"])), (200, 2 << 20, 2 << 20))
        self.assertEqual(json.loads(body), reply)

    def test_large_bodies_are_streamed_never_held_whole(self):
        # A server of its own, whose peak memory no other test has raised.
        s = FakeServer()
        self.addCleanup(s.stop)

        def peak_kib():
            with open("/proc/%d/status" % s.proc.pid) as f:
                return int(next(line for line in f if line.startswith("VmHWM:")).split()[1])

        def fetch(target):
            c = http.client.HTTPConnection("127.0.0.1", s.port, timeout=60)
            try:
                c.request("GET", target)
                r = c.getresponse()
                head, size, tail = b"", 0, b""
                while True:
                    piece = r.read(1 << 20)
                    if not piece:
                        break
                    head = head or piece[:64]
                    size += len(piece)
                    tail = (tail + piece[-8:])[-8:]
                return int(r.getheader("content-length")), head, size, tail
            finally:
                c.close()

        before = peak_kib()
        s.override("client/roms/list.php", [{"big_mb": 256}])
        announced, head, size, tail = fetch("/client/roms/list.php")
        self.assertEqual((announced, size), (256 << 20, 256 << 20))
        self.assertTrue(head.startswith(b'{"status":200,"msg":"","data":{"fill":"' + "刷机".encode("utf-8")), head)
        self.assertTrue(tail.endswith(b'"}}'), tail)
        padded = {"status": 200, "msg": "", "data": {"n": 1}}
        s.override("client/init.php", [{"pad_mb": 64, "reply": padded}])
        announced, head, size, tail = fetch("/client/init.php")
        self.assertEqual((announced, size, head[:2]), (64 << 20, 64 << 20, b"{ "))
        self.assertTrue(tail.endswith(b'"n": 1}}'), tail)
        self.assertEqual(fetch("/_test/big?mb=64")[2], 64 << 20)
        self.assertLess(peak_kib() - before, 32 << 10, "a body was held whole")
        # Chunks and cuts of a streamed body.
        s.override("client/roms/list.php", [{"big_mb": 1, "chunked": True, "chunk_size": 50000}])
        status, headers, raw = s.get("/client/roms/list.php")
        self.assertEqual((status, headers["transfer-encoding"], len(raw)), (200, "chunked", 1 << 20))
        self.assertEqual(json.loads(raw)["status"], 200)
        s.override("client/roms/list.php", [{"big_mb": 1, "truncate": 1000}])
        with self.assertRaises(http.client.IncompleteRead) as cut:
            s.get("/client/roms/list.php")
        self.assertEqual(len(cut.exception.partial), 1000)

    def test_requests_run_side_by_side(self):
        done = []
        t = threading.Thread(target=lambda: done.append(self.s.get("/_test/slow?ms=1500")[0]))
        t.start()
        time.sleep(0.1)
        t0 = time.time()
        self.assertEqual(self.init()[0], 200)
        self.assertLess(time.time() - t0, 1.0)
        t.join()
        self.assertEqual(done, [200])


class Echo(Case):
    def test_echo_mode_and_echo_scenario(self):
        body = b"a=1&b=" + "刷".encode("gbk")
        for switch in ("echo-mode?on=1", "scenario?name=echo"):
            self.s.control("reset")
            self.s.control(switch)
            status, _, raw = self.s.request("POST", "/client/anything/here.php?x=1", body=body,
                                            headers={"X-Probe": "yes"})
            d = json.loads(raw)["data"]
            self.assertEqual((status, d["method"], d["target"]), (200, "POST", "/client/anything/here.php?x=1"))
            self.assertEqual(base64.b64decode(d["body_b64"]), body)
            self.assertEqual(d["headers"]["X-Probe"], "yes")
            self.assertEqual(self.s.get("/elsewhere")[0], 404)  # only client/ paths echo
        self.s.control("reset")
        self.s.control("echo-mode?on=1")
        self.s.control("echo-mode?on=0")
        self.assertEqual(self.s.get("/client/anything/here.php")[0], 404)


class TestRoutes(Case):
    def test_status_bytes_chunked_big_slow_redirect(self):
        for code in (200, 401, 500, 404):
            status, _, raw = self.s.get("/_test/status/%d" % code)
            self.assertEqual((status, json.loads(raw)["status"]), (code, code))
        exact = b"\x00\xff<html>\xcb\xa2"
        self.assertEqual(self.s.get("/_test/bytes?b64=" + b64(exact).replace("+", "%2B"))[2], exact)
        _, headers, raw = self.s.get("/_test/chunked?size=3")
        self.assertEqual((headers["transfer-encoding"], len(json.loads(raw)["data"]["n"])), ("chunked", 100))
        _, headers, raw = self.s.get("/_test/big?mb=2")
        self.assertEqual(len(raw), 2 * 1024 * 1024)
        self.assertIn("刷机", json.loads(raw.decode("utf-8"))["data"]["fill"][:10])
        t0 = time.time()
        self.assertEqual(self.s.get("/_test/slow?ms=200")[0], 200)
        self.assertGreaterEqual(time.time() - t0, 0.19)
        status, headers, _ = self.s.get("/_test/redirect?to=/_test/status/201")
        self.assertEqual((status, headers["location"]), (302, "/_test/status/201"))

    def test_drop_and_truncated(self):
        with self.assertRaises((http.client.RemoteDisconnected, ConnectionError)):
            self.s.get("/_test/drop")
        with self.assertRaises(http.client.IncompleteRead):
            self.s.get("/_test/truncated?bytes=10")
        self.assertEqual(self.s.get("/_test/nothing")[0], 404)

    def test_stalled_sends_the_first_bytes_then_nothing_until_a_reset(self):
        c = http.client.HTTPConnection("127.0.0.1", self.s.port, timeout=30)
        c.request("GET", "/_test/stalled/tarvomi.exe?total=200000&bytes=70000")
        r = c.getresponse()
        self.assertEqual((r.status, r.getheader("content-length")), (200, "200000"))
        self.assertEqual(r.read(70000), b"x" * 70000)
        got = []
        t = threading.Thread(target=lambda: got.append(r.read(1)))
        t.start()
        t.join(1.5)
        self.assertTrue(t.is_alive(), "more came after the stall")
        self.assertEqual(self.s.control("reset")[0], 200)
        t.join(5)
        self.assertFalse(t.is_alive(), "the reset did not end the stalled connection")
        self.assertEqual(got, [b""])
        c.close()


class StaticFiles(Case):
    def test_traversal_is_refused(self):
        for target in ("/files/../routes.json", "/files/%2e%2e/routes.json", "/files/update", "/files/nope.bin"):
            self.assertEqual(self.s.get(target)[0], 404, target)

    def test_a_published_file_is_served_with_its_digest_until_a_reset(self):
        import hashlib
        data = bytes(range(256)) * 1000 + b"\r\n\x00end"
        status, _, raw = self.s.request("POST", "/_control/file?path=update/next/tarvomi.exe", body=data)
        self.assertEqual(status, 200)
        self.assertEqual(json.loads(raw)["md5"], hashlib.md5(data).hexdigest().upper())
        # It stands in front of a fixture file of the same name, and the placeholders see it.
        fixture = "update/4.2.11009.0/doc/changelog.txt"
        self.s.request("POST", "/_control/file?path=" + fixture, body=b"published")
        self.assertEqual(self.s.get("/files/update/next/tarvomi.exe")[2], data)
        self.assertEqual(self.s.get("/files/" + fixture)[2], b"published")
        self.s.override("client/init.php", [{"reply": {"status": 200, "msg": "", "data": {
            "md5": "${MD5:update/next/tarvomi.exe}"}}}])
        self.assertEqual(self.init_json()["data"]["md5"], hashlib.md5(data).hexdigest().upper())
        for bad in ("", "../x", "a//b", "a/./b"):
            status, _, _ = self.s.request("POST", "/_control/file?path=" + bad, body=b"x")
            self.assertEqual(status, 400, bad)
        self.assertEqual(self.s.control("reset")[0], 200)
        self.assertEqual(self.s.get("/files/update/next/tarvomi.exe")[0], 404)
        self.assertNotEqual(self.s.get("/files/" + fixture)[2], b"published")


class HttpStatus(Case):
    def test_a_204_envelope_travels_as_http_200(self):
        # The envelope's status never changes the HTTP status: a 204 envelope is a 200.
        self.s.override("client/init.php", [{"status": 204, "msg": "需要付款", "data": {}}])
        with socket.create_connection(("127.0.0.1", self.s.port), timeout=5) as c:
            c.sendall(b"GET /client/init.php HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n")
            data = b""
            while True:
                piece = c.recv(65536)
                if not piece:
                    break
                data += piece
        self.assertTrue(data.startswith(b"HTTP/1.1 200 "), data[:40])
        self.assertIn("需要付款".encode("utf-8"), data)


if __name__ == "__main__":
    unittest.main()
