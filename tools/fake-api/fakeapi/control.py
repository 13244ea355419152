# Control paths under "/_control/" for tests: scenario switch, one-shot overrides, the
# request log, echo mode, the clock offset, the cipher, direct sign-ins and tokens, the
# relay's visit log, the catalogue's sizes, files published for download and the gates of
# held answers. Their answers are plain JSON (not the envelope) and they are not written
# to the request log.
import base64
import json
import urllib.parse

from . import accounts, catalogue, cipher, market, say
from .reply import to_json_bytes
from .store import FixtureError


def _query(h):
    return dict(urllib.parse.parse_qsl(h.req_query, keep_blank_values=True))


def _json_body(h):
    try:
        obj = json.loads(h.body.decode("utf-8") or "{}")
    except (UnicodeDecodeError, ValueError) as e:
        raise ValueError("body is not JSON: %s" % e) from None
    if not isinstance(obj, dict):
        raise ValueError("body must be a JSON object")
    return obj


def _flag(text):
    return text.lower() not in ("0", "false", "off", "no", "")


def _cipher(h, req):
    st = h.state
    op = req.get("op")
    key = req.get("key", h.server.fake_key)
    now = int(req["now"]) if req.get("now") is not None else st.now()
    charset = req.get("charset", "utf-8")
    if "text_b64" in req:
        data = base64.b64decode(req["text_b64"])
    else:
        data = str(req.get("text", "")).encode("latin-1" if op == "decrypt" else charset)
    if op == "encrypt":
        keyc = req.get("keyc")
        text = cipher.encrypt(data, key, expiry=int(req.get("expiry") or 0), now=now, keyc=keyc)
        out = text.encode("ascii")
        return {"ok": True, "text": text, "text_b64": base64.b64encode(out).decode("ascii")}
    if op == "decrypt":
        out = cipher.decrypt(data, key, now=now)
        if out is None:
            return {"ok": False, "text": "", "text_b64": ""}
        try:
            text = out.decode(charset)
        except UnicodeDecodeError:
            text = None
        return {"ok": True, "text": text, "text_b64": base64.b64encode(out).decode("ascii")}
    raise ValueError('op must be "encrypt" or "decrypt"')


def _login(h, q):
    # A finished interactive sign-in without the relay: what the callback page would say.
    uin = q.get("uin", accounts.DEFAULT_UIN)
    nickname = q.get("nickname", accounts.DEFAULT_NICKNAME)
    clientid = q.get("clientid", "")
    if clientid and not accounts.CLIENT_ID.match(clientid):
        raise ValueError("clientid must look like XXXX-XXXX-XXXX-XXXX (upper-case hex)")
    token, access = h.state.accounts.sign_in(uin, nickname, clientid, h.state.now(), "control")
    answer = accounts.login_answer(uin, nickname, token, access)
    return {"ok": True, "uin": uin, "token": token, "access_token": access, "answer": answer,
            "answer_text": to_json_bytes(answer).decode("utf-8")}


def _catalogue(h, q):
    name = q.get("name") or h.state.scenario_value("catalogue", "default")
    try:
        cat = catalogue.named(h.state.store.root, name)
    except KeyError:
        raise ValueError("unknown catalogue %r" % name) from None
    names = sorted(catalogue.specs(h.state.store.root))
    return dict(cat.counts(), ok=True, names=names)


def handle_control(h, name):
    st = h.state
    q = _query(h)
    try:
        if name == "scenario":
            if "name" in q:
                st.set_scenario(q["name"])
            result = {"ok": True, "scenario": st.describe()["scenario"], "names": st.store.scenario_names()}
        elif name == "chaos":
            if "seed" in q or "rate" in q:
                faults = [f for f in q.get("faults", "").split(",") if f]
                st.set_chaos(int(q.get("seed", 1)), float(q.get("rate", 0.3)),
                             int(q["max_delay_ms"]) if "max_delay_ms" in q else None, faults)
            trouble = st.chaos_state()
            result = {"ok": True, "scenario": st.describe()["scenario"],
                      "chaos": trouble.describe() if trouble else None}
        elif name == "override":
            req = _json_body(h)
            if not isinstance(req.get("path"), str) or not isinstance(req.get("variants"), list):
                raise ValueError('give "path" (text) and "variants" (array)')
            n = st.set_override(req["path"], req["variants"], append=bool(req.get("append")))
            result = {"ok": True, "queued": n}
        elif name == "override/clear":
            st.clear_overrides(q.get("path"))
            result = {"ok": True}
        elif name == "log":
            entries = st.entries(q.get("path"))
            h._send_json(200, entries)
            return
        elif name == "log/clear":
            st.clear_log()
            result = {"ok": True}
        elif name == "echo-mode":
            if "on" in q:
                st.set_echo(_flag(q["on"]))
            result = {"ok": True, "echo": st.echoing()}
        elif name == "clock":
            if "offset" in q:
                st.set_offset(int(q["offset"]))
            result = {"ok": True, "now": st.now(), "offset": st.offset()}
        elif name == "cipher":
            result = _cipher(h, _json_body(h))
        elif name == "state":
            result = dict(st.describe(), ok=True)
        elif name == "login":
            result = _login(h, q)
        elif name == "tokens":
            result = dict(st.accounts.describe(), ok=True)
        elif name == "tokens/expire":
            result = {"ok": True, "expired": st.accounts.expire(q.get("token"))}
        elif name == "tokens/revoke":
            result = {"ok": True, "revoked": st.accounts.revoke(q.get("access_token"))}
        elif name == "relay":
            result = dict(st.accounts.relay_log(), ok=True)
        elif name == "relay/clear":
            st.accounts.clear_relay_log()
            result = {"ok": True}
        elif name == "catalogue":
            result = _catalogue(h, q)
        elif name == "file":
            # The request body is the file, served under /files/<path> until a reset.
            h.state.store.publish(q.get("path", ""), h.body)
            result = {"ok": True, "path": q.get("path", ""), "size": len(h.body),
                      "md5": h.state.store.file_md5(q.get("path", "").lstrip("/"))}
        elif name == "release":
            if not q.get("name"):
                raise ValueError("give the gate's name")
            result = {"ok": True, "name": q["name"], "waiting": st.release(q["name"])}
        elif name == "reset":
            st.reset()
            market.reset()  # the orders and what each account bought go with it
            result = {"ok": True}
        else:
            say("404 %s %s: no such control path" % (h.command, h.path))
            h._send_json(404, {"ok": False, "error": "unknown control path /_control/%s" % name})
            return
    except (FixtureError, ValueError, TypeError, KeyError) as e:
        h._send_json(400, {"ok": False, "error": str(e)})
        return
    h._send_json(200, result)
