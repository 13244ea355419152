# The ROM market answers: the shop's categories ("client/market/init.php"), a
# sub-category's ROM pages ("client/market/list.php?p="), a ROM's quote
# ("client/market/alipay.quote.php?romid=") and its orders with their payment query
# ("client/market/alipay.buy.php?romid=" and "?action=queryorder&outTradeNo=").
# An order is paid after a number of payment queries (the scenario's
# "market_paid_after", default 2); a paid ROM may then be downloaded by that account.
import base64
import hashlib
import json
import os
import struct
import threading
import zlib

from .dynamic import builder
from .store import FixtureError

PAGE_LIMIT = 10
TOKEN_REFUSALS = {
    "missing": (401, "请先登录您的账号！"),
    "unknown": (401, "登录信息无效，请重新登录！"),
    "expired": (401, "登录已过期，请重新登录！"),
    "kicked": (402, "您的账号已在其他设备登录，请重新登录！"),
}
FREE = "免费"

_lock = threading.Lock()
# Per server process: orders by number, and the ROM ids each account has paid for.
_orders = {}
_bought = {}
_seq = [0]


def reset():
    with _lock:
        _orders.clear()
        _bought.clear()
        _seq[0] = 0


def _envelope(status, msg, data):
    return {"status": status, "msg": msg, "data": data}


def _plain(status, msg, data=None):
    return {"reply": _envelope(status, msg, {} if data is None else data), "encrypt": False}


def _png(width, height, pixel):
    rows = b"".join(b"\x00" + b"".join(bytes(pixel(x, y)) for x in range(width)) for y in range(height))

    def chunk(tag, data):
        return struct.pack(">I", len(data)) + tag + data + struct.pack(">I", zlib.crc32(tag + data) & 0xFFFFFFFF)

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))


def qr_picture(text, modules=25, scale=6, quiet=2):
    """A QR-like picture of the order number: finder squares in three corners and
    modules from the number's SHA-256 (deterministic), as PNG bytes."""
    bits = hashlib.sha256(text.encode("utf-8")).digest() * 3
    size = (modules + 2 * quiet) * scale

    def dark(mx, my):
        for fx, fy in ((0, 0), (modules - 7, 0), (0, modules - 7)):
            if fx <= mx < fx + 7 and fy <= my < fy + 7:
                dx, dy = mx - fx, my - fy
                return dx in (0, 6) or dy in (0, 6) or (2 <= dx <= 4 and 2 <= dy <= 4)
        n = my * modules + mx
        return (bits[n // 8 % len(bits)] >> (n % 8)) & 1 == 1

    def pixel(x, y):
        mx, my = x // scale - quiet, y // scale - quiet
        if 0 <= mx < modules and 0 <= my < modules and dark(mx, my):
            return (0, 0, 0)
        return (255, 255, 255)

    return _png(size, size, pixel)


def shop(req):
    """The shop spec of the scenario: fixtures/market/<market>.json."""
    name = req.state.scenario_value("market", "shop")
    path = os.path.join(req.store.root, "market", name + ".json")
    try:
        with open(path, encoding="utf-8") as f:
            return json.load(f)
    except OSError:
        raise FixtureError("unknown market shop %r" % name) from None


def _icon(colour):
    r, g, b = colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF
    return base64.b64encode(_png(16, 16, lambda x, y: (255, 255, 255) if 4 <= x <= 11 and 4 <= y <= 11
                                 else (r, g, b))).decode("ascii")


def roms_of(spec, guid):
    """The generated ROMs of a sub-category: deterministic from its spec entry."""
    sub = None
    for cat in spec["categories"].values():
        for s in cat["item"].values():
            if s["guid"] == guid:
                sub = s
    if sub is None:
        return None
    gen = sub.get("roms", {})
    out = []
    devices = gen.get("devices", [["小米 13", "2211133C"]])
    for i in range(gen.get("count", 0)):
        device, hardware = devices[i % len(devices)]
        price = gen.get("prices", ["19.90"])[i % len(gen.get("prices", ["19.90"]))]
        rid = gen.get("first_id", 90000) + i
        item = {
            "id": str(rid),
            "brands": gen.get("brand", "小米"),
            "device": device,
            "hardware": hardware,
            "software": "%s.%d.%d" % (gen.get("version", "V14.0"), i // 5, i % 5),
            "field1": gen.get("android", "13"),
            "field2": gen.get("kind", "线刷包"),
            "field3": "%.2f GB" % (3 + (i * 37 % 250) / 100.0),
            "field4": "2024-%02d-%02d" % (1 + i % 12, 1 + i * 7 % 28),
            "field5": "",
            "tips": gen.get("tips", "") if i % 4 == 1 else "",
            "amount": FREE if price == "0" else price + "元",
            "price": price,
        }
        out.append(item)
    for extra in gen.get("extra", []):
        item = dict(out[0]) if out else {}
        item.update(extra)
        out.append(item)
    return out


def _uin(req, token):
    with req.accounts.lock:
        s = req.accounts.sessions.get(token or "")
        return None if s is None else s["uin"]


def _check(req):
    ttl = int(req.state.scenario_value("token_ttl", 86400))
    return req.accounts.check_session(req.form.get("token", ""), req.now, ttl)


def _find(req, romid):
    spec = shop(req)
    for cat in spec["categories"].values():
        for s in cat["item"].values():
            for item in roms_of(spec, s["guid"]) or []:
                if item["id"] == romid:
                    return spec, item
    return spec, None


def _may_download(req, item):
    if item.get("price") == "0":
        return True
    uin = _uin(req, req.form.get("token", ""))
    with _lock:
        return uin is not None and item["id"] in _bought.get(uin, set())


def _links(item):
    return {"url": "https://pan.example.com/s/mk%s" % item["id"],
            "urlkeys": "m%03d" % (int(item["id"]) % 1000), "unzip": "tarvomi%s" % item["id"][-2:]}


@builder("market.init")
def init(req, args):
    spec = shop(req)
    data = {}
    for name, cat in spec["categories"].items():
        out = {}
        if "icon" in cat:
            out["icon"] = _icon(cat["colour"]) if cat["icon"] == "generate" else cat["icon"]
        if "colour" in cat:
            out["colour"] = cat["colour"]
        out["item"] = {}
        for sname, sub in cat["item"].items():
            out["item"][sname] = {k: v for k, v in sub.items() if k != "roms"}
            if args.get("no_check"):
                out["item"][sname]["bCheck"] = False
        data[name] = out
    return {"reply": _envelope(200, "", data)}


@builder("market.list")
def rom_list(req, args):
    """Query "p" (from 1), form "token" (may be empty), "guid", "kw" (percent-escaped
    UTF-8; matches device, hardware or software, ignoring case)."""
    spec = shop(req)
    items = roms_of(spec, req.form.get("guid", ""))
    if items is None:
        return _plain(404, "该分类不存在！", {"page": {"total": 0, "limit": PAGE_LIMIT}, "item": []})
    kw = req.form.get("kw", "").strip().lower()
    if kw:
        items = [it for it in items if kw in (it["device"] + " " + it["hardware"] + " " + it["software"]).lower()]
    try:
        p = max(int(req.query.get("p", "1")), 1)
    except ValueError:
        p = 1
    page = items[(p - 1) * PAGE_LIMIT:p * PAGE_LIMIT]
    rows = []
    for it in page:
        row = {k: v for k, v in it.items() if k != "price"}
        row["status"] = 1 if _may_download(req, it) else 0
        rows.append(row)
    return {"reply": _envelope(200, "", {"page": {"total": len(items), "limit": PAGE_LIMIT}, "item": rows})}


@builder("market.quote")
def quote(req, args):
    """Query "romid", form "token". Token first (401/402), then the id (404), then 200
    with the links for a free or bought ROM, else 204 with the trade."""
    check = _check(req)
    if check != "ok":
        return _plain(*TOKEN_REFUSALS[check])
    spec, item = _find(req, req.query.get("romid", ""))
    if item is None:
        return _plain(404, "该ROM不存在或已下架！")
    if _may_download(req, item):
        links = _links(item)
        links.update({k: args[k] for k in ("url", "urlkeys", "unzip") if k in args})
        return _plain(200, "获取成功", links)
    trade = {
        "title": "%s %s %s" % (item["brands"], item["device"], item["software"]),
        "remarks": "%s（%s），%s" % (item["field2"], item["field3"], spec.get("remarks", "购买后永久下载")),
        "payAmount": item["price"],
        "tips": {"alipay": spec.get("pay_tips", "请在 5 分钟内完成支付，超时订单将自动关闭。")},
    }
    return _plain(204, "需要购买", trade)


@builder("market.buy")
def buy(req, args):
    """Order: query "romid", form "token" -> 200 with outTradeNo, orderName, payAmount and
    qrcode (Base64 PNG). Payment query: "action=queryorder&outTradeNo=" -> 201 until the
    order has been asked for "market_paid_after" times, then 200 with the links and the
    scenario's "market_paid_extra" members."""
    check = _check(req)
    if check != "ok":
        return _plain(*TOKEN_REFUSALS[check])
    uin = _uin(req, req.form.get("token", ""))
    if req.query.get("action") == "queryorder":
        no = req.query.get("outTradeNo", "")
        with _lock:
            order = _orders.get(no)
            if order is None or order["uin"] != uin:
                return _plain(404, "订单不存在！")
            order["polls"] += 1
            paid_after = int(args.get("paid_after", req.state.scenario_value("market_paid_after", 2)))
            if order["polls"] < paid_after:
                return _plain(201, "等待支付")
            order["paid"] = True
            _bought.setdefault(uin, set()).add(order["romid"])
        _, item = _find(req, order["romid"])
        paid = _plain(200, "支付成功", _links(item))
        # The payment service may add members of its own to the answer.
        paid["reply"].update(req.state.scenario_value("market_paid_extra", {}))
        return paid
    spec, item = _find(req, req.query.get("romid", ""))
    if item is None:
        return _plain(404, "该ROM不存在或已下架！")
    if item.get("price") == "0":
        return _plain(400, "免费ROM无需购买！")
    with _lock:
        _seq[0] += 1
        no = "TM%s%04d" % (item["id"], _seq[0])
        _orders[no] = {"romid": item["id"], "uin": uin, "polls": 0, "paid": False}
    qr = args.get("qrcode")
    if qr is None:
        qr = base64.b64encode(qr_picture(no)).decode("ascii")
    data = {
        "outTradeNo": args.get("outTradeNo", no),
        "orderName": "%s %s" % (item["device"], item["software"]),
        "payAmount": item["price"],
        "qrcode": qr,
    }
    if "outTradeNo" in args:
        # A hostile order number: the payment query must carry it as one value.
        with _lock:
            _orders[args["outTradeNo"]] = _orders.pop(no)
    return _plain(200, "下单成功", data)
