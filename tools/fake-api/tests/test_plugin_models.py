# The device-tool lookups over real HTTP: vivo, OPPO/Realme and Huawei model codes by
# keyword (token required, "data" encrypted), the Xiaomi model lookup (encrypted object)
# and the IMEI lookup (plain object, Luhn-checked), with their refusal variants.
import json
import unittest

from serverproc import ServerCase, form
from fakeapi import plugin_models


class Case(ServerCase):
    def post(self, path, body):
        return self.envelope("POST", "/client/plugin/" + path, body)

    def rows(self, doc):
        return json.loads(self.decrypt(doc))


class ModelLookups(Case):
    def test_keyword_matches_across_fields_case_and_spaces(self):
        token = self.token()
        cases = [
            ("chat.vivo.php", "v2324a", ["vivo X100 Pro"]),
            ("chat.vivo.php", "天玑9300", ["vivo X100 Pro", "vivo X100"]),
            ("chat.vivo.php", "iqoo neo 9", ["iQOO Neo9"]),
            ("chat.oppo.php", "RMX", ["Realme GT5 Pro", "Realme 真我12 Pro+", "Realme Q3s"]),
            ("chat.oppo.php", "23926", ["OPPO Find X7"]),
            ("chat.huawei.php", "PBI:H0KL", ["HUAWEI Mate 60 Pro"]),
            ("chat.huawei.php", "no such phone", []),
        ]
        for path, kw, devices in cases:
            with self.subTest(path=path, kw=kw):
                doc = self.post(path, form(token=token, kw=kw))
                self.assertEqual(doc["status"], 200)
                self.assertEqual([r["device"] for r in self.rows(doc)], devices)

    def test_rows_carry_the_vendor_columns(self):
        token = self.token()
        for path, members in (("chat.vivo.php", ["device", "cpu", "hardware"]),
                              ("chat.oppo.php", ["device", "cpu", "hardware", "bios"]),
                              ("chat.huawei.php", ["device", "hardware", "pbi", "cpu"])):
            with self.subTest(path=path):
                rows = self.rows(self.post(path, form(token=token, kw="a")))
                self.assertTrue(rows)
                self.assertTrue(all(list(r) == members for r in rows))

    def test_token_is_checked(self):
        token = self.token()
        for body, status in ((form(kw="x"), 401), (form(token="deadbeef", kw="x"), 401), (form(token=token), 400)):
            with self.subTest(body=body):
                doc = self.post("chat.vivo.php", body)
                self.assertEqual(doc["status"], status)
                self.assertTrue(doc["msg"])
        self.s.control("login")  # a newer sign-in of the same account replaces the first
        self.assertEqual(self.post("chat.oppo.php", form(token=token, kw="x"))["status"], 402)


class XiaomiLookups(Case):
    def test_model_code_without_token(self):
        for kw, name in (("mae136", "小米 MIX 2S"), ("2013023", "红米 1S 移动版"), ("nope", None)):
            with self.subTest(kw=kw):
                doc = self.post("chat.xiaomi.php", form(token="", kw=kw))
                self.assertEqual(doc["status"], 200)
                data = self.rows(doc)
                self.assertEqual(data.get("机型"), name)

    def test_imei_checks(self):
        cases = [
            ("867542031234563", 200),
            ("867542031234564", 400),   # wrong check digit
            ("86754203123456", 400),    # 14 digits
            ("12345678901234a", 400),
            ("490154203237518", 404),   # valid, unknown
        ]
        for imei, status in cases:
            with self.subTest(imei=imei):
                doc = self.post("chat.mi.imei.php", form(token="", imei=imei))
                self.assertEqual(doc["status"], status)
                if status == 200:
                    self.assertIsInstance(doc["data"], dict)
                    self.assertEqual(doc["data"]["颜色"], "岩石青")

    def test_a_sent_token_is_checked(self):
        doc = self.post("chat.mi.imei.php", form(token="forged", imei="867542031234563"))
        self.assertEqual(doc["status"], 401)

    def test_luhn(self):
        self.assertTrue(plugin_models.imei_valid("490154203237518"))
        self.assertFalse(plugin_models.imei_valid("490154203237519"))
        self.assertFalse(plugin_models.imei_valid("４90154203237518"))


if __name__ == "__main__":
    unittest.main()
