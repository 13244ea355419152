"""The text check on small sources: which escaped literals it stops, which bytes it lets through."""
import os
import sys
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

    def test_lines_are_counted_past_comments_and_literals(self):
        source = '// one\n/* two\n three */ f("a");\n\nf("\\xD6\\xD0");\n'
        self.assertEqual(["t.cpp:5: GBK text in hex escapes; write it as text: \"中\""], faults(source))


if __name__ == "__main__":
    unittest.main()
