# The device-info matching answer ("client/plugin/chat.code.php"): the client
# uploads the command log of a device job, encrypted with the response key, with
# the brand and the model code it read; the service answers the matched device's
# members, encrypted, from fixtures/devinfo/devices.json.
import json
import os

from . import cipher
from .dynamic import builder
from .store import FixtureError

NO_MATCH = "未找到匹配的机型"
BAD_FORM = "参数错误！"
BAD_UPLOAD = "上传数据无效"
RECORD_TOOLS = ("fastboot", "adb")


def _envelope(status, msg, data):
    return {"status": status, "msg": msg, "data": data}


def _plain(status, msg):
    return {"reply": _envelope(status, msg, ""), "encrypt": False}


def devices(root):
    path = os.path.join(root, "devinfo", "devices.json")
    try:
        with open(path, encoding="utf-8") as f:
            return json.load(f)
    except (OSError, ValueError) as e:
        raise FixtureError("devinfo devices: %s" % e) from None


def read_upload(text, key, now=None):
    """The uploaded command log (a list of records), or None when it does not
    decrypt, is not GBK JSON or is not a list of command records."""
    plain = cipher.decrypt(text, key, now=now)
    if plain is None:
        return None
    try:
        log = json.loads(plain.decode("gbk"))
    except (UnicodeDecodeError, ValueError):
        return None
    if not isinstance(log, list) or not log:
        return None
    for rec in log:
        if not isinstance(rec, dict) or not any(isinstance(rec.get(t), str) for t in RECORD_TOOLS):
            return None
        if not isinstance(rec.get("results"), str) or not isinstance(rec.get("match"), str):
            return None
        if not isinstance(rec.get("nExit"), int):
            return None
    return log


@builder("devinfo.code")
def code(req, args):
    """Form "brands" (VIVO, 华为, 小米), "hardware" (the model code) and "matching"
    (the encrypted command log). A missing field or an upload that does not read:
    400. A device that the fixtures do not hold: 201. Else 200 with the device's
    members, encrypted, in the fixture's order."""
    form = req.form
    brand, hardware, matching = form.get("brands", ""), form.get("hardware", ""), form.get("matching")
    if not brand or not hardware or not matching:
        return _plain(400, BAD_FORM)
    if read_upload(matching, req.key, now=req.now) is None:
        return _plain(400, BAD_UPLOAD)
    found = devices(req.store.root).get(brand, {}).get(hardware)
    if found is None:
        return _plain(201, NO_MATCH)
    return {"reply": _envelope(200, "", found), "encrypt": True}
