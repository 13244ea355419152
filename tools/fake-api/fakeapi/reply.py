# Turning a variant into the bytes of an answer: placeholders, the clock offset, the
# encrypted "data" member, and the transport options (status, delay, chunks, drops).
import base64
import html
import json
import re

from . import cipher

_PLACEHOLDER = re.compile(r"\$\{(BASE|MD5:[^}]+|md5:[^}]+)\}")


_MIB = 1024 * 1024


def big_envelope_parts(mb):
    """A valid envelope of exactly mb MiB whose "data.fill" mixes 3-byte UTF-8
    characters and ASCII, in pieces of at most 64 KiB (so it can be streamed)."""
    head = b'{"status":200,"msg":"","data":{"fill":"'
    tail = b'"}}'
    unit = "刷机ROM123".encode("utf-8")  # 12 bytes
    block = unit * (64 * 1024 // len(unit))
    left = mb * _MIB - len(head) - len(tail)
    yield head
    while left >= len(block):
        yield block
        left -= len(block)
    whole = left // len(unit)
    yield unit * whole + b"x" * (left - whole * len(unit))
    yield tail


def pad_json(body, mb):
    """The same JSON object made exactly mb MiB long with blanks after its opening brace
    (whitespace between tokens means nothing); a longer body stays as it is."""
    return b"".join(pad_json_parts(body, mb))


def pad_json_parts(body, mb):
    """pad_json's bytes in pieces of at most 64 KiB of blanks (so it can be streamed)."""
    room = mb * _MIB - len(body)
    if room <= 0:
        yield body
        return
    yield b"{"
    blanks = b" " * (64 * 1024)
    while room > 0:
        yield blanks[:room]
        room -= min(room, len(blanks))
    yield body[1:]


def envelope(status, msg="", data=None):
    return {"status": status, "msg": msg, "data": {} if data is None else data}


def to_json_bytes(obj):
    # UTF-8 without \u escapes, member order as given.
    return json.dumps(obj, ensure_ascii=False).encode("utf-8")


def html_page(text, mode="body"):
    """A page whose body is text, escaped as a page shows it ("pre": inside <pre>)."""
    inner = html.escape(text, quote=False)
    if mode == "pre":
        inner = "<pre>" + inner + "</pre>"
    return ('<!DOCTYPE html>\n<html><head><meta charset="utf-8"><title>QQ帐号安全登录</title></head>'
            "<body>" + inner + "</body></html>\n")


def _fill(value, base, store):
    if isinstance(value, str):
        def sub(m):
            tag = m.group(1)
            if tag == "BASE":
                return base
            if tag.startswith("md5:"):
                return store.file_md5(tag[4:]).lower()
            return store.file_md5(tag[4:])
        return _PLACEHOLDER.sub(sub, value)
    if isinstance(value, dict):
        return {k: _fill(v, base, store) for k, v in value.items()}
    if isinstance(value, list):
        return [_fill(v, base, store) for v in value]
    return value


class Plan:
    """What one answer sends."""

    def __init__(self):
        self.http_status = 200
        self.headers = []
        self.body = b""
        self.delay_ms = 0
        self.drop = None  # None, "close" or "reset"
        self.chunked = False
        self.chunk_size = 64
        self.truncate = None  # send only this many body bytes, then close
        self.stall = False  # take the request and never answer it
        self.hold = None  # the gate the answer waits at until it is released
        self.streamed = None  # (length, function giving the pieces): a body never held whole

    def stream(self, length, pieces):
        self.body = b""
        self.streamed = (length, pieces)

    def size(self):
        return self.streamed[0] if self.streamed else len(self.body)

    def pieces(self):
        return self.streamed[1]() if self.streamed else (self.body,)


def plan_for(variant, base, store, cipher_key, now, offset, answer_expiry=0):
    """offset: the "data.offset" an init answer announces; answer_expiry: the seconds of
    validity an encrypted answer gets when its variant names none."""
    p = Plan()
    p.http_status = int(variant.get("http_status", 200))
    p.delay_ms = int(variant.get("delay_ms", 0))
    if variant.get("hold") is not None:
        p.hold = str(variant["hold"])
    drop = variant.get("drop", False)
    if drop:
        p.drop = "reset" if drop == "reset" else "close"
        return p
    if variant.get("stall"):
        p.stall = True
        return p
    p.chunked = bool(variant.get("chunked", False))
    p.chunk_size = max(1, int(variant.get("chunk_size", 64)))
    if variant.get("truncate") is not None:
        p.truncate = max(0, int(variant["truncate"]))
    content_type = "application/json; charset=utf-8"
    if variant.get("big_mb"):
        mb = max(1, min(256, int(variant["big_mb"])))
        p.stream(mb * _MIB, lambda: big_envelope_parts(mb))
    elif "raw_body_b64" in variant:
        p.body = base64.b64decode(variant["raw_body_b64"])
        content_type = "application/octet-stream"
    elif "raw_body_text" in variant:
        p.body = variant["raw_body_text"].encode(variant.get("raw_charset", "utf-8"))
        content_type = "text/plain; charset=%s" % variant.get("raw_charset", "utf-8")
    else:
        reply = variant.get("reply")
        if variant.get("_computed"):  # computed answers hold their own addresses
            reply = dict(reply) if isinstance(reply, dict) else reply
        else:
            reply = _fill(reply, base, store)
        if isinstance(reply, dict) and isinstance(reply.get("data"), dict):
            if variant.get("fill_offset"):
                reply["data"]["offset"] = offset
        if variant.get("encrypt") and isinstance(reply, dict) and "data" in reply:
            data = reply["data"]
            plain = data if isinstance(data, str) else json.dumps(data, ensure_ascii=False)
            reply["data"] = cipher.encrypt(plain.encode("utf-8"), variant.get("encrypt_key", cipher_key),
                                           expiry=int(variant.get("expiry", answer_expiry)), now=now)
        if variant.get("html"):
            p.body = html_page(to_json_bytes(reply).decode("utf-8"), variant["html"]).encode("utf-8")
            content_type = "text/html; charset=utf-8"
        else:
            p.body = to_json_bytes(reply)
        if variant.get("pad_mb") and p.body.startswith(b"{"):
            body, mb = p.body, max(1, min(256, int(variant["pad_mb"])))
            p.stream(max(len(body), mb * _MIB), lambda: pad_json_parts(body, mb))
    p.headers.append(("Content-Type", variant.get("content_type", content_type)))
    for name, value in variant.get("headers", {}).items():
        p.headers.append((name, str(value)))
    return p
