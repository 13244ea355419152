#!/usr/bin/env python3
"""Checks that the program's texts stand in the source as text.

The build turns narrow literals from the UTF-8 source into GBK, so a Chinese text is written
as itself ("请先登录您的账号！"), and a search for what the screen shows finds its line. A
narrow literal whose hex or octal escapes spell GBK text is a fault: it reads as noise and
drifts from any comment beside it. Escapes that are bytes on purpose stay allowed: a lone or
cut lead byte, bytes that are no GBK text, data holding control bytes (a file signature, UTF-16
units), and UTF-8 (whole or cut short), which belongs in a
u8 literal when it is text.

A narrow literal may not hold a character that GBK lacks either: the compiler would give it
bytes the program's code page cannot read.

Usage: check_texts.py DIR...   (exit 0 when every narrow literal is GBK written as text)
"""
import os
import re
import sys

SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".c", ".inc")
SIMPLE = {"n": 10, "r": 13, "t": 9, "\\": 92, '"': 34, "'": 39, "a": 7, "b": 8, "f": 12, "v": 11, "?": 63}


def literals(text):
    """(line, start, end, prefix, body) of each string literal outside comments; raw strings skipped."""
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
            if prefix.endswith("R"):
                m = re.match(r'"([^()\\ \n]{0,16})\(', text[i:])
                end = text.find(")" + m.group(1) + '"', i) if m else -1
                i = n if end < 0 else end + len(m.group(1)) + 2
                continue
            j = i + 1
            while j < n and text[j] not in '"\n':
                j += 2 if text[j] == "\\" else 1
            yield text.count("\n", 0, i) + 1, i, j + 1, prefix, text[i + 1:j]
            i = j + 1
        else:
            i += 1


def units(body):
    """(value, escaped) per unit of a narrow literal's body; None for a universal name."""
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
    return text if any(is_text(ch) for ch in text) else None


def outside_gbk(us):
    """The characters written as text that GBK lacks (the compiler would make them GB18030)."""
    lacking = ""
    for v, esc in us:
        if not esc and v >= 0x80:
            try:
                chr(v).encode("gbk")
            except UnicodeEncodeError:
                lacking += chr(v)
    return lacking


def faults_in(path, text):
    faults, run, last_end = [], [], None

    def flush():
        if not run:
            return
        us = []
        for _, _, b in run:
            u = units(b)
            if u is None:
                return
            us += u
        found = escaped_gbk_text(us)
        if found is not None:
            faults.append(f'{path}:{run[0][0]}: GBK text in hex escapes; write it as text: "{found}"')
        lacking = outside_gbk(us)
        if lacking:
            faults.append(f"{path}:{run[0][0]}: {lacking!r} has no GBK form; the program's code page cannot show it "
                          "(a u8 literal keeps it UTF-8)")

    for line, start, end, prefix, body in literals(text):
        # adjacent literals are one literal: a character may be cut between them
        if run and prefix == "" and text[last_end:start].strip() == "":
            run.append((line, prefix, body))
        else:
            flush()
            run = [(line, prefix, body)] if prefix == "" else []
        last_end = end
    flush()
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
