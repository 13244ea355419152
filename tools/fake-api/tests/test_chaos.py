# The chaos scenario over real HTTP: seeded, repeatable fault draws recorded in the
# request log, and each fault as a client meets it on the wire.
import http.client
import json
import time
import unittest

from serverproc import FakeServer

SERVER = None


def setUpModule():
    global SERVER
    SERVER = FakeServer()


def tearDownModule():
    SERVER.stop()


class Chaos(unittest.TestCase):
    def setUp(self):
        self.s = SERVER
        self.assertEqual(self.s.control("reset")[0], 200)

    def chaos(self, seed, rate, faults="", delay=200):
        q = "chaos?seed=%d&rate=%s&max_delay_ms=%d" % (seed, rate, delay)
        status, answer = self.s.control(q + ("&faults=" + faults if faults else ""))
        self.assertEqual(status, 200, answer)
        return answer

    def hit(self, target="/client/init.php?t=1"):
        """(status or the exception's class name, body bytes)."""
        try:
            status, _, raw = self.s.get(target, timeout=5)
            return status, raw
        except (http.client.HTTPException, ConnectionError) as e:
            return type(e).__name__, b""

    def faults_of(self, n, seed, rate):
        self.s.control("log/clear")
        self.chaos(seed, rate)
        for _ in range(n):
            self.hit()
        return [e["fault"] for e in self.s.log()]

    def test_draws_follow_the_seed_and_rate_and_the_log_names_each(self):
        first = self.faults_of(40, 7, 0.5)
        self.assertEqual(len(first), 40)
        self.assertEqual(first, self.faults_of(40, 7, 0.5))  # a repeatable run
        self.assertNotEqual(first, self.faults_of(40, 8, 0.5))
        faulty = [f for f in first if f]
        self.assertTrue(8 <= len(faulty) <= 32, first)
        self.assertGreater(len(set(faulty)), 3)
        self.assertEqual(self.faults_of(10, 7, 0), [None] * 10)
        self.assertNotIn(None, self.faults_of(10, 7, 1))
        state = self.s.control("state")[1]
        self.assertEqual((state["scenario"], state["chaos"]["seed"], state["chaos"]["rate"]), ("chaos", 7, 1.0))
        self.s.control("reset")
        self.assertIsNone(self.s.control("state")[1]["chaos"])

    def test_each_fault_as_the_client_meets_it(self):
        def envelope(raw):
            return json.loads(raw.decode("utf-8"))

        def not_json(raw):
            try:
                json.loads(raw.decode("utf-8"))
            except ValueError:
                return True
            return False

        cases = [
            ("drop", lambda st, raw: st in ("RemoteDisconnected", "ConnectionResetError")),
            ("reset", lambda st, raw: st in ("RemoteDisconnected", "ConnectionResetError")),
            ("truncate", lambda st, raw: st in ("IncompleteRead", "RemoteDisconnected")),
            ("http500", lambda st, raw: st == 500 and envelope(raw)["status"] == 500),
            ("http503", lambda st, raw: st == 503 and envelope(raw)["status"] == 503),
            ("malformed", lambda st, raw: st == 200 and not_json(raw)),
            ("refused401", lambda st, raw: st == 200 and envelope(raw)["status"] == 401),
            ("refused402", lambda st, raw: st == 200 and envelope(raw)["status"] == 402),
            ("four-members", lambda st, raw: st == 200 and list(envelope(raw)) == ["status", "msg", "data", "code"]
             and "update" in envelope(raw)["data"]),
        ]
        for fault, holds in cases:
            with self.subTest(fault=fault):
                self.s.control("log/clear")
                self.chaos(3, 1, fault)
                st, raw = self.hit()
                self.assertTrue(holds(st, raw), (st, raw[:200]))
                self.assertEqual([e["fault"] for e in self.s.log()], [fault])

    def test_delay_and_hostile_values(self):
        self.chaos(5, 1, "delay", delay=400)
        t0 = time.time()
        st, raw = self.hit()
        self.assertEqual(st, 200)
        self.assertGreaterEqual(time.time() - t0, 0.1)  # at least a quarter of the longest delay
        self.assertEqual(json.loads(raw)["status"], 200)  # late, but whole

        self.s.control("log/clear")
        self.chaos(5, 1, "hostile")
        for _ in range(6):
            self.hit("/client/roms/url.php?romid=100000")
        self.hit()  # the init answer has no hostile variant: it gets a body that is not JSON
        log = self.s.log()
        self.assertTrue(all(e["variant"].startswith("hostile") for e in log[:6]), [e["variant"] for e in log])
        self.assertEqual((log[6]["fault"], log[6]["variant"]), ("malformed", "ok+malformed"))

    def test_overrides_and_control_paths_stay_out_of_the_draws(self):
        self.chaos(9, 1, "drop")
        self.s.override("client/init.php", ["newer"])
        self.assertEqual(self.hit()[0], 200)
        self.assertEqual((self.s.log()[-1]["variant"], self.s.log()[-1]["fault"]), ("newer", None))
        self.assertEqual(self.hit("/files/nothing-here")[0], 404)  # static files answer as they are
        self.assertEqual(self.s.control("chaos?seed=1&rate=2")[0], 400)
        self.assertEqual(self.s.control("chaos?seed=1&rate=0.5&faults=fire")[0], 400)

    def test_command_line_parameters(self):
        s = FakeServer("--scenario", "chaos", "--chaos-seed", "11", "--chaos-rate", "0.25")
        try:
            c = s.control("chaos")[1]["chaos"]
            self.assertEqual((c["seed"], c["rate"]), (11, 0.25))
        finally:
            s.stop()


if __name__ == "__main__":
    unittest.main()
