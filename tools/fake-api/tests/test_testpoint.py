# The test-point answers over real HTTP: the encrypted device list and the Base64
# pictures, both behind the token check, and the variants the client's failure paths use.
import base64
import json
import os
import unittest
import urllib.parse

from serverproc import KEY, ServerCase
from fakeapi import cipher

LIST = "/client/plugin/chat.testpoint.php?type=getlist"
DATA = "/client/plugin/chat.testpoint.php?type=getdata&id="
PICTURES = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "fixtures", "testpoint",
                        "pictures")


class Case(ServerCase):
    def setUp(self):
        super().setUp()
        self.user_token = self.token("10001")

    def post(self, target, token=None):
        form = ("token=" + urllib.parse.quote(self.user_token if token is None else token, safe="")).encode("ascii")
        status, _, raw = self.s.request("POST", target, body=form)
        self.assertEqual(status, 200)
        return json.loads(raw.decode("utf-8"))

    def test_list_decrypts_to_categories_of_device_records_without_server_fields(self):
        doc = self.post(LIST)
        self.assertEqual(list(doc), ["status", "msg", "data"])
        self.assertEqual(doc["status"], 200)
        plain = json.loads(cipher.decrypt(doc["data"], KEY).decode("utf-8"))
        self.assertEqual(list(plain), ["华为", "小米", "OPPO", "vivo"])
        for records in plain.values():
            for r in records:
                self.assertEqual(sorted(r), ["device", "id", "time"])
        # The names that cross digit counts, as the client must order them.
        self.assertIn("nova 10", [r["device"] for r in plain["华为"]])
        self.assertIn("Redmi 9A", [r["device"] for r in plain["小米"]])

    def test_token_refusals_of_both_requests(self):
        cases = [("", 401, "请先登录您的账号！"), ("never-issued", 401, "登录信息无效，请重新登录！")]
        for target in (LIST, DATA + "1101"):
            for token, status, msg in cases:
                with self.subTest(target=target, token=token):
                    doc = self.post(target, token)
                    self.assertEqual((doc["status"], doc["msg"], doc["data"]), (status, msg, {}))

    def test_picture_is_the_base64_of_the_served_file(self):
        for pid, name in (("1101", "board-mate40.png"), ("1201", "board-mi11.jpg")):
            with self.subTest(pid=pid):
                doc = self.post(DATA + pid)
                self.assertEqual(doc["status"], 200)
                with open(os.path.join(PICTURES, name), "rb") as f:
                    self.assertEqual(base64.b64decode(doc["data"]), f.read())

    def test_unknown_and_hostile_ids(self):
        self.assertEqual(self.post(DATA + "999999")["status"], 404)
        # Hostile ids of the hostile list resolve too, percent-escaped as the client sends them.
        doc = self.post(DATA + urllib.parse.quote("../../../../evil", safe=""))
        self.assertEqual(doc["status"], 200)
        self.assertTrue(base64.b64decode(doc["data"]).startswith(b"\x89PNG"))

    def test_picture_variants(self):
        cases = {
            "broken": lambda d: self.assertRaises(Exception, base64.b64decode, d, validate=True),
            "not-image": lambda d: self.assertEqual(base64.b64decode(d), b"This is not a picture.\n"),
            "empty": lambda d: self.assertEqual(d, ""),
        }
        for variant, check in cases.items():
            with self.subTest(variant=variant):
                self.s.override(DATA.lstrip("/") + "1101", [variant])
                doc = self.post(DATA + "1101")
                self.assertEqual(doc["status"], 200)
                check(doc["data"])

    def test_hostile_scenario_and_list_variants(self):
        self.s.control("scenario?name=testpoint-hostile")
        plain = json.loads(cipher.decrypt(self.post(LIST)["data"], KEY).decode("utf-8"))
        ids = [r["id"] for records in plain.values() for r in records]
        self.assertIn("../../../../evil", ids)
        self.assertIn("CON", ids)
        self.s.control("scenario?name=default")
        self.s.override(LIST.lstrip("/"), ["four-members", "wrong-key", "empty-list"])
        four = self.post(LIST)
        self.assertEqual(list(four), ["status", "msg", "data", "time"])
        self.assertIsNone(cipher.decrypt(self.post(LIST)["data"], KEY))  # another key: no plaintext
        self.assertEqual(json.loads(cipher.decrypt(self.post(LIST)["data"], KEY).decode("utf-8")), {})

    def test_many_scenario_lists_200_devices_each_with_a_picture_of_its_own(self):
        self.s.control("scenario?name=testpoint-many")
        plain = json.loads(cipher.decrypt(self.post(LIST)["data"], KEY).decode("utf-8"))
        ids = [r["id"] for records in plain.values() for r in records]
        self.assertEqual((len(plain), len(ids), len(set(ids))), (10, 200, 200))
        seen = set()
        for pid in (ids[0], ids[1], ids[-1]):
            with self.subTest(pid=pid):
                doc = self.post(DATA + pid)
                self.assertEqual(doc["status"], 200)
                png = base64.b64decode(doc["data"])
                self.assertTrue(png.startswith(b"\x89PNG\r\n\x1a\n"))
                self.assertEqual(self.post(DATA + pid)["data"], doc["data"], "the same device, the same picture")
                seen.add(png)
        self.assertEqual(len(seen), 3)
        # Ids that no catalogue holds still have none.
        for pid in ("100000", "99999", "x130007", "510001", "100501"):
            with self.subTest(pid=pid):
                self.assertEqual(self.post(DATA + pid)["status"], 404)


if __name__ == "__main__":
    unittest.main()
