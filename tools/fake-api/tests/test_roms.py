# The ROM search answers over real HTTP: the encrypted catalogue, a device's ROM list,
# the download links with the token check, and the ROM scenarios and variants.
import json
import unittest
import urllib.parse

from serverproc import KEY, ServerCase, form
from fakeapi import catalogue, cipher

ITEM_FIELDS = ["brands", "id", "device", "hardware", "software", "field1", "field2", "field3",
               "field4", "field5", "tips", "study"]


class Case(ServerCase):
    def catalogue(self):
        doc = self.envelope("GET", "/client/roms/init.php")
        self.assertEqual(doc["status"], 200)
        return doc, json.loads(self.decrypt(doc))

    def rom_list(self, brands, device, hardware=""):
        doc = self.envelope("POST", "/client/roms/list.php", form(brands=brands, device=device, hardware=hardware))
        return doc, (json.loads(self.decrypt(doc)) if doc["status"] == 200 else None)

    def link(self, romid, token):
        body = None if token is None else ("token=" + urllib.parse.quote(token, safe="")).encode("ascii")
        return self.envelope("POST", "/client/roms/url.php?romid=%s" % romid, body)


class Catalogue(Case):
    def test_encrypted_catalogue_matches_the_announced_sizes(self):
        doc, cat = self.catalogue()
        self.assertIn("3000", doc["msg"])
        self.assertEqual(list(cat)[:5], ["华为", "小米", "OPPO", "vivo", "Realme"])
        devices = sum(len(d) for d in cat.values())
        hardware = sum(len(h) for d in cat.values() for h in d.values())
        _, sizes = self.s.control("catalogue")
        self.assertEqual((devices, hardware, devices + hardware), (sizes["devices"], sizes["hardware"], sizes["rows"]))
        self.assertEqual(devices, 3000)
        for brand, devs in cat.items():
            for name, hw in devs.items():
                self.assertIsInstance(hw, list)
                self.assertTrue(all(isinstance(x, str) and x for x in hw), (brand, name))
        # The curated devices open the catalogue, in their order.
        self.assertEqual(list(cat["华为"])[:3], ["Mate 40 Pro", "Mate 40", "P40 Pro"])
        self.assertEqual(cat["华为"]["Mate 40 Pro"], ["NOH-AN00", "NOH-AN01", "NOH-AL00"])
        self.assertEqual(cat["华为"]["麦芒 10"], [])

    def test_catalogue_scenarios(self):
        for scenario, devices in [("roms-empty", 0), ("roms-small", 31), ("roms-large", 20000)]:
            with self.subTest(scenario):
                self.s.control("scenario?name=" + scenario)
                _, cat = self.catalogue()
                self.assertEqual(sum(len(d) for d in cat.values()), devices)
                self.assertEqual(self.s.control("catalogue")[1]["devices"], devices)
        self.s.control("scenario?name=roms-empty")
        self.assertEqual(self.decrypt(self.catalogue()[0]), "{}")

    def test_undecryptable_and_failing_answers(self):
        for variant, check in [
            ("wrong-key", lambda d: self.decrypt(d) is None and self.decrypt(d, "Wr0ng-Key-19-chars!").startswith("{")),
            ("empty-plain", lambda d: self.decrypt(d) == ""),
            ("garbage", lambda d: self.decrypt(d) is None),
            ("plain", lambda d: isinstance(d["data"], dict)),
            ("expired", lambda d: self.decrypt(d) is None),
            ("failing", lambda d: d["status"] == 500 and d["msg"]),
        ]:
            with self.subTest(variant):
                self.s.override("client/roms/init.php", [variant])
                self.assertTrue(check(self.envelope("GET", "/client/roms/init.php")))
        for scenario in ("roms-malformed", "roms-failing"):
            with self.subTest(scenario):
                self.s.control("scenario?name=" + scenario)
                status, _, raw = self.s.get("/client/roms/init.php")
                self.assertEqual(status, 200)
                if scenario == "roms-malformed":
                    self.assertTrue(raw.startswith(b"<html>"))
                else:
                    self.assertEqual(json.loads(raw)["status"], 500)


class RomList(Case):
    def test_a_device_hardware_list_with_its_columns_and_fields(self):
        doc, data = self.rom_list("小米", "小米 11", "M2011K2C")
        self.assertEqual(doc["status"], 200)
        self.assertEqual(list(data), ["columns", "item"])
        self.assertEqual(list(data["columns"]), ["software", "field1", "field2", "field3", "field4", "field5"])
        for col in data["columns"].values():
            self.assertEqual(sorted(col), ["name", "width"])
            self.assertIsInstance(col["width"], int)
        items = data["item"]
        self.assertEqual(len(items), 5)
        for it in items:
            self.assertEqual(list(it), ITEM_FIELDS)
            self.assertTrue(all(isinstance(v, str) for v in it.values()))
            self.assertEqual((it["brands"], it["device"], it["hardware"]), ("小米", "小米 11", "M2011K2C"))
        # Newest first as served; the natural order puts 9 before 10.
        soft = [it["software"] for it in items]
        self.assertEqual(soft[0], "V14.0.6.0.TKBCNXM")
        self.assertLess(soft.index("V12.5.10.0.RKBCNXM"), soft.index("V12.5.9.0.RKBCNXM"))
        self.assertTrue(any(it["tips"] for it in items) and any(not it["study"] for it in items))

    def test_whole_device_adds_the_hardware_column_and_filters_work(self):
        _, whole = self.rom_list("华为", "Mate 40 Pro")
        self.assertEqual(list(whole["columns"])[0], "hardware")
        hws = [it["hardware"] for it in whole["item"]]
        self.assertEqual(sorted(set(hws)), sorted(["NOH-AN00", "NOH-AN01", "NOH-AL00"]))
        _, one = self.rom_list("华为", "Mate 40 Pro", "NOH-AN01")
        self.assertEqual([it["id"] for it in one["item"]],
                         [it["id"] for it in whole["item"] if it["hardware"] == "NOH-AN01"])
        self.assertNotIn("hardware", one["columns"])
        # A device without hardware names lists its packages with an empty hardware.
        _, bare = self.rom_list("华为", "麦芒 10")
        self.assertTrue(bare["item"] and all(it["hardware"] == "" for it in bare["item"]))

    def test_names_travel_as_escaped_utf8(self):
        # Full-width space and a hardware name with a space: exact matches only.
        _, data = self.rom_list("华为", "畅享\u300020 SE", "PPA-AL20 全网通")
        self.assertTrue(data["item"])
        _, data = self.rom_list("华为", "畅享 20 SE", "PPA-AL20 全网通")
        self.assertEqual(data["item"], [])
        # GBK bytes escaped in place of UTF-8 match nothing (the request log keeps them).
        body = b"brands=" + urllib.parse.quote_from_bytes("华为".encode("gbk")).encode() + b"&device=P30&hardware="
        doc = self.envelope("POST", "/client/roms/list.php", body)
        self.assertEqual(json.loads(self.decrypt(doc))["item"], [])

    def test_refusals_and_variants(self):
        for body, status in [(b"", 400), (b"device=P30", 400), (form(brands="", device="P30"), 400),
                             (b"brand=%E5%8D%8E%E4%B8%BA&device=P30", 400)]:
            with self.subTest(body=body):
                doc = self.envelope("POST", "/client/roms/list.php", body)
                self.assertEqual((doc["status"], doc["data"]), (status, {}))
        _, data = self.rom_list("华为", "No Such Phone")
        self.assertEqual((data["item"], list(data["columns"])[0]), ([], "software"))
        self.s.override("client/roms/list.php", ["no-items", "wrong-key", "empty-plain"])
        self.assertEqual(self.rom_list("华为", "P30")[1]["item"], [])
        doc = self.envelope("POST", "/client/roms/list.php", form(brands="华为", device="P30", hardware=""))
        self.assertIsNone(self.decrypt(doc))
        doc = self.envelope("POST", "/client/roms/list.php", form(brands="华为", device="P30", hardware=""))
        self.assertEqual(self.decrypt(doc), "")

    def test_every_listed_id_resolves_to_its_row(self):
        _, cat = self.catalogue()
        names = [(b, d) for b in cat for d in list(cat[b])[::150]]
        for brand, device in names:
            _, data = self.rom_list(brand, device)
            self.assertTrue(data["item"], (brand, device))
            ids = [it["id"] for it in data["item"]]
            self.assertEqual(len(ids), len(set(ids)))
        token = self.sign_in()["token"]
        free = [it for it in data["item"] if it["field5"] == "免费"]
        doc = self.link(free[0]["id"], token)
        self.assertEqual(doc["status"], 200)


class Links(Case):
    def free_and_paid(self):
        _, data = self.rom_list("小米", "小米 11", "M2011K2C")
        free = next(it["id"] for it in data["item"] if it["field5"] == "免费")
        paid = next(it["id"] for it in data["item"] if it["field5"] != "免费")
        return free, paid

    def test_a_signed_in_user_gets_link_code_and_password(self):
        free, paid = self.free_and_paid()
        token = self.sign_in()["token"]
        doc = self.link(free, token)
        self.assertEqual(doc["status"], 200)
        self.assertEqual(list(doc["data"]), ["url", "urlkeys", "unzip"])
        self.assertTrue(doc["data"]["url"].startswith("https://"))
        self.assertEqual(self.link(free, token)["data"], doc["data"])  # stable per id
        for romid, status in [(paid, 403), ("999999999", 404), ("12ab", 400), ("", 400)]:
            with self.subTest(romid=romid):
                d = self.link(romid, token)
                self.assertEqual((d["status"], d["data"]), (status, {}))
                self.assertTrue(d["msg"])
        log = self.s.log("client/roms/url.php")
        self.assertEqual(log[0]["target"], "/client/roms/url.php?romid=%s" % free)
        self.assertEqual(log[0]["body_len"], len("token=" + urllib.parse.quote(token, safe="")))

    def test_token_rules(self):
        free, _ = self.free_and_paid()
        first = self.sign_in()["token"]
        second = self.sign_in()["token"]  # the same account signs in again elsewhere
        other = self.sign_in(uin="20002")["token"]
        for token, status in [(None, 401), ("", 401), ("f" * 32, 401), (first, 402), (second, 200), (other, 200)]:
            with self.subTest(token=token):
                self.assertEqual(self.link(free, token)["status"], status)
        self.assertEqual(self.s.control("tokens/expire?token=" + urllib.parse.quote(other, safe=""))[1]["expired"], 1)
        d = self.link(free, other)
        self.assertEqual((d["status"], d["msg"]), (401, "登录已过期，请重新登录！"))
        self.assertEqual(self.link(free, second)["status"], 200)
        # The scenario's ttl applies to tokens already handed out, by the server clock.
        self.s.control("scenario?name=token-expired")
        self.assertEqual(self.link(free, second)["status"], 401)
        self.s.control("scenario?name=default")
        self.assertEqual(self.link(free, second)["status"], 200)
        self.s.control("clock?offset=86400")
        self.assertEqual(self.link(free, second)["status"], 401)

    def test_variants_and_scenarios(self):
        free, _ = self.free_and_paid()
        token = self.sign_in()["token"]
        self.s.override("client/roms/url.php", ["no-codes", "unauthorized", "kicked", "four-members", "limit"])
        d = self.link(free, token)
        self.assertEqual((d["status"], d["data"]["urlkeys"], d["data"]["unzip"]), (200, "", ""))
        self.assertEqual(self.link(free, token)["status"], 401)
        self.assertEqual(self.link(free, token)["status"], 402)
        status, _, raw = self.s.request("POST", "/client/roms/url.php?romid=" + free, body=b"token=" + urllib.parse.quote(token, safe="").encode())
        self.assertEqual(len(json.loads(raw)), 4)
        self.assertEqual(self.link(free, token)["status"], 429)
        self.s.control("scenario?name=roms-malformed")
        self.assertTrue(self.s.request("POST", "/client/roms/url.php?romid=1", body=b"token=x")[2].startswith(b"<html>"))
        self.s.control("scenario?name=roms-failing")
        self.assertEqual(self.link(free, token)["status"], 503)


class Hostile(Case):
    def test_hostile_catalogue_columns_and_links(self):
        self.s.control("scenario?name=roms-hostile")
        _, cat = self.catalogue()
        self.assertIn("P30' OR '1'='1", cat["华为"])
        self.assertIn("Mate%40_Pro", cat["华为"])
        self.assertIn("\u3000", cat["小米"])  # a name of one full-width space
        self.assertEqual(cat["小米"]["Redmi {binding field=id}"], ["${BASE}", "%s%n%x"])  # sent literally
        _, data = self.rom_list("华为", "Mate%40_Pro", "100%_OK")
        keys = list(data["columns"])
        self.assertTrue(any("<" in k for k in keys) and any('"' in k for k in keys))
        studies = {it["study"] for it in data["item"]}
        self.assertIn("file:///C:/Windows/System32/cmd.exe", studies)
        token = self.sign_in()["token"]
        free = next(it["id"] for it in data["item"] if it["field5"] == "免费")
        self.assertEqual(self.link(free, token)["data"]["url"], "file:///C:/Windows/System32/cmd.exe")
        self.s.override("client/roms/url.php", ["hostile-unc", "hostile-header"])
        self.assertTrue(self.link(free, token)["data"]["url"].startswith("\\\\"))
        self.assertIn("\r\n", self.link(free, token)["data"]["url"])


class Generator(unittest.TestCase):
    def test_same_seed_same_catalogue_and_ids_resolve(self):
        a = catalogue.build(5, 400, name="a")
        b = catalogue.build(5, 400, name="b")
        self.assertEqual(a.plaintext(), b.plaintext())
        self.assertNotEqual(a.plaintext(), catalogue.build(6, 400).plaintext())
        self.assertEqual(a.counts()["devices"], 400)
        for idx in range(0, 400, 37):
            for it in a.device_roms(idx):
                self.assertEqual(a.rom(it["id"]), it)
        self.assertIsNone(a.rom(str(catalogue.ROM_ID_BASE + 400 * catalogue.ROMS_PER_DEVICE)))

    def test_realistic_mix(self):
        import re
        cat = catalogue.build(11008, 3000)
        names = [d for _, d, _ in cat.devices]
        hw = [len(h) for _, _, h in cat.devices]
        self.assertTrue(any(re.search(r"[\u4e00-\u9fff]", n) for n in names))
        self.assertTrue(any(re.fullmatch(r"[ -~]+", n) for n in names))
        self.assertTrue(any("\u3000" in n for n in names))
        self.assertEqual((min(hw), max(hw)), (0, 4))
        for brand, share in catalogue.BRANDS:
            self.assertAlmostEqual(cat.counts()["brands"][brand]["devices"] / 3000, share / 100, delta=0.01)
        # Somewhere the natural order differs from the plain text order.
        def natural(s):
            return [int(t) if t.isdigit() else t.lower() for t in re.split(r"(\d+)", s)]
        differs = 0
        for idx in range(0, 3000, 50):
            soft = [it["software"] for it in cat.device_roms(idx)]
            differs += sorted(soft) != sorted(soft, key=natural)
        self.assertGreater(differs, 3)

    def test_command_line_writes_plain_and_encrypted(self):
        import os
        import subprocess
        import sys
        import tempfile
        from serverproc import ROOT
        with tempfile.TemporaryDirectory() as d:
            plain, env = os.path.join(d, "p.json"), os.path.join(d, "e.json")
            for extra, out in [(["--name", "small"], plain), (["--devices", "500", "--seed", "3", "--envelope", "--key", KEY], env)]:
                p = subprocess.run([sys.executable, os.path.join(ROOT, "gen_catalogue.py"), *extra, "--out", out],
                                   capture_output=True, timeout=30)
                self.assertEqual(p.returncode, 0, p.stderr)
            with open(plain, encoding="utf-8") as f:
                self.assertEqual(sum(len(v) for v in json.load(f).values()), 31)
            with open(env, encoding="utf-8") as f:
                doc = json.load(f)
            self.assertEqual(list(doc), ["status", "msg", "data"])
            data = json.loads(cipher.decrypt(doc["data"], KEY).decode("utf-8"))
            self.assertEqual(sum(len(v) for v in data.values()), 500)
            self.assertEqual(json.dumps(data, ensure_ascii=False, separators=(",", ":")),
                             catalogue.build(3, 500).plaintext())


if __name__ == "__main__":
    unittest.main()
