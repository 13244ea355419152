#!/usr/bin/env python3
"""Checks that the program's texts stand in the source as text.

The build turns narrow literals from the UTF-8 source into GBK, so a Chinese text is written
as itself ("请先登录您的账号！"), and a search for what the screen shows finds its line. A
narrow literal whose hex or octal escapes spell GBK text is a fault: it reads as noise and
drifts from any comment beside it. Escapes that are bytes on purpose stay allowed: a lone or
cut lead byte, bytes that are no GBK text, data holding control bytes (a file signature, UTF-16
units), and UTF-8 (whole or cut short), which belongs in a
u8 literal when it is text.

A narrow literal, raw ones included, may not hold a character that GBK lacks either: the
compiler would give it bytes the program's code page cannot read. What the compiler writes is
its own charset conversion to GB18030 (the C library's, which this check asks too), not
Python's GBK: the two differ on a few characters ("€" is 0x80 in the system's GBK but A2 E3 in
GB18030, which GBK reads as another character).

Usage: check_texts.py DIR...   (exit 0 when every narrow literal is GBK written as text)
"""
import ctypes
import ctypes.util
import os
import re
import sys

SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".c", ".inc")
SIMPLE = {"n": 10, "r": 13, "t": 9, "\\": 92, '"': 34, "'": 39, "a": 7, "b": 8, "f": 12, "v": 11, "?": 63}
RAW_PREFIXES = ("R", "u8R", "uR", "UR", "LR")
NARROW_PREFIXES = ("", "R")


def _libc_encoder():
    """The C library's UTF-8 to GB18030 conversion, which the compiler uses for the execution
    charset; None where the library has none."""
    try:
        libc = ctypes.CDLL(ctypes.util.find_library("c") or None)
        iconv_open, iconv = libc.iconv_open, libc.iconv
    except (OSError, AttributeError):
        return None
    iconv_open.restype = ctypes.c_void_p
    iconv_open.argtypes = [ctypes.c_char_p, ctypes.c_char_p]
    iconv.restype = ctypes.c_size_t
    size_p = ctypes.POINTER(ctypes.c_size_t)
    ptr_p = ctypes.POINTER(ctypes.c_void_p)
    iconv.argtypes = [ctypes.c_void_p, ptr_p, size_p, ptr_p, size_p]
    cd = iconv_open(b"GB18030", b"UTF-8")
    if cd is None or cd == ctypes.c_void_p(-1).value:
        return None

    def encode(text):
        data = text.encode("utf-8", "surrogateescape")
        src = ctypes.create_string_buffer(data, len(data))
        room = 4 * len(text) + 4
        dst = ctypes.create_string_buffer(room)
        src_at, src_left = ctypes.c_void_p(ctypes.addressof(src)), ctypes.c_size_t(len(data))
        dst_at, dst_left = ctypes.c_void_p(ctypes.addressof(dst)), ctypes.c_size_t(room)
        iconv(cd, None, None, None, None)
        done = iconv(cd, ctypes.byref(src_at), ctypes.byref(src_left), ctypes.byref(dst_at), ctypes.byref(dst_left))
        if done == ctypes.c_size_t(-1).value or src_left.value:
            return None  # the compiler stops at it too
        return dst.raw[:room - dst_left.value]

    return encode


def _python_encoder(text):
    try:
        return text.encode("gb18030")
    except UnicodeEncodeError:
        return None


_ENCODE = _libc_encoder() or _python_encoder


def compiled(text):
    """The bytes the compiler writes for text in a narrow literal; None where it cannot."""
    return _ENCODE(text)


def written(ch):
    data = compiled(ch)
    return "nothing (it stops)" if data is None else " ".join("%02X" % b for b in data)


def reads_back(ch):
    """The compiler's bytes of ch, when the program's code page (GBK) reads them as ch; else None."""
    data = compiled(ch)
    try:
        return data if data is not None and data.decode("gbk") == ch else None
    except UnicodeDecodeError:
        return None


def literals(text):
    """(line, start, end, prefix, body) of each string literal outside comments, start at its
    prefix; a raw literal's body is what stands between its delimiters."""
    i, n = 0, len(text)
    while i < n:
        if text.startswith("//", i):
            j = text.find("\n", i)
            i = n if j < 0 else j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            i = n if j < 0 else j + 2
        elif text[i] == "'":
            # a digit separator (1'000) is no character literal
            if i and (text[i - 1].isalnum() or text[i - 1] == "_") and not re.search(
                    r"(?:^|[^A-Za-z0-9_])(?:u8|[LuU])$", text[max(0, i - 3):i]):
                i += 1
                continue
            j = i + 1
            while j < n and text[j] not in "'\n":
                j += 2 if text[j] == "\\" else 1
            i = j + 1
        elif text[i] == '"':
            k = i
            while k and (text[k - 1].isalnum() or text[k - 1] == "_"):
                k -= 1
            prefix = text[k:i]
            if prefix in RAW_PREFIXES:
                m = re.match(r'"([^()\\ \n]{0,16})\(', text[i:])
                end = text.find(")" + m.group(1) + '"', i + len(m.group(0))) if m else -1
                if end < 0:  # no raw literal after all: nothing more reads as one
                    return
                yield text.count("\n", 0, i) + 1, k, end + len(m.group(1)) + 2, prefix, text[i + len(m.group(0)):end]
                i = end + len(m.group(1)) + 2
                continue
            j = i + 1
            while j < n and text[j] not in '"\n':
                j += 2 if text[j] == "\\" else 1
            yield text.count("\n", 0, i) + 1, k, j + 1, prefix, text[i + 1:j]
            i = j + 1
        else:
            i += 1


def units(body, raw=False):
    """(value, escaped) per unit of a narrow literal's body; None for a universal name. A raw
    body holds no escapes."""
    if raw:
        return [(ord(ch), False) for ch in body]
    out, i = [], 0
    while i < len(body):
        if body[i] != "\\":
            out.append((ord(body[i]), False))
            i += 1
            continue
        d = body[i + 1:i + 2]
        m = re.match(r"x([0-9A-Fa-f]+)|([0-7]{1,3})", body[i + 1:])
        if m:
            out.append((int(m.group(1), 16) if m.group(1) else int(m.group(2), 8), True))
            i += 1 + len(m.group(0))
        elif d in SIMPLE:
            out.append((SIMPLE[d], False))
            i += 2
        else:
            return None
    return out


def is_text(ch):
    o = ord(ch)
    return 0x3000 <= o <= 0x9FFF or 0xF900 <= o <= 0xFAFF or 0xFF00 <= o <= 0xFFEF


def utf8_like(data):
    """Whole UTF-8, or UTF-8 cut inside its last sequence."""
    for cut in range(0, 4):
        try:
            (data[:-cut] if cut else data).decode("utf-8")
        except UnicodeDecodeError:
            continue
        if cut == 0:
            return True
        tail = data[-cut:]
        need = 2 if 0xC0 <= tail[0] < 0xE0 else 3 if 0xE0 <= tail[0] < 0xF0 else 4 if tail[0] >= 0xF0 else 0
        if need > cut and all(0x80 <= b < 0xC0 for b in tail[1:]):
            return True
    return False


def escaped_gbk_text(us):
    """The GBK text a literal's escapes spell, or None."""
    if not any(esc and v >= 0x80 for v, esc in us):
        return None
    if any(v > 0xFF or (not esc and v >= 0x80) for v, esc in us):
        return None  # wide values, or text already written as text
    if any((v < 0x20 and v not in (9, 10, 13)) or v == 0x7F for v, esc in us):
        return None  # a control byte: data (a file signature, UTF-16 units), not text
    data = bytes(v for v, esc in us)
    if utf8_like(data):
        return None
    try:
        text = data.decode("gbk")
    except UnicodeDecodeError:
        return None
    if compiled(text) != data:
        return None  # written as text it would compile to other bytes
    return text if any(is_text(ch) for ch in text) else None


def outside_gbk(us):
    """The characters written as text whose compiled bytes GBK does not read back as them."""
    lacking = ""
    for v, esc in us:
        if not esc and v >= 0x80 and chr(v) not in lacking and reads_back(chr(v)) is None:
            lacking += chr(v)
    return lacking


def faults_in(path, text):
    faults = []

    def judge(run):
        # A run is narrow when none of its pieces has an encoding prefix (one that has
        # gives the whole run its encoding).
        if any(prefix not in NARROW_PREFIXES for _, prefix, _ in run):
            return
        us = []
        for _, prefix, body in run:
            u = units(body, prefix in RAW_PREFIXES)
            if u is None:
                return
            us += u
        found = escaped_gbk_text(us)
        if found is not None:
            faults.append(f'{path}:{run[0][0]}: GBK text in hex escapes; write it as text: "{found}"')
        lacking = outside_gbk(us)
        if lacking:
            forms = ", ".join(f"{ch!r} as {written(ch)}" for ch in lacking)
            faults.append(f"{path}:{run[0][0]}: {lacking!r} has no GBK form; the compiler writes {forms}, which "
                          "the program's code page cannot show (a u8 literal keeps it UTF-8)")

    run, last_end = [], None
    for line, start, end, prefix, body in literals(text):
        # adjacent literals are one literal: a character may be cut between them
        if run and text[last_end:start].strip() == "":
            run.append((line, prefix, body))
        else:
            if run:
                judge(run)
            run = [(line, prefix, body)]
        last_end = end
    if run:
        judge(run)
    return faults


def check(dirs):
    faults = []
    for top in dirs:
        for dirpath, dirnames, filenames in os.walk(top):
            dirnames.sort()
            for name in sorted(filenames):
                if name.endswith(SOURCE_SUFFIXES):
                    path = os.path.join(dirpath, name)
                    with open(path, encoding="utf-8", errors="surrogateescape") as f:
                        faults += faults_in(path, f.read())
    return faults


def main(argv):
    if len(argv) < 2:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    faults = check(argv[1:])
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
