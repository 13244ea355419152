# Fixtures on disk: the route table, the answer variants of each route and the named
# scenarios. Files are read on each use, so an edited fixture takes effect at once.
import hashlib
import json
import os
import threading
import urllib.parse

# Members that mark a fixture object as a wrapper (options around a reply) rather than
# a bare envelope.
WRAPPER_KEYS = ("reply", "raw_body_b64", "raw_body_text", "drop", "dynamic", "big_mb", "stall")


class FixtureError(Exception):
    pass


def normalize_variant(obj):
    """A variant as the server uses it: a dict of options with a "reply" or a raw body."""
    if isinstance(obj, dict) and any(k in obj for k in WRAPPER_KEYS):
        return dict(obj)
    return {"reply": obj}


def route_path(key):
    """The path part of a route key or request target, without the leading "/"."""
    return key.split("?", 1)[0].lstrip("/")


class Store:
    def __init__(self, root):
        self.root = os.path.abspath(root)
        if not os.path.isdir(self.root):
            raise FixtureError("fixtures directory not found: %s" % self.root)
        # Files a test published under /files/ (built programs that no fixture can
        # hold), in front of the fixture files. Guarded by the lock.
        self._published_lock = threading.Lock()
        self._published = {}

    def _read_json(self, *parts):
        path = os.path.join(self.root, *parts)
        try:
            with open(path, "r", encoding="utf-8") as f:
                return json.load(f)
        except FileNotFoundError:
            raise FixtureError("missing fixture file %s" % path) from None
        except (OSError, ValueError) as e:
            raise FixtureError("unreadable fixture file %s: %s" % (path, e)) from None

    # Routes ------------------------------------------------------------------------
    def routes(self):
        return self._read_json("routes.json")

    def match_route(self, path, query):
        """The route key for a request (path without "/", query text), or None.
        A key with a query ("x.php?type=getlist") wins over the bare path when every
        parameter it names is present with that value."""
        params = urllib.parse.parse_qs(query, keep_blank_values=True)
        best, best_n = None, -1
        for key in self.routes():
            kpath, _, kquery = key.partition("?")
            if kpath.lstrip("/") != path:
                continue
            want = urllib.parse.parse_qsl(kquery, keep_blank_values=True)
            if all(v in params.get(k, []) for k, v in want) and len(want) > best_n:
                best, best_n = key, len(want)
        return best

    def route_dir(self, key):
        entry = self.routes().get(key)
        if entry is None:
            raise FixtureError("no route %r in routes.json" % key)
        return entry["dir"]

    # Variants ----------------------------------------------------------------------
    def variant(self, key, name):
        if not name or "/" in name or "\\" in name or name.startswith("."):
            raise FixtureError("bad variant name %r" % name)
        v = normalize_variant(self._read_json(self.route_dir(key), name + ".json"))
        v.setdefault("_name", name)
        return v

    def variant_names(self, key):
        d = os.path.join(self.root, self.route_dir(key))
        return sorted(f[:-5] for f in os.listdir(d) if f.endswith(".json"))

    # Scenarios ---------------------------------------------------------------------
    def scenario_names(self):
        d = os.path.join(self.root, "scenarios")
        return sorted(f[:-5] for f in os.listdir(d) if f.endswith(".json"))

    def scenario(self, name):
        """The scenario laid over "default": routes merged, other members replaced."""
        if name not in self.scenario_names():
            raise FixtureError("unknown scenario %r" % name)
        merged = dict(self._read_json("scenarios", "default.json"))
        own = self._read_json("scenarios", name + ".json") if name != "default" else {}
        routes = dict(merged.get("routes", {}))
        routes.update(own.get("routes", {}))
        merged.update(own)
        merged["routes"] = routes
        merged["name"] = name
        return merged

    # Static files (update downloads) ---------------------------------------------
    def file_path(self, rel):
        """Absolute path of fixtures/files/<rel>, or None when it leaves that folder
        or is no file."""
        base = os.path.realpath(os.path.join(self.root, "files"))
        p = os.path.realpath(os.path.join(base, rel))
        if os.path.commonpath([base, p]) != base or not os.path.isfile(p):
            return None
        return p

    def publish(self, rel, data):
        rel = rel.lstrip("/")
        parts = rel.replace("\\", "/").split("/")
        if not rel or any(part in ("", ".", "..") for part in parts):
            raise ValueError("bad file path %r" % rel)
        with self._published_lock:
            self._published[rel] = bytes(data)

    def clear_published(self):
        with self._published_lock:
            self._published.clear()

    def file_bytes(self, rel):
        """The bytes served under /files/<rel>: a published file, else the fixture
        file; None when there is neither."""
        with self._published_lock:
            data = self._published.get(rel)
        if data is not None:
            return data
        p = self.file_path(rel)
        if p is None:
            return None
        with open(p, "rb") as f:
            return f.read()

    def file_md5(self, rel):
        data = self.file_bytes(rel)
        if data is None:
            raise FixtureError("no file %r under fixtures/files" % rel)
        return hashlib.md5(data).hexdigest().upper()
