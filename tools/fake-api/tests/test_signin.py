# The sign-in relay and the automatic sign-in over real HTTP, walked by a tiny browser
# that does what the client's web view does: follow meta refreshes and redirects, set the
# four cookies when an address carries "uin=...&", and read the callback page's body.
import html
import json
import re
import unittest
import urllib.parse

from serverproc import ServerCase

APP_ID = "3D7A1C52-9E04-4B8F-A6D1-5C2E8F0B7A93"
APP_VER = "4.2.11008.3"
CLIENT_ID = "1A2B-3C4D-5E6F-7081"


class Browser:
    def __init__(self, server, set_cookies=True, clientid=CLIENT_ID):
        self.s = server
        self.jar = {}
        self.set_cookies = set_cookies
        self.clientid = clientid
        self.addresses = []

    def navigate(self, url):
        self.addresses.append(url)
        uin = re.search(r"uin=([^&]*)&", url)
        if uin and self.set_cookies:
            self.jar.update({"uin": uin.group(1), "appid": APP_ID, "appver": APP_VER, "clientid": self.clientid})
        target = url.split(str(self.s.port), 1)[1]
        headers = {"Cookie": "; ".join("%s=%s" % kv for kv in self.jar.items())} if self.jar else {}
        return self.s.get(target, headers=headers)

    def run(self, start, hops=10):
        """(last address, status, body text) once no redirect or refresh follows."""
        url = start
        for _ in range(hops):
            status, headers, raw = self.navigate(url)
            text = raw.decode("utf-8")
            if status in (301, 302, 303, 307, 308):
                url = headers["location"]
                continue
            refresh = re.search(r'http-equiv="refresh" content="\d+; url=([^"]+)"', text)
            if refresh:
                url = html.unescape(refresh.group(1))
                continue
            return url, status, text
        raise AssertionError("too many hops")


def body_of(page):
    m = re.search(r"<body>(.*)</body>", page, re.S)
    return m.group(1) if m else ""


class Case(ServerCase):
    def setUp(self):
        super().setUp()
        self.relay = "http://127.0.0.1:%d/relay/" % self.s.port

    def sign_in(self, **kw):
        url, status, page = Browser(self.s, **kw).run(self.relay)
        return url, status, page

    def answer(self, page):
        return json.loads(html.unescape(body_of(page)))

    def link_status(self, token):
        # A free ROM of the curated catalogue.
        status, _, raw = self.s.request("POST", "/client/roms/url.php?romid=100000", body=("token=" + urllib.parse.quote(token, safe="")).encode())
        return json.loads(raw)["status"]

    def auto(self, acs, clientid=CLIENT_ID, appver=APP_VER):
        body = ("acs=%s&clientid=%s" % (urllib.parse.quote(acs, safe=""), clientid)).encode("ascii")
        status, _, raw = self.s.request("POST", "/client/login.php?appver=" + appver, body=body)
        self.assertEqual(status, 200)
        return raw


class Relay(Case):
    def test_the_whole_road_and_the_cookie_log(self):
        b = Browser(self.s)
        url, status, page = b.run(self.relay)
        self.assertEqual(status, 200)
        self.assertTrue(url.startswith(self.relay + "callback.php?code="))
        self.assertEqual([a.split("?")[0].rsplit("/", 1)[1] for a in b.addresses], ["", "authorize.php", "callback.php"])
        doc = self.answer(page)
        self.assertEqual(list(doc), ["status", "msg", "data"])
        self.assertEqual(doc["status"], 200)
        for member in ("nickname", "token", "access_token"):
            self.assertTrue(doc["data"][member])
        self.assertEqual(self.link_status(doc["data"]["token"]), 200)
        log = self.s.control("relay")[1]
        steps = [(v["step"], sorted(v["cookies"])) for v in log["visits"]]
        four = ["appid", "appver", "clientid", "uin"]
        self.assertEqual(steps, [("root", []), ("authorize", four), ("callback", four)])
        self.assertEqual(log["visits"][2]["cookies"]["clientid"], CLIENT_ID)
        sign_in = log["sign_ins"][0]
        self.assertEqual((sign_in["road"], sign_in["appid"], sign_in["appver"], sign_in["token"]),
                         ("relay", APP_ID, APP_VER, doc["data"]["token"]))
        # The general request log carries the cookies too.
        entry = self.s.log("relay/callback.php")[0]
        self.assertEqual(entry["cookies"]["appver"], APP_VER)

    def test_the_body_is_escaped_as_a_page_shows_it(self):
        self.s.override("relay/callback.php", ["nick-amp", "nick-20", "nick-21", "pre", "four-members"])
        _, _, page = self.sign_in()
        raw_body = body_of(page)
        self.assertIn("Tom&amp;Jerry&lt;维修&gt;&amp;amp;", raw_body)
        self.assertEqual(self.answer(page)["data"]["nickname"], "Tom&Jerry<维修>&amp;")
        for size in (20, 21):
            _, _, page = self.sign_in()
            self.assertEqual(len(self.answer(page)["data"]["nickname"].encode("gbk")), size)
        _, _, page = self.sign_in()
        self.assertTrue(body_of(page).startswith("<pre>{"))
        _, _, page = self.sign_in()
        self.assertEqual(len(self.answer(page)), 4)

    def test_refusals(self):
        # No cookies set: the relay cannot tell who signs in.
        _, _, page = self.sign_in(set_cookies=False)
        self.assertEqual(self.answer(page)["status"], 400)
        _, _, page = self.sign_in(clientid="not-an-id")
        self.assertEqual(self.answer(page)["status"], 400)
        # A code works once.
        b = Browser(self.s)
        url, _, _ = b.run(self.relay)
        self.assertEqual(self.answer(b.navigate(url)[2].decode("utf-8"))["status"], 403)
        for scenario, check in [
            ("signin-refused", lambda p: self.answer(p)["status"] == 403 and self.answer(p)["msg"]),
            ("signin-malformed", lambda p: "{" not in body_of(p)),
        ]:
            with self.subTest(scenario):
                self.s.control("scenario?name=" + scenario)
                self.assertTrue(check(self.sign_in()[2]))
        self.s.control("scenario?name=default")
        self.s.override("relay/callback.php", ["empty"])
        self.assertEqual(body_of(self.sign_in()[2]), "")

    def test_root_variants(self):
        self.s.control("scenario?name=signin-manual")
        url, status, page = self.sign_in()
        self.assertEqual((url, status), (self.relay, 200))
        self.assertNotIn("refresh", page)
        self.assertIn('id="authorize"', page)
        self.s.control("scenario?name=signin-foreign")
        url, _, page = self.sign_in()
        self.assertIn(self.relay + "callback.php?code", url)
        self.assertFalse(url.startswith(self.relay))
        self.assertEqual(self.answer(page)["data"]["nickname"], "冒充页面")
        self.s.control("scenario?name=signin-hostile-uin")
        b = Browser(self.s)
        b.run(self.relay)
        self.assertIn("uin=10086;path=/,evil=1&", b.addresses[1])

    def test_relay_address_forms(self):
        # The root with or without its slash, and a doubled slash before callback.php.
        for target in ("/relay", "/relay/", "/relay//"):
            self.assertIn(b"authorize.php", self.s.get(target)[2], target)
        self.s.override("relay/authorize.php", ["double-slash"])
        url, _, page = self.sign_in()
        self.assertTrue(url.startswith(self.relay + "/callback.php?code="), url)
        self.assertEqual(self.answer(page)["status"], 200)
        # Links follow the host the client used.
        status, _, raw = self.s.get("/relay/", headers={"Host": "localhost:%d" % self.s.port})
        self.assertIn(("http://localhost:%d/relay/authorize.php" % self.s.port).encode(), raw)


class AutoSignIn(Case):
    def test_access_token_rules(self):
        _, _, page = self.sign_in()
        first = self.answer(page)["data"]
        doc = json.loads(self.auto(first["access_token"]))
        self.assertEqual(list(doc), ["status", "msg", "data"])
        self.assertEqual(doc["status"], 200)
        self.assertEqual((doc["data"]["nickname"], doc["data"]["access_token"]), (first["nickname"], first["access_token"]))
        # The automatic sign-in replaces the relay's session token.
        self.assertEqual(self.link_status(doc["data"]["token"]), 200)
        self.assertEqual(self.link_status(first["token"]), 402)
        log = self.s.log("client/login.php")[0]
        self.assertEqual(log["target"], "/client/login.php?appver=" + APP_VER)
        for acs, clientid, appver, status in [
            ("", CLIENT_ID, APP_VER, 403),
            ("0" * 40, CLIENT_ID, APP_VER, 403),
            (first["access_token"], "FFFF-FFFF-FFFF-FFFF", APP_VER, 403),
            (first["access_token"], "bad", APP_VER, 400),
            (first["access_token"], CLIENT_ID, "", 400),
        ]:
            with self.subTest(acs=acs[:4], clientid=clientid, appver=appver):
                d = json.loads(self.auto(acs, clientid, appver))
                self.assertEqual((d["status"], d["data"]), (status, {}))
                self.assertTrue(d["msg"])
        # A new interactive sign-in on this client revokes the earlier access token.
        _, _, page = self.sign_in()
        self.assertEqual(json.loads(self.auto(first["access_token"]))["status"], 403)
        self.assertEqual(json.loads(self.auto(self.answer(page)["data"]["access_token"]))["status"], 200)
        self.assertEqual(self.s.control("tokens/revoke")[1]["revoked"], 1)
        self.assertEqual(json.loads(self.auto(self.answer(page)["data"]["access_token"]))["status"], 403)

    def test_scenarios_and_the_control_sign_in(self):
        _, body = self.s.control("login?nickname=" + urllib.parse.quote("测试 & 用户") + "&uin=555")
        self.assertEqual(json.loads(body["answer_text"]), body["answer"])
        self.assertEqual(body["answer"]["data"]["nickname"], "测试 & 用户")
        acs = body["access_token"]
        self.assertEqual(json.loads(self.auto(acs, "0000-0000-0000-0001"))["status"], 200)  # not bound to a client
        self.s.control("scenario?name=signin-refused")
        d = json.loads(self.auto(acs))
        self.assertEqual((d["status"], len(d)), (403, 3))
        self.s.control("scenario?name=signin-malformed")
        self.assertTrue(self.auto(acs).startswith(b"<html>"))
        self.s.override("client/login.php", ["empty"])
        self.assertEqual(self.auto(acs), b"")
        self.assertEqual(self.s.control("login?clientid=bad")[0], 400)
        self.s.control("reset")
        self.assertEqual(json.loads(self.auto(acs))["status"], 403)  # a reset forgets every token
        self.assertEqual(self.s.control("tokens")[1]["sessions"], [])


if __name__ == "__main__":
    unittest.main()
