#!/usr/bin/env python3
"""Checks that every include between the rooms of src/ points down.

The rooms stand in one order, top to bottom. A file may include its own room
and any room below it, never one above. The kit's headers and SQLite's are
rooms of their own: the kit may be included from ui/ upwards, SQLite from
service/ upwards. Each room's sources.cmake states its rule on a line
"# Layers: may include ..."; that line must name exactly what the order allows,
so the comment cannot drift from the check.

Usage: check_layers.py SRC_DIR   (exit 0 when every include points down)
"""
import os
import re
import sys

# Top to bottom. main.cpp (WinMain) stands above everything, settings below.
ORDER = ["main", "shell", "pages", "devtools", "account", "ui", "service", "settings"]
# Headers outside src/: the lowest room that may include them.
EXTERNAL = {
    "xcgui.h": ("kit", "ui"),
    "wke.h": ("kit", "ui"),
    "sqlite3.h": ("sqlite3.h", "service"),
    "tarvomi_settings.h": ("settings", "settings"),  # generated into the build tree
}
# Files directly in src/ and the room each belongs to.
TOP_FILES = {"main.cpp": "main", "settings.h": "settings", "settings.cpp": "settings"}
# Rooms with a sources.cmake that states the rule.
STATED = ["shell", "pages", "devtools", "account", "ui", "service"]

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^">]+)[">]')
SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".c", ".inc")


def rank(room):
    return ORDER.index(room)


def room_of(src, path):
    rel = os.path.relpath(path, src).replace(os.sep, "/")
    if "/" not in rel:
        return TOP_FILES.get(rel)
    return rel.split("/", 1)[0]


def allowed(room):
    """Everything the room may include, as the rule line names it."""
    names = set()
    for below in ORDER[rank(room) + 1:]:
        names.add("settings.h" if below == "settings" else below + "/")
    for name, (label, lowest) in EXTERNAL.items():
        if label != "settings" and rank(room) <= rank(lowest):
            names.add("the kit" if label == "kit" else label)
    return names


def target_of(src, including_dir, name):
    """(room, display name) of an included file; room None when unknown."""
    base = name.rsplit("/", 1)[-1]
    if ".." in name.split("/"):
        return None, name
    if "/" in name:
        first = name.split("/", 1)[0]
        if first in ORDER and os.path.isdir(os.path.join(src, first)):
            return first, name
        return None, name
    if os.path.isfile(os.path.join(including_dir, name)):
        return room_of(src, os.path.join(including_dir, name)), name
    if name in TOP_FILES and os.path.isfile(os.path.join(src, name)):
        return TOP_FILES[name], name
    if base in EXTERNAL:
        return EXTERNAL[base], name
    return None, name


def on_src_path(src, name):
    """Whether an include in angle brackets finds its file in src/ (or is a known external)."""
    if name.rsplit("/", 1)[-1] in EXTERNAL:
        return True
    parts = name.split("/")
    if ".." in parts:
        full = os.path.normpath(os.path.join(src, name))
        return full.startswith(os.path.join(os.path.normpath(src), "")) and os.path.exists(full)
    if len(parts) > 1:
        return parts[0] in ORDER and os.path.isdir(os.path.join(src, parts[0]))
    return os.path.isfile(os.path.join(src, name))


def check_includes(src):
    faults = []
    for dirpath, _, files in os.walk(src):
        for file in sorted(files):
            if not file.endswith(SOURCE_SUFFIXES):
                continue
            path = os.path.join(dirpath, file)
            room = room_of(src, path)
            rel = os.path.relpath(path, src)
            if room not in ORDER:
                faults.append(f"{rel}: the file stands in no room of {ORDER}")
                continue
            with open(path, encoding="utf-8", errors="replace") as f:
                for number, line in enumerate(f, 1):
                    m = INCLUDE.match(line)
                    if not m:
                        continue
                    quote, name = m.groups()
                    where = f"{rel}:{number}: {room} includes \"{name}\""
                    if quote == "<":
                        if not on_src_path(src, name):
                            continue  # system and standard headers
                        # Angle brackets search the include path alone, src/ among it: the
                        # name is read from there, not from the including file's folder.
                        target, _ = target_of(src, src, name)
                    else:
                        target, _ = target_of(src, dirpath, name)
                    if target is None:
                        faults.append(f"{where}, which is in no room (name it by its room: \"room/file.h\")")
                    elif isinstance(target, tuple):
                        label, lowest = target
                        if rank(room) > rank(lowest):
                            faults.append(f"{where}: {label} may be included from {lowest}/ upwards only")
                    elif target != room and rank(target) < rank(room):
                        faults.append(f"{where}, which stands above it")
    return faults


def check_rule_lines(src):
    faults = []
    for room in STATED:
        cmake = os.path.join(src, room, "sources.cmake")
        try:
            with open(cmake, encoding="utf-8") as f:
                lines = [l for l in f if l.startswith("# Layers: may include ")]
        except OSError:
            faults.append(f"{room}/sources.cmake is missing: it states the room's rule")
            continue
        if len(lines) != 1:
            faults.append(f"{room}/sources.cmake: needs one line \"# Layers: may include ...\"")
            continue
        text = lines[0][len("# Layers: may include "):].split(";")[0].strip()
        stated = set(re.findall(r"\w+/", text)) | set(re.findall(r"\w+\.h", text))
        if "the kit" in text:
            stated.add("the kit")
        if stated != allowed(room):
            want = " ".join(sorted(allowed(room)))
            faults.append(f"{room}/sources.cmake states \"{text}\", the order allows: {want}")
    return faults


def main(argv):
    if len(argv) != 2 or not os.path.isdir(argv[1]):
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    src = argv[1]
    faults = check_rule_lines(src) + check_includes(src)
    for fault in faults:
        print(fault)
    if faults:
        print(f"{len(faults)} include(s) against the layer order {' > '.join(ORDER)}")
        return 1
    print(f"every include of {src} points down the order {' > '.join(ORDER)}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
