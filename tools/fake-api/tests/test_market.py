# The market answers over real HTTP: the encrypted shop, the pages of a sub-category with
# the keyword filter, the quote with its token check, and orders that become paid after
# a number of payment queries.
import base64
import json
import unittest
import urllib.parse

from serverproc import ServerCase, form


class Case(ServerCase):
    def shop(self):
        return self.data(self.envelope("GET", "/client/market/init.php"))

    def page(self, guid, p=1, kw="", token=""):
        return self.envelope("POST", "/client/market/list.php?p=%d" % p, form(token=token, guid=guid, kw=kw))


class ShopTest(Case):
    def test_categories_keep_their_order_colours_icons_and_first_tab(self):
        shop = self.shop()
        self.assertEqual(list(shop), ["小米专区", "华为专区", "OPPO / 一加"])
        mi, hw, oppo = shop["小米专区"], shop["华为专区"], shop["OPPO / 一加"]
        self.assertEqual(mi["colour"], 27135)
        self.assertTrue(base64.b64decode(mi["icon"]).startswith(b"\x89PNG"))
        self.assertNotIn("icon", hw)
        self.assertNotIn("colour", oppo)
        checked = [s for c in shop.values() for s, v in c["item"].items() if v.get("bCheck")]
        self.assertEqual(checked, ["官方线刷包"])
        cols = mi["item"]["官方线刷包"]["columns"]
        self.assertEqual([(k, list(v.items())) for k, v in cols.items()],
                         [("device", [("机型", 160)]), ("software", [("版本", 180)]), ("field3", [("大小", 90)])])
        self.assertNotIn("roms", mi["item"]["官方线刷包"])

    def test_pages_split_by_the_limit_and_the_keyword_filters(self):
        cases = [  # page, keyword, rows, total
            (1, "", 10, 23), (3, "", 3, 23), (4, "", 0, 23),
            (1, "k60", 8, 8), (1, "小米 13", 8, 8), (1, "没有这个", 0, 0),
        ]
        for p, kw, rows, total in cases:
            with self.subTest(p=p, kw=kw):
                doc = self.page("a1f0c6e2-mi-fastboot", p, kw)
                self.assertEqual(doc["data"]["page"], {"total": total, "limit": 10})
                self.assertEqual(len(doc["data"]["item"]), rows)
        items = self.page("a1f0c6e2-mi-fastboot")["data"]["item"]
        self.assertEqual([it["status"] for it in items[:3]], [0, 1, 0], "free ROMs may be downloaded")
        self.assertEqual(items[1]["amount"], "免费")
        self.assertEqual(self.page("no-such")["status"], 404)


class PurchaseTest(Case):
    def test_quote_refuses_bad_tokens_and_tells_free_from_paid(self):
        token = self.token("10001")
        for tok, status in (("", 401), ("0" * 32, 401)):
            doc = self.envelope("POST", "/client/market/alipay.quote.php?romid=90000", form(token=tok))
            self.assertEqual(doc["status"], status)
        free = self.envelope("POST", "/client/market/alipay.quote.php?romid=90001", form(token=token))
        self.assertEqual(free["status"], 200)
        self.assertTrue(free["data"]["url"].startswith("https://"))
        paid = self.envelope("POST", "/client/market/alipay.quote.php?romid=90000", form(token=token))
        self.assertEqual(paid["status"], 204)
        self.assertEqual(paid["data"]["payAmount"], "29.90")
        self.assertIn("alipay", paid["data"]["tips"])
        self.assertEqual(self.envelope("POST", "/client/market/alipay.quote.php?romid=1", form(token=token))["status"],
                         404)
        self.token("10001")  # a newer sign-in of the same account
        self.assertEqual(
            self.envelope("POST", "/client/market/alipay.quote.php?romid=90000", form(token=token))["status"], 402)

    def test_an_order_becomes_paid_after_two_queries_and_the_rom_is_then_free_for_that_account(self):
        token = self.token("10001")
        order = self.envelope("POST", "/client/market/alipay.buy.php?romid=90003", form(token=token))
        self.assertEqual(order["status"], 200)
        no = order["data"]["outTradeNo"]
        self.assertTrue(base64.b64decode(order["data"]["qrcode"]).startswith(b"\x89PNG"))
        query = "/client/market/alipay.buy.php?action=queryorder&outTradeNo=" + urllib.parse.quote(no)
        self.assertEqual(self.envelope("POST", query, form(token=token))["status"], 201)
        paid = self.envelope("POST", query, form(token=token))
        self.assertEqual(paid["status"], 200)
        self.assertEqual(paid["data"]["urlkeys"], "m003")
        items = self.page("a1f0c6e2-mi-fastboot", token=token)["data"]["item"]
        self.assertEqual(items[3]["status"], 1)
        other = self.token("10002")
        self.assertEqual(self.page("a1f0c6e2-mi-fastboot", token=other)["data"]["item"][3]["status"], 0)
        self.assertEqual(self.envelope("POST", query, form(token=other))["status"], 404, "another account's order")

    def test_a_reset_forgets_the_orders_and_what_was_bought(self):
        token = self.token("10001")
        no = self.envelope("POST", "/client/market/alipay.buy.php?romid=90003", form(token=token))["data"]["outTradeNo"]
        query = "/client/market/alipay.buy.php?action=queryorder&outTradeNo=" + urllib.parse.quote(no)
        for _ in range(2):
            self.envelope("POST", query, form(token=token))
        self.assertEqual(self.page("a1f0c6e2-mi-fastboot", token=token)["data"]["item"][3]["status"], 1)
        self.assertEqual(self.s.control("reset")[0], 200)
        token = self.token("10001")
        self.assertEqual(self.page("a1f0c6e2-mi-fastboot", token=token)["data"]["item"][3]["status"], 0)
        self.assertEqual(self.envelope("POST", query, form(token=token))["status"], 404, "the order is gone")

    def test_the_paid_answer_of_the_extra_member_scenario_carries_a_fourth_member(self):
        self.assertEqual(self.s.control("scenario?name=market-paid-extra")[0], 200)
        try:
            token = self.token("10001")
            order = self.envelope("POST", "/client/market/alipay.buy.php?romid=90003", form(token=token))
            query = "/client/market/alipay.buy.php?action=queryorder&outTradeNo=" + order["data"]["outTradeNo"]
            status, headers, raw = self.s.request("POST", query, body=form(token=token))
            paid = json.loads(raw.decode("utf-8"))
            self.assertEqual(list(paid), ["status", "msg", "data", "trade_status"])
            self.assertEqual(paid["status"], 200)
            self.assertEqual(paid["data"]["urlkeys"], "m003")
        finally:
            self.s.control("scenario?name=default")


if __name__ == "__main__":
    unittest.main()
