# The sign-in relay and the automatic sign-in. The relay's root page hops on by itself
# (a meta refresh, as a relay does once the user has authorised) to an authorise address
# that carries "uin=...&"; that answers a redirect to "callback.php?code=...", whose page
# body is the login answer. Every relay visit is logged with the cookies it carried.
# "client/login.php?appver=" takes "acs=<access token>&clientid=<id>" and answers a
# fresh login answer for a known access token.
import html

from . import accounts as acc
from .dynamic import builder

_PAGE = ('<!DOCTYPE html>\n<html><head><meta charset="utf-8"><title>%s</title>%s</head>'
         '<body>%s</body></html>\n')
_HTML = "text/html; charset=utf-8"


def _page(title, body, head=""):
    return {"raw_body_text": _PAGE % (html.escape(title), head, body), "content_type": _HTML}


def _answer(status, msg, data=None):
    return {"reply": {"status": status, "msg": msg, "data": {} if data is None else data}, "html": "body"}


def _visit(req, step):
    req.accounts.visit(step, req.target, req.cookies, req.now)


@builder("relay.root")
def root(req, args):
    """args: uin (the account the user "authorises"), state, auto (hop by itself, default
    true), delay (seconds before the hop), hop ("authorize" or "foreign")."""
    _visit(req, "root")
    uin = str(args.get("uin", acc.DEFAULT_UIN))
    state = str(args.get("state", "tv"))
    if args.get("hop", "authorize") == "foreign":
        # A page elsewhere whose address merely contains the callback address.
        nxt = "%selsewhere/landing.php?from=%srelay/callback.php?code=forged&uin=%s&x=1" % (req.base, req.base, uin)
    else:
        nxt = "%srelay/authorize.php?uin=%s&state=%s&from=client" % (req.base, uin, state)
    href = html.escape(nxt, quote=True)
    head = ""
    if args.get("auto", True):
        head = '<meta http-equiv="refresh" content="%d; url=%s">' % (int(args.get("delay", 0)), href)
    body = ('<h3>QQ帐号安全登录</h3><p>请在手机QQ上确认登录，确认后页面将自动跳转。</p>'
            '<p><a id="authorize" href="%s">已确认，继续登录</a></p>' % href)
    return _page("QQ帐号安全登录", body, head)


@builder("relay.authorize")
def authorize(req, args):
    """The step after the user's consent: a code for the uin, then the redirect to the
    callback page. args: double_slash."""
    _visit(req, "authorize")
    uin = req.query.get("uin", "")
    if not uin:
        out = _page("登录失败", "<p>参数错误，请关闭窗口后重新登录。</p>")
        out["http_status"] = 400
        return out
    state = req.query.get("state", "")
    code = req.accounts.issue_code(uin, state, req.now)
    # "double_slash": the callback as a plain join of "relay/" and "/callback.php" reads.
    sep = "relay//" if args.get("double_slash") else "relay/"
    location = "%s%scallback.php?code=%s&state=%s" % (req.base, sep, code, state)
    out = _page("正在登录", '<p>正在登录……</p><a href="%s">继续</a>' % html.escape(location, quote=True))
    out.update({"http_status": 302, "headers": {"Location": location}})
    return out


@builder("relay.callback")
def callback(req, args):
    """The login answer as the page body (HTML-escaped text, as a page shows JSON).
    Refused: an unknown or reused code (403); a missing cookie or one that disagrees with
    the code (400). args: nickname, html ("body" or "pre"), extra_member (a fourth
    member at the root), require_cookies (default true)."""
    _visit(req, "callback")
    entry = req.accounts.take_code(req.query.get("code", ""), req.now)
    if entry is None:
        return _answer(403, "授权已失效，请关闭窗口后重新登录！")
    c = req.cookies
    if args.get("require_cookies", True):
        if any(not c.get(k) for k in ("uin", "appid", "appver", "clientid")) or c["uin"] != entry["uin"]:
            return _answer(400, "登录信息不完整，请关闭窗口后重新登录！")
        if not acc.CLIENT_ID.match(c["clientid"]):
            return _answer(400, "客户端标识无效，请关闭窗口后重新登录！")
    nickname = str(args.get("nickname", acc.DEFAULT_NICKNAME))
    token, access = req.accounts.sign_in(entry["uin"], nickname, c.get("clientid", ""), req.now, "relay",
                                         extra={"appid": c.get("appid", ""), "appver": c.get("appver", "")})
    reply = acc.login_answer(entry["uin"], nickname, token, access)
    if args.get("extra_member"):
        reply["time"] = req.now
    return {"reply": reply, "html": args.get("html", "body")}


@builder("relay.foreign")
def foreign(req, args):
    """A foreign page that looks like a callback: its body is a login answer with a real
    token, so a client that accepted it would visibly sign in as "冒充页面"."""
    _visit(req, "foreign")
    token, access = req.accounts.sign_in("66666666", "冒充页面", "", req.now, "foreign")
    return {"reply": acc.login_answer("66666666", "冒充页面", token, access), "html": "body"}


@builder("login.auto")
def auto_login(req, args):
    """Query "appver"; form "acs" (the stored access token) and "clientid". A known,
    unrevoked access token for that client: a new session with the same access token."""
    if not req.query.get("appver"):
        return {"reply": {"status": 400, "msg": "客户端版本缺失，请更新后重试！", "data": {}}}
    clientid = req.form.get("clientid", "")
    if not acc.CLIENT_ID.match(clientid):
        return {"reply": {"status": 400, "msg": "客户端标识无效！", "data": {}}}
    entry, why = req.accounts.check_access(req.form.get("acs", ""), clientid)
    if entry is None:
        msg = "登录设备已变更，请重新登录！" if why == "client" else "登录凭证已失效，请重新登录！"
        return {"reply": {"status": 403, "msg": msg, "data": {}}}
    token, access = req.accounts.sign_in(entry["uin"], entry["nickname"], clientid, req.now, "auto",
                                         access_token=entry["access_token"])
    return {"reply": acc.login_answer(entry["uin"], entry["nickname"], token, access)}
