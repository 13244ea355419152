# The study answers: hot questions and classes ("client/study/init.php"), the courses of
# a class or the courses matching a keyword ("client/study/list.php?class="), and a
# course's web address ("client/study/url.php?id="). Members courses need a valid token.
import base64
import json
import urllib.parse

from .dynamic import builder

# Classes in display order with their number of courses. "工具&驱动" carries a "&"
# so that a client must URL-encode the class in the address; "解锁与ROOT" is empty.
CLASSES = [
    ("刷机入门", 25),
    ("线刷教程", 12),
    ("卡刷教程", 7),
    ("解锁与ROOT", 0),
    ("维修案例", 30),
    ("工具&驱动", 4),
]
# "三星 S10+" and "刷机&救砖" hold the two characters a form value must escape.
TOPICS = ["小米", "华为", "OPPO", "vivo", "Realme", "荣耀", "三星 S10+", "魅族"]
STEPS = ["9008 深度刷机", "Fastboot 线刷", "Recovery 卡刷", "解锁 BL", "刷机&救砖", "降级", "备份基带",
         "修复 IMEI", "去除账户锁", "驱动安装", "ADB 调试", "分区表修复"]
# Windows colour numbers (red in the low byte): -1 keeps the client's own colour.
COLOURS = [-1, -1, -1, 255, -1, 0, -1, 0xE5881E, -1, 0x2E7D32, -1, -1]
HOT_TITLES = [
    "手机变砖开不了机怎么办？", "刷机提示“验证失败”如何解决", "小米手机如何进入9008模式",
    "华为手机降级需要注意什么", "OPPO 线刷工具报错 0x80000001", "vivo 忘记锁屏密码怎么清除",
    "刷完机无限重启的原因", "BL 锁解不开：账号绑定时间不足", "基带丢失、没有信号怎么修",
    "Recovery 里找不到刷机包", "刷机前必须备份哪些数据", "驱动装不上：设备管理器显示黄色感叹号",
    "线刷卡在 0% 不动", "Realme 深度测试申请失败", "三星 Odin 刷机教程", "魅族 Flyme 降级方法",
    "荣耀手机如何开启 USB 调试", "刷入第三方 ROM 的风险",
]
# Refusals of the link request for members courses: status and message.
TOKEN_REFUSALS = {
    "missing": (401, "该课程为会员课程，请先登录！"),
    "unknown": (401, "登录信息无效，请重新登录！"),
    "expired": (401, "登录已过期，请重新登录！"),
    "kicked": (402, "您的账号已在其他设备登录，请重新登录！"),
}
HOSTILE_LINKS = [
    "file:///C:/Windows/System32/cmd.exe",
    "\\\\evil.example.com\\share\\payload.exe",
    "cmd.exe /c calc",
    "javascript:alert(1)",
    "https://study.example.com/ok\r\nX-Injected: 1",
    "  https://study.example.com/course/trimmed.html  ",
]
HOSTILE_TITLES = [
    "<b>粗体</b> & \"引号\" 'single' {binding field=id}",
    "%s%s%n \\x00 \u0000 end",
    "超长标题" * 60,
    "]]></textLink><button itemID=\"9\"/>",
]


def _envelope(status, msg, data):
    return {"status": status, "msg": msg, "data": data}


def _refusal(status, msg):
    return {"reply": _envelope(status, msg, {}), "encrypt": False}


def _compact(value):
    return json.dumps(value, ensure_ascii=False, separators=(",", ":"))


def courses():
    """Every course: ids from 5001 in class order; ids divisible by 5 are members courses."""
    out = []
    cid = 5001
    for ci, (name, count) in enumerate(CLASSES):
        for k in range(count):
            topic = TOPICS[(ci + k) % len(TOPICS)]
            step = STEPS[(ci * 3 + k) % len(STEPS)]
            out.append({
                "id": cid,
                "class": name,
                "title": "%s %s 第%d课" % (topic, step, k + 1),
                "time": "2026-%02d-%02d" % (1 + (cid % 12), 1 + (cid % 28)),
                "color": COLOURS[cid % len(COLOURS)],
            })
            cid += 1
    return out


def course(cid):
    for c in courses():
        if str(c["id"]) == str(cid):
            return c
    return None


def members_only(c):
    return c["id"] % 5 == 0


def hot_questions(n):
    out = []
    for i in range(n):
        c = courses()[(i * 7) % len(courses())]
        out.append({"id": c["id"], "title": HOT_TITLES[i % len(HOT_TITLES)],
                    "color": COLOURS[(i + 3) % len(COLOURS)]})
    return out


def form_bytes(req):
    """The form's fields as the service reads them: names and values are bytes after the
    percent escapes (an unescaped "+" reads as a blank, an unescaped "&" ends a value),
    in the order sent."""
    pairs = urllib.parse.parse_qsl(req.body.decode("latin-1"), keep_blank_values=True, encoding="latin-1")
    return [(k.encode("latin-1"), v.encode("latin-1")) for k, v in pairs]


def keyword_of(req):
    """The "kw" field's bytes read as GBK, the client's code page: percent-escaped bytes
    and raw ones read alike."""
    raw = next((v for k, v in form_bytes(req) if k == b"kw"), b"")
    return raw.decode("gbk", errors="replace"), raw


@builder("study.init")
def init(req, args):
    hot = hot_questions(int(args.get("hot", 16)))
    classes = [name for name, _ in CLASSES]
    if "classes" in args:
        classes = args["classes"]
    if args.get("hostile"):
        for i, q in enumerate(hot):
            q["title"] = HOSTILE_TITLES[i % len(HOSTILE_TITLES)]
        hot[0]["color"] = "red"
        hot[1]["color"] = 1e20
        hot[2]["id"] = "not-a-number"
        classes = ["<b>&amp;</b>", "分类 \"引号\"", "100%"] + classes[:2]
    data = {"hotask": hot, "class": classes}
    return {"reply": _envelope(200, "", _compact(data))}


@builder("study.list")
def course_list(req, args):
    kw, raw = keyword_of(req)
    cls = req.query.get("class", "")
    items = courses()
    if kw:
        low = kw.lower()
        items = [c for c in items if low in c["title"].lower() or low in c["class"].lower()]
    else:
        items = [c for c in items if c["class"] == cls]
    if args.get("hostile"):
        for i, c in enumerate(items):
            c["title"] = HOSTILE_TITLES[i % len(HOSTILE_TITLES)]
            c["color"] = ["blue", -2, 16777215, None][i % 4]
    # What it read, for the request log: the keyword's bytes and the names of the fields.
    read = {"kw_b64": base64.b64encode(raw).decode("ascii"),
            "fields": [k.decode("latin-1") for k, _ in form_bytes(req)]}
    return {"reply": _envelope(200, "", _compact(items)), "read": read}


@builder("study.url")
def course_url(req, args):
    cid = req.query.get("id", "")
    if not cid.lstrip("-").isdigit():
        return _refusal(400, "参数错误！")
    c = course(cid)
    if c is None:
        return _refusal(404, "该课程不存在或已下架！")
    if members_only(c) or args.get("members"):
        ttl = int(req.state.scenario_value("token_ttl", 86400))
        check = req.accounts.check_session(req.form.get("token", ""), req.now, ttl)
        if check != "ok":
            return _refusal(*TOKEN_REFUSALS[check])
    url = "https://study.example.com/course/%s.html" % c["id"]
    if "hostile" in args:
        url = HOSTILE_LINKS[int(args["hostile"]) % len(HOSTILE_LINKS)]
    return {"reply": _envelope(200, "获取成功", {"url": url}), "encrypt": False}
