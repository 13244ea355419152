# The response cipher against the client's rules: layout of the cipher text, round trips,
# expiry, and refusal of tampered, truncated and wrongly keyed texts.
import base64
import hashlib
import random
import string
import unittest

import serverproc  # noqa: F401  (puts the server's folder on the path)
from fakeapi import cipher


def md5(b):
    return hashlib.md5(b).hexdigest().encode("ascii")


def unescape_b64(body):
    body = body.replace("[a]", "+").replace("[b]", "&").replace("[c]", "/")
    return base64.b64decode(body + "=" * (-len(body) % 4))


class Rc4(unittest.TestCase):
    def test_published_vectors(self):
        for key, plain, hexout in [
            (b"Key", b"Plaintext", "bbf316e8d940af0ad3"),
            (b"Wiki", b"pedia", "1021bf0420"),
            (b"Secret", b"Attack at dawn", "45a01f645fc35b383552544b9bf5"),
        ]:
            self.assertEqual(cipher._rc4(key, plain).hex(), hexout)


class Layout(unittest.TestCase):
    KEY = "Tv7#kQ2m-Zp9!xR4w@L"

    def stream(self, text, keyc):
        # Key schedule written out from the rules: k = md5(key), keya/keyb from its halves.
        k = md5(self.KEY.encode())
        keya, keyb = md5(k[:16]), md5(k[16:])
        cryptkey = keya + md5(keya + keyc)
        self.assertEqual(len(cryptkey), 64)
        return cipher._rc4(cryptkey, unescape_b64(text[4:])), keyb

    def test_pieces_of_the_plaintext(self):
        msg = '{"a":"刷机","b":[1,2,3]}'.encode("utf-8")
        for expiry, stamp in [(0, b"0000000000"), (30, b"1700000030"), (5, b"1700000005")]:
            text = cipher.encrypt(msg, self.KEY, expiry=expiry, now=1700000000, keyc=b"9f0c")
            self.assertTrue(text.startswith("9f0c"))
            out, keyb = self.stream(text, b"9f0c")
            self.assertEqual(out[:10], stamp)
            self.assertEqual(out[10:26], md5(msg + keyb)[:16])
            self.assertEqual(out[26:], msg)

    def test_keyc_follows_the_clock(self):
        a = cipher.time_keyc(1_700_000_000_000_000_000)
        b = cipher.time_keyc(1_700_000_000_000_000_100)  # one FILETIME tick later
        self.assertNotEqual(a, b)
        for k in (a, b, cipher.time_keyc()):
            self.assertEqual(len(k), 4)
            self.assertTrue(set(k.decode()) <= set("0123456789abcdef"))

    def test_two_moments_give_two_texts(self):
        t1 = cipher.encrypt(b"same", self.KEY, keyc=cipher.time_keyc(1_700_000_000_000_000_000))
        t2 = cipher.encrypt(b"same", self.KEY, keyc=cipher.time_keyc(1_700_000_001_000_000_000))
        self.assertNotEqual(t1, t2)
        self.assertEqual(cipher.decrypt(t1, self.KEY), b"same")
        self.assertEqual(cipher.decrypt(t2, self.KEY), b"same")


class RoundTrips(unittest.TestCase):
    def test_random_keys_and_texts(self):
        rng = random.Random(20261215)
        printable = [chr(c) for c in range(0x20, 0x7F)]
        cjk = "刷机线刷包设备信息测试点下载链接提示"
        escapes = set()
        for n in range(300):
            key = "".join(rng.choice(printable) for _ in range(19))
            length = rng.choice([0, 1, 2, 3, 15, 16, 17, 64, 255, 1000])
            if n % 2:
                text = "".join(rng.choice(string.printable) for _ in range(length))
            else:
                text = "".join(rng.choice(cjk + "ab {}\"") for _ in range(length))
            msg = text.encode("utf-8")
            enc = cipher.encrypt(msg, key, expiry=rng.choice([0, 30, 3600]))
            for bad in "+&/=":
                self.assertNotIn(bad, enc)
            self.assertTrue(all(0x21 <= ord(c) < 0x7F for c in enc), enc)
            escapes.update(e for e in ("[a]", "[c]") if e in enc)
            self.assertEqual(cipher.decrypt(enc, key), msg, (key, text))
        self.assertEqual(escapes, {"[a]", "[c]"}, "the sample never exercised both escapes")

    def test_gbk_bytes_survive_as_bytes(self):
        # What the client encrypts is GBK; the server hands back the same bytes.
        msg = "设备型号：PCLM10".encode("gbk")
        self.assertEqual(cipher.decrypt(cipher.encrypt(msg, "k" * 19, expiry=30), "k" * 19), msg)


class Refusals(unittest.TestCase):
    KEY = "Tv7#kQ2m-Zp9!xR4w@L"
    MSG = b'{"list":[{"id":1,"name":"abc"}],"page":{"total":3}}'

    def test_expiry_accepted_before_and_refused_at_the_second(self):
        now = 1800000000
        enc = cipher.encrypt(self.MSG, self.KEY, expiry=30, now=now)
        for t, ok in [(now, True), (now + 29, True), (now + 30, False), (now + 31, False)]:
            self.assertEqual(cipher.decrypt(enc, self.KEY, now=t) is not None, ok, t)
        never = cipher.encrypt(self.MSG, self.KEY, expiry=0, now=now)
        self.assertEqual(cipher.decrypt(never, self.KEY, now=now + 10**9), self.MSG)

    def test_tampered_check_value_or_message(self):
        enc = cipher.encrypt(self.MSG, self.KEY, keyc=b"abcd")
        body = enc[4:].replace("[a]", "+").replace("[c]", "/")
        # Base64 characters 15 onward carry plaintext bytes 11 onward (check value and
        # message); the last character is left alone since its low bits are padding.
        for i in range(15, len(body) - 1):
            c = "B" if body[i] != "B" else "C"
            forged = "abcd" + body[:i] + c + body[i + 1:]
            self.assertIsNone(cipher.decrypt(forged, self.KEY), i)

    def test_wrong_key_truncation_and_bad_base64(self):
        enc = cipher.encrypt(self.MSG, self.KEY)
        self.assertIsNone(cipher.decrypt(enc, self.KEY[:-1] + "X"))
        for cut in [0, 3, 4, 5, 20, len(enc) - 4, len(enc) - 1]:
            self.assertIsNone(cipher.decrypt(enc[:cut], self.KEY), cut)
        self.assertIsNone(cipher.decrypt(enc[:4] + "!!!!" + enc[8:], self.KEY))
        self.assertIsNone(cipher.decrypt("", self.KEY))

    def test_escapes_are_restored_first(self):
        for n in range(200):
            enc = cipher.encrypt(b"x" * n, self.KEY)
            if "[a]" in enc or "[c]" in enc:
                break
        plain = enc.replace("[a]", "+").replace("[c]", "/")
        self.assertEqual(cipher.decrypt(plain, self.KEY), b"x" * n)
        self.assertEqual(cipher.decrypt(enc, self.KEY), b"x" * n)


if __name__ == "__main__":
    unittest.main()
