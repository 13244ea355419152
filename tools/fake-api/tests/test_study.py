# The study answers over real HTTP: the encrypted hot questions and classes, the courses
# of a class or of a keyword (GBK bytes, percent-escaped or raw), and course links with
# the members' token check.
import base64
import unittest
import urllib.parse

from serverproc import ServerCase


class Case(ServerCase):
    def courses(self, cls="", kw=b""):
        target = "/client/study/list.php?class=" + urllib.parse.quote(cls, safe="")
        return self.data(self.envelope("POST", target, b"kw=" + kw))

    def link(self, cid, token=""):
        return self.envelope("POST", "/client/study/url.php?id=%s" % cid, ("token=" + urllib.parse.quote(token, safe="")).encode("ascii"))


class Init(Case):
    def test_hot_questions_and_classes(self):
        data = self.data(self.envelope("GET", "/client/study/init.php"))
        self.assertEqual(list(data), ["hotask", "class"])
        self.assertEqual(len(data["hotask"]), 16)
        self.assertEqual(data["class"][0], "刷机入门")
        self.assertIn("工具&驱动", data["class"])
        for q in data["hotask"]:
            self.assertEqual(list(q), ["id", "title", "color"])
            self.assertIsInstance(q["color"], int)
        self.assertIn(-1, [q["color"] for q in data["hotask"]])

    def test_variants(self):
        for variant, count in [("hot13", 13), ("hot14", 14)]:
            with self.subTest(variant):
                self.s.override("client/study/init.php", [variant])
                self.assertEqual(len(self.data(self.envelope("GET", "/client/study/init.php"))["hotask"]), count)
        self.s.override("client/study/init.php", ["no-classes"])
        self.assertEqual(self.data(self.envelope("GET", "/client/study/init.php"))["class"], [])


class Lists(Case):
    def test_class_lists_and_blocks(self):
        for cls, count in [("刷机入门", 25), ("卡刷教程", 7), ("解锁与ROOT", 0), ("工具&驱动", 4), ("没有这个", 0)]:
            with self.subTest(cls):
                items = self.courses(cls)
                self.assertEqual(len(items), count)
                for c in items:
                    self.assertEqual(c["class"], cls)
                    self.assertEqual(list(c), ["id", "class", "title", "time", "color"])

    def test_keyword_is_a_form_value_of_gbk_bytes(self):
        def kw(text):
            return urllib.parse.quote(text.encode("gbk"), safe="").encode("ascii")

        def read():
            entry = self.s.log("client/study/list.php")[-1]["read"]
            return base64.b64decode(entry["kw_b64"]), entry["fields"]

        for keyword in ("刷机&救砖", "S10+", "a=b %41+", "100%", "救砖"):
            with self.subTest(keyword):
                hits = self.courses(kw=kw(keyword))
                self.assertEqual(read(), (keyword.encode("gbk"), ["kw"]))
                self.assertTrue(all(keyword.lower() in (c["title"] + c["class"]).lower() for c in hits))
                if keyword in ("刷机&救砖", "S10+", "救砖"):
                    self.assertTrue(hits)
        # Raw GBK bytes read as the escaped ones do, and so do raw ASCII bytes with a blank.
        self.assertEqual(self.courses(kw="救砖".encode("gbk")), self.courses(kw=kw("救砖")))
        self.assertEqual(read()[0], "救砖".encode("gbk"))
        hits = self.courses(kw=b"Realme 9008")
        self.assertEqual(read(), (b"Realme 9008", ["kw"]))
        self.assertTrue(hits)
        self.assertEqual(hits, self.courses(kw=kw("Realme 9008")))
        self.assertEqual(self.courses(kw="小米 9008".encode("gbk")), self.courses(kw=b"%D0%A1%C3%D7 9008"))
        self.assertEqual(read()[0], "小米 9008".encode("gbk"))
        # Unescaped, "&" ends the value (and starts another field), "+" reads as a blank and
        # "%41" as "A".
        self.assertNotEqual(self.courses(kw="刷机&救砖".encode("gbk")), self.courses(kw=kw("刷机&救砖")))
        self.courses(kw="刷机&救砖".encode("gbk"))
        self.assertEqual(read(), ("刷机".encode("gbk"), ["kw", "救砖".encode("gbk").decode("latin-1")]))
        self.assertEqual(self.courses(kw=b"S10+"), [])
        self.courses(kw=b"a=b %41+")
        self.assertEqual(read()[0], b"a=b A ")
        # UTF-8 bytes are no GBK text of the keyword: they match nothing.
        self.assertEqual(self.courses(kw=urllib.parse.quote("救砖", safe="").encode("ascii")), [])
        self.assertEqual(self.courses(kw=kw("qqzzxxyy")), [])


class Links(Case):
    def test_free_and_members_courses(self):
        doc = self.link(5001)
        self.assertEqual(doc["status"], 200)
        self.assertEqual(doc["data"]["url"], "https://study.example.com/course/5001.html")
        self.assertEqual(self.link(5005)["status"], 401)
        token = self.s.control("login?uin=10001")[1]["token"]
        ok = self.link(5005, token)
        self.assertEqual((ok["status"], ok["data"]["url"]), (200, "https://study.example.com/course/5005.html"))
        for cid, status in [("abc", 400), (99999, 404)]:
            with self.subTest(cid):
                self.assertEqual(self.link(cid)["status"], status)


if __name__ == "__main__":
    unittest.main()
