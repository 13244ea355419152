# The tools tab's file browser: one page of a folder or of a search
# ("client/tools/list.php?p="), a folder's path below its tab's root
# ("client/tools/path.php?id=") and a file's download link
# ("client/tools/url.php?id=", token checked like a ROM link).
from .dynamic import builder
from .roms import TOKEN_REFUSALS

LIMIT = 20
TABS = {1: "常用工具", 2: "刷机工具", 3: "资料文档"}
KINDS = ["zip", "exe", "rar", "apk", "pdf", "7z"]
NAMES = ["QFIL 刷机工具", "MiFlash 线刷工具", "SP Flash Tool", "ADB 驱动", "高通 9008 驱动", "联发科 VCOM 驱动",
         "Odin 三星刷机", "华为 USB 驱动", "免解锁 Recovery", "Magisk 面具", "分区备份工具", "IMEI 修复工具"]
FOLDERS = ["高通工具", "联发科工具", "驱动程序", "救砖资料"]
SUBFOLDERS = ["2023 版", "旧版本"]


class Tree:
    """Deterministic folders and files: each tab root holds four folders and 30 files,
    each folder two subfolders and 8 files, each subfolder 5 files."""

    def __init__(self):
        self.nodes = {}     # id -> node
        self.children = {}  # folder id -> [ids]
        for tab, title in TABS.items():
            self.nodes[tab] = {"id": tab, "title": title, "type": "folder", "parent": 0}
            self._fill(tab, 30, tab * 1000, 2)

    def _add(self, parent, node):
        self.nodes[node["id"]] = dict(node, parent=parent)
        self.children.setdefault(parent, []).append(node["id"])

    def _fill(self, parent, files, base, depth):
        if depth > 0:
            names = FOLDERS if depth == 2 else SUBFOLDERS
            for i, name in enumerate(names):
                fid = base + (i + 1) * (10 if depth == 2 else 1)
                self._add(parent, {"id": fid, "title": name, "introduce": "文件夹：" + name, "size": "-",
                                   "type": "folder", "time": "2023-06-%02d 10:00" % (i + 1)})
                self._fill(fid, 8 if depth == 2 else 5, fid * 100, depth - 1)
        for i in range(files):
            fid = base * 10 + 500 + i if depth == 2 else base + 50 + i
            name = NAMES[(fid + i) % len(NAMES)]
            kind = KINDS[fid % len(KINDS)]
            self._add(parent, {"id": fid, "title": "%s V%d.%d" % (name, 1 + i % 4, i), "introduce":
                               "%s，适用于维修与刷机。" % name, "size": "%.1f MB" % (1.5 + (fid % 97) * 0.7),
                               "type": kind, "time": "2023-%02d-%02d 09:%02d" % (1 + fid % 12, 1 + fid % 28, i % 60)})

    def descendants(self, folder):
        out = []
        for c in self.children.get(folder, []):
            out.append(c)
            out.extend(self.descendants(c))
        return out

    def path(self, folder):
        chain = []
        node = self.nodes.get(folder)
        while node and node["parent"] != 0:
            chain.append({"title": node["title"], "id": node["id"]})
            node = self.nodes.get(node["parent"])
        return list(reversed(chain))


TREE = Tree()


def _env(status, msg, data):
    return {"status": status, "msg": msg, "data": data}


def _item(node):
    return {k: node[k] for k in ("id", "title", "introduce", "size", "type", "time")}


@builder("tools.list")
def tools_list(req, args):
    """Query "p" (page from 1), form "pid" (folder) and "kw" (keyword, may be empty)."""
    try:
        page = max(1, int(req.query.get("p", "1")))
        pid = int(req.form.get("pid", ""))
    except ValueError:
        return {"reply": _env(400, "参数错误！", {})}
    if pid not in TREE.nodes or TREE.nodes[pid]["type"] != "folder":
        return {"reply": _env(404, "文件夹不存在！", {})}
    kw = req.form.get("kw", "").strip().lower()
    if kw:
        ids = [i for i in TREE.descendants(pid) if kw in TREE.nodes[i]["title"].lower()]
    else:
        ids = TREE.children.get(pid, [])
    items = [_item(TREE.nodes[i]) for i in ids[(page - 1) * LIMIT:page * LIMIT]]
    return {"reply": _env(200, "", {"page": {"total": len(ids), "limit": LIMIT}, "item": items})}


@builder("tools.path")
def tools_path(req, args):
    """Query "id": the folders from below the tab's root down to this one."""
    try:
        folder = int(req.query.get("id", ""))
    except ValueError:
        return {"reply": _env(400, "参数错误！", {})}
    if folder not in TREE.nodes:
        return {"reply": _env(404, "文件夹不存在！", {})}
    return {"reply": _env(200, "", TREE.path(folder))}


@builder("tools.url")
def tools_url(req, args):
    """Query "id", form "token": token first, then the file; a file id divisible by 3
    comes with an extraction code, by 4 with an archive password."""
    ttl = int(req.state.scenario_value("token_ttl", 86400))
    check = req.accounts.check_session(req.form.get("token", ""), req.now, ttl)
    if check != "ok":
        status, msg = TOKEN_REFUSALS[check]
        return {"reply": _env(status, msg, {})}
    try:
        fid = int(req.query.get("id", ""))
    except ValueError:
        return {"reply": _env(400, "参数错误！", {})}
    node = TREE.nodes.get(fid)
    if node is None or node["type"] == "folder":
        return {"reply": _env(404, "该文件不存在或已删除！", {})}
    links = {"url": "https://pan.example.com/tools/%d" % fid,
             "urlkeys": "t%03d" % (fid % 1000) if fid % 3 == 0 else "",
             "unzip": "pw%d" % (fid % 100) if fid % 4 == 0 else ""}
    return {"reply": _env(200, "获取成功", links)}
