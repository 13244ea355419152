# The test-point browser's answers: the device list ("client/plugin/chat.testpoint.php
# ?type=getlist", "data" encrypted: {category: [{"id","device","time"}]}) and one device's
# picture ("?type=getdata&id=", "data" the Base64 of the picture file, plain). Both check
# the signed-in user's token first, as the ROM link request does.
import base64
import json
import os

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


def _catalogue(req, args):
    name = args.get("catalogue", "default")
    if name == "generated":
        return generated(int(args.get("categories", 40)), int(args.get("devices", 500)))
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
    """Query "id" of any catalogue ("default" first); unknown ids status 404. Args: "broken"
    (data that is no Base64), "not_image" (the Base64 of a text file), "empty" (data "")."""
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
    if found is None:
        return _refusal(404, "该机型的测试点图片不存在！")
    if args.get("empty"):
        return {"reply": _envelope(200, "", "")}
    if args.get("broken"):
        return {"reply": _envelope(200, "", "这不是Base64%%%!!")}
    name = "not-a-picture.txt" if args.get("not_image") else found["picture"]
    with open(os.path.join(_folder(req), "pictures", name), "rb") as f:
        raw = f.read()
    return {"reply": _envelope(200, "", base64.b64encode(raw).decode("ascii"))}
