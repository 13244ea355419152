# The device-info matching answer over real HTTP: the encrypted command log is
# read back, the device's members come encrypted in the fixture's order, and bad
# forms, bad uploads and unknown devices get their own statuses.
import json
import unittest
import urllib.parse

from serverproc import KEY, ServerCase
from fakeapi import cipher

PATH = "client/plugin/chat.code.php"
LOG = [
    {"fastboot": "fastboot devices", "results": "7c3f9a2e\tfastboot\r\n", "match": "7c3f9a2e", "nExit": 0},
    {"fastboot": "fastboot oem device-name", "results": "(bootloader) PD2034F_EX_A_6.70.5\r\n",
     "match": "PD2034F_EX_A_6.70.5", "nExit": 0},
]


def upload(log, key=KEY, expiry=30):
    # As the client sends it: GBK JSON, encrypted, the cipher text put in as it is.
    return cipher.encrypt(json.dumps(log, ensure_ascii=False).encode("gbk"), key, expiry=expiry)


def body(brand, hardware, matching):
    return ("brands=%s&hardware=%s&matching=%s" % (
        urllib.parse.quote(brand, safe=""), urllib.parse.quote(hardware, safe=""), matching)).encode("ascii")


class Case(ServerCase):
    def post(self, raw):
        status, _, answer = self.s.request("POST", PATH, body=raw)
        self.assertEqual(status, 200)
        return json.loads(answer.decode("utf-8"))

    def test_matched_devices_answer_their_members_in_order(self):
        cases = [
            ("VIVO", "PD2034F_EX", ["设备型号", "上市时间", "机型代码"], "vivo X60"),
            ("华为", "ELS-AN00", ["设备型号", "上市时间"], "HUAWEI P40 Pro"),
            ("小米", "cepheus", ["设备型号", "处理器"], "小米9"),
        ]
        for brand, hardware, names, model in cases:
            with self.subTest(brand=brand):
                doc = self.post(body(brand, hardware, upload(LOG)))
                self.assertEqual(doc["status"], 200)
                plain = cipher.decrypt(doc["data"], KEY)
                members = json.loads(plain.decode("utf-8"))
                self.assertEqual(list(members), names)
                self.assertEqual(members["设备型号"], model)

    def test_refusals(self):
        good = upload(LOG)
        cases = [
            ("no hardware", b"brands=VIVO&matching=" + good.encode("ascii"), 400),
            ("no upload", body("VIVO", "PD2034F_EX", ""), 400),
            ("wrong key", body("VIVO", "PD2034F_EX", upload(LOG, key="another key")), 400),
            ("expired", body("VIVO", "PD2034F_EX", upload(LOG, expiry=-100)), 400),
            ("not a log", body("VIVO", "PD2034F_EX", upload({"a": 1})), 400),
            ("record without exit", body("VIVO", "PD2034F_EX", upload([{"adb": "adb devices", "results": "",
                                                                        "match": ""}])), 400),
            ("unknown device", body("VIVO", "PD9999", good), 201),
            ("brand of another device", body("小米", "PD2034F_EX", good), 201),
        ]
        for name, raw, status in cases:
            with self.subTest(name):
                doc = self.post(raw)
                self.assertEqual(doc["status"], status)
                self.assertEqual(doc["data"], "")

    def test_upload_in_gbk_with_escapes_reads_back(self):
        log = [{"adb": "adb getdevice", "results": "小米\u0001\r\n", "match": "小米", "nExit": 0}]
        from fakeapi import devinfo
        self.assertEqual(devinfo.read_upload(upload(log), KEY), log)
        self.assertIsNone(devinfo.read_upload("x", KEY))


if __name__ == "__main__":
    unittest.main()
