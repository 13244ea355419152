# The device-tool lookups: vivo, OPPO/Realme and Huawei model codes by keyword
# ("client/plugin/chat.vivo.php", ".oppo.php", ".huawei.php": a signed-in user's token
# is required, "data" is the encrypted array of matching models), the Xiaomi model
# lookup ("client/plugin/chat.xiaomi.php": "data" the encrypted object of one model's
# traits) and the Xiaomi IMEI lookup ("client/plugin/chat.mi.imei.php": "data" a plain
# object). The two Xiaomi lookups take an empty token; a token that is sent is checked.
import json
import os

from .dynamic import builder
from .store import FixtureError

TOKEN_REFUSALS = {
    "missing": (401, "请先登录您的账号！"),
    "unknown": (401, "登录信息无效，请重新登录！"),
    "expired": (401, "登录已过期，请重新登录！"),
    "kicked": (402, "您的账号已在其他设备登录，请重新登录！"),
}
VENDORS = ("vivo", "oppo", "huawei")
_cache = {}


def _data(root):
    path = os.path.join(root, "plugin-models", "models.json")
    if path not in _cache:
        try:
            with open(path, encoding="utf-8") as f:
                _cache[path] = json.load(f)
        except (OSError, ValueError) as e:
            raise FixtureError("cannot read %s: %s" % (path, e)) from None
    return _cache[path]


def _envelope(status, msg, data):
    return {"status": status, "msg": msg, "data": data}


def _refusal(status, msg):
    return {"reply": _envelope(status, msg, {}), "encrypt": False}


def _token_refusal(req, required):
    token = req.form.get("token", "")
    if not token and not required:
        return None
    ttl = int(req.state.scenario_value("token_ttl", 86400))
    check = req.accounts.check_session(token, req.now, ttl)
    return None if check == "ok" else _refusal(*TOKEN_REFUSALS[check])


def _fold(text):
    # Matching ignores letter case and spaces (ASCII and full-width).
    return text.casefold().replace(" ", "").replace("\u3000", "")


def match_models(rows, keyword):
    """The rows with the keyword inside any of their texts, in catalogue order."""
    kw = _fold(keyword)
    return [r for r in rows if any(kw in _fold(str(v)) for v in r.values())]


def imei_valid(text):
    """15 digits whose last one is the Luhn check digit of the first 14."""
    if len(text) != 15 or not text.isdigit() or not text.isascii():
        return False
    total = 0
    for i, ch in enumerate(text[:14]):
        d = int(ch) * (2 if i % 2 else 1)
        total += d - 9 if d > 9 else d
    return (10 - total % 10) % 10 == int(text[14])


@builder("plugin.models")
def models(req, args):
    """Form "token" and "kw" (percent-escaped UTF-8). Args: "vendor" (vivo, oppo,
    huawei); "rows" replaces the catalogue (hostile values)."""
    vendor = args.get("vendor")
    if vendor not in VENDORS:
        raise FixtureError("plugin.models needs a vendor of %s" % ", ".join(VENDORS))
    refused = _token_refusal(req, required=True)
    if refused:
        return refused
    kw = req.form.get("kw", "").strip(" \u3000")
    if not kw:
        return _refusal(400, "请输入要查询的机型名称或代码！")
    rows = args["rows"] if "rows" in args else match_models(_data(req.store.root)[vendor], kw)
    text = json.dumps(rows, ensure_ascii=False, separators=(",", ":"))
    return {"reply": _envelope(200, "共找到%d个机型" % len(rows), text), "encrypt": True}


@builder("plugin.xiaomi")
def xiaomi(req, args):
    """Form "token" (may be empty) and "kw": a model code, matched without regard to
    case. An unknown code answers status 200 with an empty object."""
    refused = _token_refusal(req, required=False)
    if refused:
        return refused
    kw = req.form.get("kw", "").strip(" \u3000")
    if not kw:
        return _refusal(400, "请输入小米机型代码！")
    table = _data(req.store.root)["xiaomi"]
    found = args.get("object")
    if found is None:
        found = next((v for k, v in table.items() if k.casefold() == kw.casefold()), {})
    text = json.dumps(found, ensure_ascii=False, separators=(",", ":"))
    return {"reply": _envelope(200, "查询成功" if found else "未找到该机型", text), "encrypt": True}


@builder("plugin.imei")
def imei(req, args):
    """Form "token" (may be empty) and "imei": 15 digits with a valid check digit
    (else 400), known to the service (else 404)."""
    refused = _token_refusal(req, required=False)
    if refused:
        return refused
    text = req.form.get("imei", "")
    if not imei_valid(text):
        return _refusal(400, "IMEI格式错误，请核对后重试！")
    record = _data(req.store.root)["imei"].get(text)
    if record is None:
        return _refusal(404, "未查询到该IMEI的信息！")
    return {"reply": _envelope(200, "查询成功", record), "encrypt": False}
