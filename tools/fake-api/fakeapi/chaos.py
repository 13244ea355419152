# The chaos scenario: each client request, by a seeded random draw, gets its normal answer
# or one of the faults the server already knows how to send (a delay, a dropped or reset
# connection, a cut body, HTTP 500/503, a body that is not JSON, a refusal 401/402, an
# envelope with a fourth member, or one of the route's own hostile variants).
import random
import threading

FAULTS = ("delay", "drop", "reset", "truncate", "http500", "http503", "malformed",
          "refused401", "refused402", "four-members", "hostile")

_REFUSALS = {401: "登录已过期，请重新登录！", 402: "您的账号已在其他设备登录，请重新登录！"}


class Chaos:
    """Seeded fault choice. The draws are taken in request order under one lock, so the
    same seed over the same sequence of requests gives the same faults."""

    def __init__(self, seed=1, rate=0.3, max_delay_ms=3000, faults=FAULTS):
        unknown = [f for f in faults if f not in FAULTS]
        if unknown:
            raise ValueError("unknown faults %s" % ", ".join(unknown))
        if not 0.0 <= float(rate) <= 1.0:
            raise ValueError("rate must lie between 0 and 1")
        self.seed = int(seed)
        self.rate = float(rate)
        self.max_delay_ms = max(0, int(max_delay_ms))
        self.faults = tuple(faults) or FAULTS
        self._lock = threading.Lock()  # guards _rng: handler threads draw in turn
        self._rng = random.Random(self.seed)

    def describe(self):
        return {"seed": self.seed, "rate": self.rate, "max_delay_ms": self.max_delay_ms,
                "faults": list(self.faults)}

    def draw(self, hostile_names):
        """(fault or None, its parameter): a delay in ms, a cut fraction or a variant name."""
        with self._lock:
            rng = self._rng
            if rng.random() >= self.rate:
                return None, None
            fault = rng.choice(self.faults)
            if fault == "delay":
                return fault, rng.randint(self.max_delay_ms // 4, self.max_delay_ms)
            if fault == "truncate":
                return fault, rng.random()
            if fault == "hostile":
                if not hostile_names:
                    return "malformed", None  # a route without hostile variants
                return fault, rng.choice(sorted(hostile_names))
            return fault, None


def hostile_variants(store, key):
    return [n for n in store.variant_names(key) if n.startswith("hostile")]


def apply(fault, param, variant, store, key):
    """The variant that sends the fault. "truncate" is applied to the built plan instead
    (it needs the body's length), see cut()."""
    v = dict(variant)
    if fault == "delay":
        v["delay_ms"] = int(v.get("delay_ms", 0)) + int(param)
    elif fault in ("drop", "reset"):
        v = {"drop": "reset" if fault == "reset" else True}
    elif fault in ("http500", "http503"):
        status = 500 if fault == "http500" else 503
        v = {"http_status": status, "reply": {"status": status, "msg": "服务器繁忙，请稍后再试", "data": {}}}
    elif fault == "malformed":
        v = {"raw_body_text": '<html><body>502 Bad Gateway</body></html>\r\n{"status":200,"msg":"',
             "content_type": "text/html; charset=utf-8"}
    elif fault in ("refused401", "refused402"):
        status = 401 if fault == "refused401" else 402
        v = {"reply": {"status": status, "msg": _REFUSALS[status], "data": {}}}
    elif fault == "four-members":
        reply = v.get("reply")
        if isinstance(reply, dict):
            reply = dict(reply)
            reply["code"] = 0
            v["reply"] = reply
    elif fault == "hostile":
        return store.variant(key, param)  # logged under its own name
    v["_name"] = "%s+%s" % (variant.get("_name", "ok"), fault)
    return v


def cut(plan, fraction):
    """Announce the whole body, send only part of it, then close."""
    if plan.drop or not plan.body:
        return False
    plan.truncate = int(len(plan.body) * min(max(fraction, 0.0), 0.95))
    return True
