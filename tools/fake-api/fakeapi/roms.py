# The ROM search answers: the catalogue ("client/roms/init.php"), a device's ROM list
# ("client/roms/list.php") and a ROM's download links ("client/roms/url.php?romid="),
# all from the scenario's catalogue. The link request checks the signed-in user's token.
import json

from . import catalogue
from .dynamic import builder
from .store import FixtureError

# Columns the service shows for a ROM list, in this order.
COLUMNS = {
    "software": {"name": "固件版本", "width": 250},
    "field1": {"name": "安卓版本", "width": 90},
    "field2": {"name": "类型", "width": 80},
    "field3": {"name": "大小", "width": 80},
    "field4": {"name": "发布日期", "width": 100},
    "field5": {"name": "价格", "width": 70},
}
HARDWARE_COLUMN = {"name": "型号", "width": 120}

# Refusals of the link request: status and the message the client shows.
TOKEN_REFUSALS = {
    "missing": (401, "请先登录您的账号！"),
    "unknown": (401, "登录信息无效，请重新登录！"),
    "expired": (401, "登录已过期，请重新登录！"),
    "kicked": (402, "您的账号已在其他设备登录，请重新登录！"),
}
FREE = "免费"


def _envelope(status, msg, data):
    return {"status": status, "msg": msg, "data": data}


def _refusal(status, msg):
    # Errors travel plain, whatever the fixture says about encryption.
    return {"reply": _envelope(status, msg, {}), "encrypt": False}


def scenario_catalogue(req, args):
    name = args.get("catalogue") or req.state.scenario_value("catalogue", "default")
    try:
        return catalogue.named(req.store.root, name)
    except KeyError:
        raise FixtureError("unknown catalogue %r" % name) from None


@builder("roms.init")
def init(req, args):
    cat = scenario_catalogue(req, args)
    msg = args.get("msg", "ROM库已更新：共%d款机型" % cat.counts()["devices"])
    return {"reply": _envelope(200, msg, cat.plaintext())}


@builder("roms.list")
def rom_list(req, args):
    """Form "brands", "device", "hardware" (percent-escaped UTF-8). Missing fields or an
    empty brand: 400. An unknown device: status 200 with the columns and no items."""
    form = req.form
    if "brands" not in form or "device" not in form or not form["brands"]:
        return _refusal(400, "参数错误！")
    cat = scenario_catalogue(req, args)
    brand, device, hardware = form["brands"], form["device"], form.get("hardware", "")
    items = cat.rom_list(brand, device, hardware) or []
    columns = dict(COLUMNS)
    idx = cat.index.get((brand, device))
    if not hardware and idx is not None and len(cat.devices[idx][2]) > 1:
        # The whole device over several hardware names: say which row is which.
        columns = dict([("hardware", HARDWARE_COLUMN)] + list(COLUMNS.items()))
    if args.get("hostile"):
        bad = catalogue.extra(req.store.root, "hostile.json")
        columns = bad["columns"]
        links = bad["study"]
        for i, it in enumerate(items):
            it["study"] = links[i % len(links)]
            it["field1"] = it["field1"] + "<b>&amp;</b>"
    if "columns" in args:
        columns = args["columns"]
    if args.get("no_items"):
        items = []
    data = {"columns": columns, "item": items}
    return {"reply": _envelope(200, "", json.dumps(data, ensure_ascii=False, separators=(",", ":")))}


@builder("roms.url")
def rom_url(req, args):
    """Query "romid", form "token". The token comes first (401 missing, unknown or
    expired; 402 replaced by a newer sign-in of the same account), then the id (400 not a
    number, 404 unknown), then the price (403 paid ROM), then the links."""
    ttl = int(req.state.scenario_value("token_ttl", 86400))
    check = req.accounts.check_session(req.form.get("token", ""), req.now, ttl)
    if check != "ok":
        return _refusal(*TOKEN_REFUSALS[check])
    romid = req.query.get("romid", "")
    if not romid.isdigit():
        return _refusal(400, "参数错误！")
    cat = scenario_catalogue(req, args)
    item = cat.rom(romid)
    if item is None:
        return _refusal(404, "该ROM不存在或已下架！")
    if item["field5"] != FREE and not args.get("ignore_price"):
        return _refusal(403, "该ROM为付费资源（%s），请前往ROM市场购买后下载！" % item["field5"])
    links = cat.links(romid)
    if "hostile" in args:
        urls = catalogue.extra(req.store.root, "hostile.json")["urls"]
        links["url"] = urls[int(args["hostile"]) % len(urls)]
    for k in ("url", "urlkeys", "unzip"):
        if k in args:
            links[k] = args[k]
    return {"reply": _envelope(200, "获取成功", links), "encrypt": False}
