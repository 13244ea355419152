# The test-point browser's answers: the device list ("client/plugin/chat.testpoint.php
# ?type=getlist", "data" encrypted: {category: [{"id","device","time"}]}) and one device's
# picture ("?type=getdata&id=", "data" the Base64 of the picture file, plain). Both check
# the signed-in user's token first, as the ROM link request does.
import base64
import functools
import json
import os
import struct
import zlib

from .dynamic import builder
from .roms import TOKEN_REFUSALS
from .store import FixtureError


def _envelope(status, msg, data):
    return {"status": status, "msg": msg, "data": data}


def _refusal(status, msg):
    return {"reply": _envelope(status, msg, {}), "encrypt": False}


def _folder(req):
    return os.path.join(req.store.root, "testpoint")


def catalogues(root):
    with open(os.path.join(root, "testpoint", "catalogue.json"), encoding="utf-8") as f:
        return json.load(f)


def generated(categories, devices):
    """A catalogue of many devices: categories "分类 1".., each with devices "机型 n-m"."""
    return {"分类 %d" % c: [{"id": str(100000 + c * 10000 + d), "device": "机型 %d-%d" % (c, d),
                            "time": "gen-%d-%d" % (c, d)} for d in range(1, devices + 1)]
            for c in range(1, categories + 1)}


# The largest generated catalogue a list variant serves ("large").
GEN_CATEGORIES, GEN_DEVICES = 40, 500


def _generated_device(wanted):
    """(category, device) of an id that a generated catalogue lists, or None."""
    if not wanted.isdigit() or len(wanted) > 9:
        return None
    c, d = divmod(int(wanted) - 100000, 10000)
    return (c, d) if 1 <= c <= GEN_CATEGORIES and 1 <= d <= GEN_DEVICES else None


@functools.lru_cache(maxsize=256)
def generated_picture(c, d):
    """The board picture of a generated device, as PNG bytes: its size, tint and marked
    point follow from the device, so that every device shows a picture of its own."""
    width, height = 360 + 8 * (d % 10), 240 + 8 * (c % 10)
    tint = bytes((30 + 7 * (c % 20), 90 + 5 * (d % 20), 60))
    dark = bytes(max(0, v - 12) for v in tint)
    border = b"\x28\x28\x28"
    mark = b"\xe6\x1e\x1e"
    px, py = 20 + (d * 37) % (width - 40), 20 + (c * 53) % (height - 40)

    def row(y):
        if y < 6 or y >= height - 6:
            return border * width
        cells = b"".join((tint if (x // 20 + y // 20) % 2 == 0 else dark) * 20 for x in range(0, width, 20))
        line = bytearray(cells[:width * 3])
        line[:18] = border * 6
        line[-18:] = border * 6
        if abs(y - py) <= 4:
            line[(px - 4) * 3:(px + 5) * 3] = mark * 9
        return bytes(line)

    raw = b"".join(b"\x00" + row(y) for y in range(height))

    def chunk(tag, data):
        return struct.pack(">I", len(data)) + tag + data + struct.pack(">I", zlib.crc32(tag + data) & 0xFFFFFFFF)

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 6)) + chunk(b"IEND", b""))


def _catalogue(req, args):
    name = args.get("catalogue", "default")
    if name == "generated":
        return generated(min(int(args.get("categories", GEN_CATEGORIES)), GEN_CATEGORIES),
                         min(int(args.get("devices", GEN_DEVICES)), GEN_DEVICES))
    cats = catalogues(req.store.root)
    if name not in cats:
        raise FixtureError("unknown test-point catalogue %r" % name)
    return cats[name]


def _token_check(req):
    ttl = int(req.state.scenario_value("token_ttl", 86400))
    check = req.accounts.check_session(req.form.get("token", ""), req.now, ttl)
    return None if check == "ok" else _refusal(*TOKEN_REFUSALS[check])


def public_list(cat):
    """The catalogue as the client sees it: the records without the server's picture file."""
    return {name: [{k: r[k] for k in ("id", "device", "time")} for r in records] for name, records in cat.items()}


@builder("testpoint.list")
def device_list(req, args):
    refused = _token_check(req)
    if refused:
        return refused
    data = json.dumps(public_list(_catalogue(req, args)), ensure_ascii=False, separators=(",", ":"))
    return {"reply": _envelope(200, "", data), "encrypt": True}


@builder("testpoint.data")
def picture(req, args):
    """Query "id" of any catalogue ("default" first) or of a generated one (a picture drawn
    for that device); unknown ids status 404. Args: "broken" (data that is no Base64),
    "not_image" (the Base64 of a text file), "empty" (data "")."""
    refused = _token_check(req)
    if refused:
        return refused
    wanted = req.query.get("id", "")
    found = None
    for cat in catalogues(req.store.root).values():
        for records in cat.values():
            for r in records:
                if r["id"] == wanted and found is None:
                    found = r
    drawn = _generated_device(wanted) if found is None else None
    if found is None and drawn is None:
        return _refusal(404, "该机型的测试点图片不存在！")
    if args.get("empty"):
        return {"reply": _envelope(200, "", "")}
    if args.get("broken"):
        return {"reply": _envelope(200, "", "这不是Base64%%%!!")}
    if drawn is not None and not args.get("not_image"):
        raw = generated_picture(*drawn)
    else:
        name = "not-a-picture.txt" if args.get("not_image") else found["picture"]
        with open(os.path.join(_folder(req), "pictures", name), "rb") as f:
            raw = f.read()
    return {"reply": _envelope(200, "", base64.b64encode(raw).decode("ascii"))}
