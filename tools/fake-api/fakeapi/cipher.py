# The response cipher shared with the client: an MD5-keyed RC4 stream with a 4-character
# time prefix, a 10-digit expiry and a 16-character check value, in a form-safe Base64.
# Both directions work on bytes; the server encrypts UTF-8 JSON and decrypts whatever
# bytes the client put in (GBK for the device-info upload).
import base64
import binascii
import hashlib
import time

# Seconds between 1601-01-01 (FILETIME epoch) and 1970-01-01, in 100 ns units.
_FILETIME_UNIX_EPOCH = 116444736000000000


def _md5(data: bytes) -> bytes:
    return hashlib.md5(data).hexdigest().encode("ascii")


def _keys(key: bytes):
    k = _md5(key)
    return _md5(k[:16]), _md5(k[16:])


def _rc4(cryptkey: bytes, data: bytes) -> bytes:
    box = list(range(256))
    j = 0
    for i in range(256):
        j = (j + box[i] + cryptkey[i % len(cryptkey)]) % 256
        box[i], box[j] = box[j], box[i]
    out = bytearray(len(data))
    a = j = 0
    for n, byte in enumerate(data):
        a = (a + 1) % 256
        j = (j + box[a]) % 256
        box[a], box[j] = box[j], box[a]
        out[n] = byte ^ box[(box[a] + box[j]) % 256]
    return bytes(out)


def _as_bytes(value, charset="utf-8") -> bytes:
    return value if isinstance(value, (bytes, bytearray)) else str(value).encode(charset)


def time_keyc(ns=None) -> bytes:
    """The 4-byte prefix as the client draws it: from the FILETIME count of now."""
    if ns is None:
        ns = time.time_ns()
    filetime = ns // 100 + _FILETIME_UNIX_EPOCH
    return _md5(str(filetime).encode("ascii"))[-4:]


def encrypt(message, key, expiry=0, now=None, keyc=None) -> str:
    """Cipher text of message (bytes, or str taken as UTF-8). expiry: seconds of validity
    from now; 0 or None stamps "0000000000" (never expires)."""
    message = _as_bytes(message)
    keya, keyb = _keys(_as_bytes(key))
    if keyc is None:
        keyc = time_keyc()
    keyc = _as_bytes(keyc)
    if len(keyc) != 4:
        raise ValueError("keyc must be 4 bytes")
    if now is None:
        now = int(time.time())
    stamp = expiry + now if expiry else 0
    if not 0 <= stamp <= 9999999999:
        raise ValueError("expiry out of range")
    plain = b"%010d" % stamp + _md5(message + keyb)[:16] + message
    out = _rc4(keya + _md5(keya + keyc), plain)
    body = base64.b64encode(out).decode("ascii").replace("=", "")
    body = body.replace("+", "[a]").replace("&", "[b]").replace("/", "[c]")
    return keyc.decode("latin-1") + body


def decrypt(text, key, now=None):
    """Message bytes of a cipher text, or None when it is refused (wrong key, tampered,
    truncated, bad Base64, expired, shorter than its prefix)."""
    text = _as_bytes(text, "latin-1")
    text = text.replace(b"[a]", b"+").replace(b"[b]", b"&").replace(b"[c]", b"/")
    if len(text) < 4:
        return None
    keya, keyb = _keys(_as_bytes(key))
    keyc, body = text[:4], text[4:]
    if len(body) % 4 == 1:
        return None
    try:
        data = base64.b64decode(body + b"=" * (-len(body) % 4), validate=True)
    except (binascii.Error, ValueError):
        return None
    out = _rc4(keya + _md5(keya + keyc), data)
    digits = b""
    for byte in out[:10]:
        if not 0x30 <= byte <= 0x39:
            break
        digits += bytes([byte])
    stamp = int(digits) if digits else 0
    if now is None:
        now = int(time.time())
    if stamp != 0 and stamp - now <= 0:
        return None
    message = out[26:]
    if out[10:26] != _md5(message + keyb)[:16]:
        return None
    return message
