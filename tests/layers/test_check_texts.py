"""The text check on small sources: which escaped literals it stops, which bytes it lets through."""
import codecs
import os
import re
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_texts  # noqa: E402


def faults(source):
    return check_texts.faults_in("t.cpp", source)


class CheckTexts(unittest.TestCase):
    def test_gbk_text_in_escapes_is_a_fault_with_its_text(self):
        cases = [
            ('const char k[] = "\\xC7\\xEB\\xCF\\xC8\\xB5\\xC7\\xC2\\xBC";\n', "请先登录"),
            ('f("1. \\xCF\\xC8\\xBD\\xAB" "fastboot");\n', "1. 先将fastboot"),
            # a character cut between two adjacent literals is still read whole
            ('f("\\xB7\\xFE\\xCE"\n  "\\xF1");\n', "服务"),
            ('f("\\xA3\\xBA");\n', "："),
            ('f("\\267\\376");\n', "服"),
        ]
        for source, text in cases:
            with self.subTest(source=source):
                found = faults(source)
                self.assertEqual(1, len(found), found)
                self.assertIn('"%s"' % text, found[0])
                self.assertTrue(found[0].startswith("t.cpp:1: "), found[0])

    def test_text_written_as_text_and_bytes_on_purpose_pass(self):
        cases = [
            'const char k[] = "请先登录您的账号！";\n',
            'f(u8"中文");\n',
            'f(L"\\x7C98\\x8D34");\n',              # wide literals are not GBK
            'f("\\xe4\\xb8\\xad\\xe6\\x96\\x87");\n',  # UTF-8 bytes
            'f("x\\xe4\\xb8");\n',                   # UTF-8 cut short
            'f("doc/\\x81");\n',                     # a lone lead byte
            'f("\\xFF\\xD8\\xFF\\xE0");\n',          # a picture header
            'f("\\xE8\\x37\\x03\\x00");\n',          # a number's bytes
            'f("\\x89PNG\\r\\n\\x1a\\n");\n',          # a file signature, whose first bytes read as GBK
            'f("\\x94\\x5E\\x28\\x75\\0\\0");\n',    # UTF-16 units
            '// "\\xC7\\xEB" in a comment\n',
            '/* "\\xC7\\xEB" */\n',
            'f(R"(\\xC7\\xEB)");\n',                 # raw: no escapes at all
            'f(R"x(请先登录 ")x" "\\x41");\n',       # raw text, a quote inside, a neighbour
            'f(u8R"(价格€)");\n',
            'f("\\xC7\\xEB" u8"先");\n',              # joined to a u8 literal, the whole is UTF-8
            # GBK's "€" (0x80) and GB18030's (A2 E3): written as text neither would be these bytes
            'f("\\x80\\xD6\\xD0");\n',
            'f("\\xA2\\xE3\\xD6\\xD0");\n',
            "char c = '\"'; f(\"\\x41\");\n",
        ]
        for source in cases:
            with self.subTest(source=source):
                self.assertEqual([], faults(source))

    def test_a_character_outside_gbk_is_a_fault_unless_the_literal_is_utf8(self):
        found = faults('f("a😀z");\n')
        self.assertEqual(1, len(found), found)
        self.assertIn("'😀' has no GBK form", found[0])
        self.assertEqual([], faults('f(u8"a😀z"); f(L"😀");\n'))

    def test_a_character_the_compiler_writes_outside_gbk_is_a_fault(self):
        # GBK has "€" as 0x80 and an "ḿ" in its private area, but the compiler writes
        # GB18030's A2 E3 and A8 BC, which GBK reads as other characters.
        for ch, form in (("€", "A2 E3"), ("ḿ", "A8 BC")):
            with self.subTest(ch=ch):
                found = faults('f("价格%s");\n' % ch)
                self.assertEqual(1, len(found), found)
                self.assertIn("%r has no GBK form; the compiler writes %r as %s" % (ch, ch, form), found[0])
                self.assertEqual([], faults('f(u8"价格%s");\n' % ch))

    def test_raw_literals_are_read(self):
        cases = [
            ('f(R"(a😀z)");\n', "'😀' has no GBK form"),
            ('f(R"--(a)" €)--");\n', "'€' has no GBK form"),
            # a raw piece joined to escapes spelling text
            ('f("\\xC7\\xEB"\n  R"(abc)");\n', 'write it as text: "请abc"'),
        ]
        for source, fault in cases:
            with self.subTest(source=source):
                found = faults(source)
                self.assertEqual(1, len(found), found)
                self.assertIn(fault, found[0])
                self.assertTrue(found[0].startswith("t.cpp:1: "), found[0])
        # What a raw literal holds is never read as code: a quote, a comment or escapes inside.
        source = 'f(R"x(" /* "\\xC7\\xEB" )x");\nf("\\xD6\\xD0");\n'
        self.assertEqual(['t.cpp:2: GBK text in hex escapes; write it as text: "中"'], faults(source))

    @unittest.skipUnless(os.environ.get("TARVOMI_CXX"), "TARVOMI_CXX names the build's compiler")
    def test_the_check_encodes_as_the_compiler_does(self):
        chars = "中€ḿ︐·—―～¥😀"
        with tempfile.TemporaryDirectory() as tmp:
            src = os.path.join(tmp, "t.c")
            with open(src, "w", encoding="utf-8") as f:
                for i, ch in enumerate(chars):
                    f.write('const char k%d[] = "%s";\n' % (i, ch))
            # The charset options of the build's own compile lines.
            asm = subprocess.run([os.environ["TARVOMI_CXX"], "-x", "c", "-finput-charset=UTF-8",
                                  "-fexec-charset=GB18030", "-S", "-o", "-", src],
                                 check=True, capture_output=True, text=True).stdout
        # Each array's bytes: the strings after its label, which the assembler may split.
        written = []
        for part in re.split(r"^k\d+:$", asm, flags=re.M)[1:]:
            pieces = re.findall(r'^\s*\.(?:ascii|string)\s+"((?:[^"\\]|\\.)*)"', part, flags=re.M)
            written.append(b"".join(codecs.escape_decode(p.encode("ascii"))[0] for p in pieces).rstrip(b"\0"))
        self.assertEqual(len(chars), len(written), asm)
        for ch, data in zip(chars, written):
            with self.subTest(ch=ch):
                self.assertEqual(data, check_texts.compiled(ch))

    def test_lines_are_counted_past_comments_and_literals(self):
        source = '// one\n/* two\n three */ f("a");\n\nf("\\xD6\\xD0");\n'
        self.assertEqual(["t.cpp:5: GBK text in hex escapes; write it as text: \"中\""], faults(source))


if __name__ == "__main__":
    unittest.main()
