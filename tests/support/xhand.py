#!/usr/bin/env python3
"""xhand.py PORT: the hand on the X display's pointer for tests of the real mouse. Listens on
127.0.0.1:PORT for one client and performs each of its lines as input of the display itself
(XTEST), so that Wine takes it as it takes a person's: "move X Y", "down BUTTON", "up BUTTON"
(1 left, 3 right), "double BUTTON" (two clicks sent together, so that no load between them can
part them beyond the double-click time) and "key NAME" (the key of that X keysym name, such as
"a", "5", "Down" or "Return", pressed and released). Answers "ok" once the display has it,
"error" otherwise; ends with the connection."""
import ctypes
import socket
import sys

x11 = ctypes.CDLL("libX11.so.6")
xtst = ctypes.CDLL("libXtst.so.6")
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
xtst.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.c_ulong]
xtst.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
x11.XStringToKeysym.restype = ctypes.c_ulong
x11.XStringToKeysym.argtypes = [ctypes.c_char_p]
x11.XKeysymToKeycode.restype = ctypes.c_ubyte
x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]


def key_code(display, name):
    code = x11.XKeysymToKeycode(display, x11.XStringToKeysym(name.encode("ascii")))
    if not code:
        raise ValueError(name)
    return code


def main():
    display = x11.XOpenDisplay(None)
    if not display:
        return 1
    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    server.bind(("127.0.0.1", int(sys.argv[1])))
    server.listen(1)
    server.settimeout(60)
    conn, _ = server.accept()
    conn.settimeout(600)
    with conn, conn.makefile("rwb") as f:
        for line in f:
            words = line.decode("ascii", "replace").split()
            ok = True
            try:
                if words[0] == "move":
                    xtst.XTestFakeMotionEvent(display, -1, int(words[1]), int(words[2]), 0)
                elif words[0] in ("down", "up"):
                    xtst.XTestFakeButtonEvent(display, int(words[1]), words[0] == "down", 0)
                elif words[0] == "double":
                    for down in (True, False, True, False):
                        xtst.XTestFakeButtonEvent(display, int(words[1]), down, 0)
                elif words[0] == "key":
                    code = key_code(display, words[1])
                    xtst.XTestFakeKeyEvent(display, code, True, 0)
                    xtst.XTestFakeKeyEvent(display, code, False, 0)
                else:
                    ok = False
            except (IndexError, ValueError):
                ok = False
            x11.XSync(display, 0)
            f.write(b"ok\n" if ok else b"error\n")
            f.flush()
    x11.XCloseDisplay(display)
    return 0


if __name__ == "__main__":
    sys.exit(main())
