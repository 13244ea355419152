# The tools file browser over real HTTP: folder pages, searches, folder paths and
# tool links with the token check.
import time
import unittest
import urllib.parse

from serverproc import ServerCase


class Tools(ServerCase):
    def answer(self, target, body=b""):
        return self.envelope("POST", target, body)

    def listing(self, pid, kw="", page=1):
        body = ("pid=%d&kw=%s" % (pid, urllib.parse.quote(kw, safe=""))).encode("ascii")
        return self.answer("/client/tools/list.php?p=%d" % page, body)

    def test_folder_pages_and_search(self):
        first = self.listing(1)["data"]
        self.assertEqual(first["page"], {"total": 34, "limit": 20})
        self.assertEqual([i["type"] for i in first["item"][:4]], ["folder"] * 4)
        second = self.listing(1, page=2)["data"]
        self.assertEqual(len(second["item"]), 14)
        ids = [i["id"] for i in first["item"] + second["item"]]
        self.assertEqual(len(ids), len(set(ids)), "every entry once")
        found = self.listing(1, "驱动 ")["data"]["item"]
        self.assertTrue(found and all("驱动" in i["title"] for i in found))
        self.assertIn("驱动程序", [i["title"] for i in found if i["type"] == "folder"])
        self.assertEqual(self.listing(999)["status"], 404)

    def test_a_loaded_service_answers_the_same_pages_later(self):
        quick = self.listing(1, "v", page=3)
        self.assertEqual(quick["data"]["page"], {"total": 102, "limit": 20}, "every file below the root")
        self.assertEqual(self.s.control("scenario?name=lists-slow")[0], 200)
        t0 = time.time()
        self.assertEqual(self.listing(1, "v", page=3), quick)
        self.assertGreaterEqual(time.time() - t0, 1.4)

    def test_path_and_links(self):
        folder = [i for i in self.listing(1)["data"]["item"] if i["type"] == "folder"][0]
        sub = [i for i in self.listing(folder["id"])["data"]["item"] if i["type"] == "folder"][0]
        path = self.answer("/client/tools/path.php?id=%d" % sub["id"])["data"]
        self.assertEqual([p["id"] for p in path], [folder["id"], sub["id"]])
        files = [i for i in self.listing(1)["data"]["item"] if i["type"] != "folder"]
        self.assertEqual(self.answer("/client/tools/url.php?id=%d" % files[0]["id"], b"token=")["status"], 401)
        _, login = self.s.control("login?uin=7")
        token = login["token"]
        for f in files[:6]:
            data = self.answer("/client/tools/url.php?id=%d" % f["id"], ("token=" + urllib.parse.quote(token, safe="")).encode())["data"]
            self.assertEqual(data["url"], "https://pan.example.com/tools/%d" % f["id"])
            self.assertEqual(bool(data["urlkeys"]), f["id"] % 3 == 0)
            self.assertEqual(bool(data["unzip"]), f["id"] % 4 == 0)
        self.assertEqual(self.answer("/client/tools/url.php?id=%d" % folder["id"],
                                     ("token=" + urllib.parse.quote(token, safe="")).encode())["status"], 404)


if __name__ == "__main__":
    unittest.main()
