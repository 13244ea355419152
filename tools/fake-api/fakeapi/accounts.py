# Accounts of one server: the sign-in codes the relay hands out, the session tokens
# ("data.token", checked by the ROM link request) and the access tokens ("data.access_token",
# taken by the automatic sign-in), plus the relay's visit log with the cookies each visit
# carried. Everything lives in memory and goes with a reset.
import base64
import re
import secrets
import threading

CLIENT_ID = re.compile(r"^[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}$")
CODE_TTL = 300  # seconds a relay code stays usable
DEFAULT_TOKEN_TTL = 86400
DEFAULT_UIN = "10086123"
DEFAULT_NICKNAME = "刷机小王"


def new_token(nbytes):
    """A token as a real service issues it: Base64 of random bytes, so it carries "+",
    "/" and "=" and reaches the service intact only when the client URL-encodes it."""
    while True:
        token = base64.b64encode(secrets.token_bytes(nbytes)).decode("ascii")
        if "+" in token and "/" in token and "=" in token:
            return token


def parse_cookies(header):
    """name -> value of a Cookie header, in order; a repeated name keeps its first value
    (the most specific path comes first)."""
    out = {}
    for part in (header or "").split(";"):
        name, eq, value = part.strip().partition("=")
        if eq and name and name not in out:
            out[name] = value
    return out


class Accounts:
    def __init__(self):
        self.lock = threading.Lock()
        self.clear()

    def clear(self):
        with self.lock:
            self.codes = {}      # code -> {"uin", "state", "issued", "used"}
            self.sessions = {}   # token -> {"token", "uin", "clientid", "issued", "state", "road"}
            self.access = {}     # access_token -> {"access_token", "uin", "clientid", "nickname", "revoked"}
            self.visits = []     # relay requests with their cookies
            self.sign_ins = []   # every issued session, in order
            self.seq = 0

    # Relay ---------------------------------------------------------------------------
    def visit(self, step, target, cookies, now):
        with self.lock:
            self.seq += 1
            self.visits.append({"seq": self.seq, "time": now, "step": step, "target": target,
                                "cookies": dict(cookies)})

    def issue_code(self, uin, state, now):
        code = secrets.token_hex(12)
        with self.lock:
            self.codes[code] = {"uin": uin, "state": state, "issued": now, "used": False}
        return code

    def take_code(self, code, now):
        """The code's entry when it is known, unused and fresh; it is used up either way."""
        with self.lock:
            entry = self.codes.get(code)
            if entry is None or entry["used"]:
                return None
            entry["used"] = True
            if now - entry["issued"] >= CODE_TTL:
                return None
            return dict(entry)

    # Sessions ------------------------------------------------------------------------
    def sign_in(self, uin, nickname, clientid, now, road, access_token=None, extra=None):
        """A new session for uin. The account's earlier live session is replaced (it now
        answers 402). The interactive road (and a test's direct sign-in) issues a fresh
        access token and revokes the account's earlier ones for that client; the
        automatic road keeps the access token it came with. (token, access_token)."""
        token = new_token(16)
        with self.lock:
            for s in self.sessions.values():
                if s["uin"] == uin and s["state"] == "live":
                    s["state"] = "kicked"
            if access_token is None:
                for a in self.access.values():
                    if a["uin"] == uin and a["clientid"] == clientid:
                        a["revoked"] = True
                access_token = new_token(20)
                self.access[access_token] = {"access_token": access_token, "uin": uin, "clientid": clientid,
                                             "nickname": nickname, "revoked": False}
            self.sessions[token] = {"token": token, "uin": uin, "clientid": clientid, "issued": now,
                                    "state": "live", "road": road}
            record = {"road": road, "uin": uin, "nickname": nickname, "clientid": clientid,
                      "token": token, "access_token": access_token, "time": now}
            record.update(extra or {})
            self.sign_ins.append(record)
        return token, access_token

    def check_session(self, token, now, ttl):
        """"ok", "missing", "unknown", "expired" or "kicked". A session expires once the
        server clock reaches its issue time plus the scenario's ttl, judged when asked, so
        switching to a shorter ttl expires tokens already handed out."""
        if not token:
            return "missing"
        with self.lock:
            s = self.sessions.get(token)
            if s is None:
                return "unknown"
            if s["state"] != "live":
                return s["state"]
            if now >= s["issued"] + ttl:
                return "expired"
            return "ok"

    def check_access(self, access_token, clientid):
        """(entry, None) for a usable access token, else (None, reason): "unknown",
        "revoked" or "client" (bound to another client identifier)."""
        with self.lock:
            a = self.access.get(access_token or "")
            if a is None:
                return None, "unknown"
            if a["revoked"]:
                return None, "revoked"
            if a["clientid"] and a["clientid"] != clientid:
                return None, "client"
            return dict(a), None

    def expire(self, token=None):
        """Expire one session token, or every live one; the number changed."""
        with self.lock:
            hits = [s for s in self.sessions.values() if s["state"] == "live" and (token is None or s["token"] == token)]
            for s in hits:
                s["state"] = "expired"
            return len(hits)

    def revoke(self, access_token=None):
        with self.lock:
            hits = [a for a in self.access.values() if not a["revoked"]
                    and (access_token is None or a["access_token"] == access_token)]
            for a in hits:
                a["revoked"] = True
            return len(hits)

    def describe(self):
        with self.lock:
            return {
                "sessions": [dict(s) for s in self.sessions.values()],
                "access": [dict(a) for a in self.access.values()],
            }

    def relay_log(self):
        with self.lock:
            return {"visits": [dict(v) for v in self.visits], "sign_ins": [dict(s) for s in self.sign_ins]}

    def clear_relay_log(self):
        with self.lock:
            self.visits = []
            self.sign_ins = []


def login_answer(uin, nickname, token, access_token, msg="登录成功"):
    """The login answer both roads receive: the envelope with the signed-in user."""
    return {"status": 200, "msg": msg, "data": {
        "uin": uin,
        "nickname": nickname,
        "token": token,
        "access_token": access_token,
    }}
