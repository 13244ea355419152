# Run-time state of one server: the active scenario, one-shot override queues, the echo
# switch, the clock offset, the request log and the accounts (tokens, relay log).
import collections
import threading
import time

from .accounts import Accounts
from .chaos import Chaos
from .store import normalize_variant, route_path


class State:
    def __init__(self, store, scenario="default"):
        self.store = store
        # Guards every member below: handler threads read and change them together.
        self.lock = threading.Lock()
        self.scenario = store.scenario(scenario)
        self.chaos = _chaos_of(self.scenario)  # None outside the chaos scenario
        self.overrides = {}  # route key or path -> deque of variants
        self.echo = False
        self.clock_offset = None  # None: the scenario's
        self.log = []
        self.seq = 0
        self.accounts = Accounts()  # keeps its own lock; survives scenario switches
        self.tls_port = 0  # the TLS listener's port, 0 without one; set once at start
        self.tls = self._no_tls()
        self.released = threading.Event()  # set (and replaced) by a reset: stalled answers end
        self.gates = {}  # name -> [Event, answers waiting]: held answers go when it opens

    @staticmethod
    def _no_tls():
        # Connections to the TLS port, handshakes completed and refused (a client that
        # rejects the certificate ends the handshake or leaves right after it).
        return {"connections": 0, "handshakes": 0, "refused": 0}

    def tls_count(self, what):
        with self.lock:
            self.tls[what] += 1

    # Scenario and clock ------------------------------------------------------------
    def set_scenario(self, name):
        sc = self.store.scenario(name)  # raises FixtureError for an unknown name
        with self.lock:
            self.scenario = sc
            self.chaos = _chaos_of(sc)
            self.clock_offset = None

    def set_chaos(self, seed, rate, max_delay_ms=None, faults=None):
        """Switches to the chaos scenario with these parameters (a fresh draw sequence)."""
        sc = self.store.scenario("chaos")
        base = sc.get("chaos", {})
        chaos = Chaos(seed, rate, base.get("max_delay_ms", 3000) if max_delay_ms is None else max_delay_ms,
                      faults or base.get("faults") or ())
        with self.lock:
            self.scenario = sc
            self.chaos = chaos
            self.clock_offset = None

    def chaos_state(self):
        with self.lock:
            return self.chaos

    def scenario_value(self, name, default=None):
        """A member of the active scenario ("catalogue", "token_ttl", ...)."""
        with self.lock:
            return self.scenario.get(name, default)

    def offset(self):
        with self.lock:
            if self.clock_offset is not None:
                return self.clock_offset
            return int(self.scenario.get("clock_offset", 0))

    def now(self):
        """The server's clock: the local clock plus the scenario's (or the set) offset,
        as a server whose clock runs ahead of the PC's (or a PC whose clock runs behind)
        would see it."""
        return int(time.time()) + self.offset()

    def answer_expiry(self):
        """Seconds of validity of encrypted answers whose variant names none."""
        with self.lock:
            return int(self.scenario.get("answer_expiry", 0))

    def set_offset(self, offset):
        with self.lock:
            self.clock_offset = offset

    def set_echo(self, on):
        with self.lock:
            self.echo = on

    def echoing(self):
        with self.lock:
            return self.echo or bool(self.scenario.get("echo"))

    # Overrides ---------------------------------------------------------------------
    def set_override(self, target, variants, append=False):
        """Queue variants for a route ("client/init.php", a query may follow); each
        request to it takes the next one. A path outside the route table takes inline
        variants only."""
        path, _, query = target.lstrip("/").partition("?")
        key = self.store.match_route(path, query) or path
        loaded = []
        for v in variants:
            if isinstance(v, str):
                loaded.append(self.store.variant(key, v))
            else:
                loaded.append(normalize_variant(v))
        with self.lock:
            q = self.overrides.get(key) if append else None
            if q is None:
                q = self.overrides[key] = collections.deque()
            q.extend(loaded)
            return len(q)

    def clear_overrides(self, target=None):
        with self.lock:
            if target is None:
                self.overrides.clear()
                return
        path, _, query = target.lstrip("/").partition("?")
        key = self.store.match_route(path, query) or path
        with self.lock:
            self.overrides.pop(key, None)

    def take_override(self, key, path):
        with self.lock:
            for k in (key, path):
                q = self.overrides.get(k) if k else None
                if q:
                    v = q.popleft()
                    if not q:
                        del self.overrides[k]
                    return v
        return None

    def scenario_variant(self, key):
        """The scenario's variant for a route ("ok" when it names none), or None for a
        request that matches no route."""
        if key is None:
            return None
        with self.lock:
            name = self.scenario["routes"].get(key, "ok")
        return self.store.variant(key, name)

    def describe(self):
        with self.lock:
            return {
                "scenario": self.scenario["name"],
                "echo": self.echo or bool(self.scenario.get("echo")),
                "clock_offset": self.clock_offset if self.clock_offset is not None
                else int(self.scenario.get("clock_offset", 0)),
                "overrides": {k: len(q) for k, q in self.overrides.items()},
                "log_entries": len(self.log),
                "tls": dict(self.tls, port=self.tls_port),
                "chaos": self.chaos.describe() if self.chaos else None,
            }

    # Request log -------------------------------------------------------------------
    def record(self, entry):
        with self.lock:
            self.seq += 1
            entry["seq"] = self.seq
            self.log.append(entry)
            return entry

    def entries(self, path=None):
        with self.lock:
            if path is None:
                return list(self.log)
            p = route_path(path)
            return [e for e in self.log if e["path"] == p]

    def stall(self, seconds):
        """Holds a stalled answer until the next reset or for that many seconds."""
        with self.lock:
            released = self.released
        released.wait(seconds)

    def _gate(self, name):
        return self.gates.setdefault(name, [threading.Event(), 0])

    def hold(self, name, seconds):
        """Holds an answer until its gate is released, the next reset, or that many seconds."""
        with self.lock:
            gate = self._gate(name)
            gate[1] += 1
        gate[0].wait(seconds)
        with self.lock:
            gate[1] -= 1

    def release(self, name):
        """Opens a gate (it stays open until a reset): the answers held there go, and so
        does every later one held there. Answers how many were waiting."""
        with self.lock:
            gate = self._gate(name)
            gate[0].set()
            return gate[1]

    def clear_log(self):
        with self.lock:
            self.log.clear()

    def reset(self):
        sc = self.store.scenario("default")
        with self.lock:
            self.scenario = sc
            self.chaos = None
            self.overrides.clear()
            self.echo = False
            self.clock_offset = None
            self.log.clear()
            self.tls = self._no_tls()
            released, self.released = self.released, threading.Event()
            gates, self.gates = self.gates, {}
        released.set()
        for event, _ in gates.values():
            event.set()
        self.accounts.clear()
        self.store.clear_published()


def _chaos_of(scenario):
    c = scenario.get("chaos")
    if not isinstance(c, dict):
        return None
    return Chaos(c.get("seed", 1), c.get("rate", 0.3), c.get("max_delay_ms", 3000), c.get("faults") or ())
