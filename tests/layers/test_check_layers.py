"""The layer check on small source trees: what it lets through, what it stops."""
import contextlib
import io
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_layers  # noqa: E402

RULES = {
    "shell": "pages/ devtools/ account/ ui/ service/ settings.h the kit sqlite3.h",
    "pages": "devtools/ account/ ui/ service/ settings.h the kit sqlite3.h",
    "devtools": "account/ ui/ service/ settings.h the kit sqlite3.h",
    "account": "ui/ service/ settings.h the kit sqlite3.h",
    "ui": "service/ settings.h the kit sqlite3.h",
    "service": "settings.h sqlite3.h; nothing of the UI or the kit",
}

# A tree whose every include points down or stays in its room.
CLEAN = {
    "main.cpp": '#include "shell/app.h"\n',
    "settings.h": "#pragma once\n",
    "settings.cpp": '#include "settings.h"\n#include "tarvomi_settings.h"\n',
    "shell/app.h": '#include "xcgui.h"\n',
    "shell/app.cpp": '#include "shell/app.h"\n#include "pages/page.h"\n#include "account/login.h"\n',
    "pages/page.h": '#include "devtools/tool.h"\n#include "sqlite3.h"\n',
    "devtools/tool.h": '#include "account/login.h"\n#include <windows.h>\n',
    "account/login.h": '#include "ui/msgbox.h"\n#include "wke.h"\n',
    "ui/msgbox.h": '#include "helpers.h"\n#include "service/http.h"\n#include "settings.h"\n',
    "ui/helpers.h": "#include <string>\n",
    "service/http.h": '#include "settings.h"\n#include <sqlite3.h>\n',
}


def run(tree, rules=RULES):
    with tempfile.TemporaryDirectory() as src:
        for rel, text in tree.items():
            os.makedirs(os.path.dirname(os.path.join(src, rel)), exist_ok=True)
            with open(os.path.join(src, rel), "w", encoding="utf-8") as f:
                f.write(text)
        for room, rule in rules.items():
            with open(os.path.join(src, room, "sources.cmake"), "w", encoding="utf-8") as f:
                f.write(f"# The {room} room.\n# Layers: may include {rule}\n")
        out = io.StringIO()
        with contextlib.redirect_stdout(out):
            code = check_layers.main(["check_layers.py", src])
        return code, out.getvalue()


class LayerCheck(unittest.TestCase):
    def test_a_tree_whose_includes_point_down_passes(self):
        code, out = run(CLEAN)
        self.assertEqual(code, 0, out)

    def test_each_include_against_the_order_is_reported_with_its_place(self):
        cases = [
            ("ui includes the top", "ui/helpers.h", '#include "shell/app.h"\n', "ui includes \"shell/app.h\""),
            ("account includes a page", "account/login.h", '#include "pages/page.h"\n', "account includes"),
            ("devtools includes pages", "devtools/tool.h", '#include "pages/page.h"\n', "stands above"),
            ("service includes ui", "service/http.h", '#include "ui/msgbox.h"\n', "service includes"),
            ("service includes the kit", "service/http.h", '#include "xcgui.h"\n', "kit may be included"),
            ("the kit in angle brackets", "service/http.h", "#include <wke.h>\n", "kit may be included"),
            ("settings includes service", "settings.cpp", '#include "service/http.h"\n', "stands above"),
            ("a path around the rooms", "ui/helpers.h", '#include "../shell/app.h"\n', "in no room"),
            ("a bare name of another room", "ui/helpers.h", '#include "app.h"\n', "in no room"),
            ("the top in angle brackets", "ui/helpers.h", "#include <shell/app.h>\n", "ui includes \"shell/app.h\""),
            ("a page in angle brackets", "account/login.h", "#include <pages/page.h>\n",
             "account includes"),
            ("ui in angle brackets from service", "service/http.h", "#  include<ui/msgbox.h>\n", "stands above"),
            ("a path around the rooms in angle brackets", "ui/helpers.h", "#include <ui/../shell/app.h>\n",
             "in no room"),
        ]
        for name, rel, line, expected in cases:
            with self.subTest(name):
                tree = dict(CLEAN)
                tree[rel] = tree[rel] + "\n" + line
                code, out = run(tree)
                self.assertEqual(code, 1, out)
                number = tree[rel].count("\n")
                self.assertIn(f"{rel}:{number}:", out)
                self.assertIn(expected, out)

    def test_angle_brackets_name_the_rooms_and_the_system_alike(self):
        # Downward includes in angle brackets pass as their quoted forms do; names that
        # src/ does not hold are the system's, even where a room has a file of that name.
        tree = dict(CLEAN)
        tree["shell/app.cpp"] += "#include <pages/page.h>\n#include <settings.h>\n#include <string>\n"
        tree["ui/msgbox.h"] += "#include <helpers.h>\n#include <sys/types.h>\n"
        code, out = run(tree)
        self.assertEqual(code, 0, out)

    def test_a_rule_comment_that_names_other_rooms_than_the_order_fails(self):
        cases = [
            ("ui may include the top", "ui", "shell/ service/ settings.h the kit sqlite3.h"),
            ("pages forgets devtools", "pages", "account/ ui/ service/ settings.h the kit sqlite3.h"),
            ("service may include the kit", "service", "settings.h the kit sqlite3.h"),
        ]
        for name, room, rule in cases:
            with self.subTest(name):
                code, out = run(CLEAN, dict(RULES, **{room: rule}))
                self.assertEqual(code, 1, out)
                self.assertIn(f"{room}/sources.cmake states", out)

    def test_a_room_without_its_rule_comment_fails(self):
        rules = dict(RULES)
        del rules["devtools"]
        code, out = run(CLEAN, rules)
        self.assertEqual(code, 1, out)
        self.assertIn("devtools/sources.cmake is missing", out)


if __name__ == "__main__":
    unittest.main()
