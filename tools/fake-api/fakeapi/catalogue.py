# The ROM catalogue behind the ROM search answers: brands -> devices -> hardware names,
# built deterministically from a seed (the included hand-picked devices first, generated
# ones after), and the ROM packages of every device, derived from the same seed, so that
# the list and the link answers agree without anything being stored.
import datetime
import hashlib
import json
import os
import threading

_MASK = (1 << 64) - 1

# A ROM id is ROM_ID_BASE + device index * ROMS_PER_DEVICE + position in the device's list.
ROM_ID_BASE = 100000
ROMS_PER_DEVICE = 100


class Rng:
    """splitmix64: small, fast and the same on every Python version."""

    def __init__(self, seed):
        self.s = seed & _MASK

    def next(self):
        self.s = (self.s + 0x9E3779B97F4A7C15) & _MASK
        z = self.s
        z = ((z ^ (z >> 30)) * 0xBF58476D1CE4E5B9) & _MASK
        z = ((z ^ (z >> 27)) * 0x94D049BB133111EB) & _MASK
        return z ^ (z >> 31)

    def below(self, n):
        return self.next() % n

    def between(self, low, high):
        return low + self.below(high - low + 1)

    def pick(self, seq):
        return seq[self.below(len(seq))]

    def chance(self, p):
        return self.next() < p * (1 << 64)

    def letters(self, n, alphabet="ABCDEFGHJKLMNPQRSTUVWXYZ"):
        return "".join(self.pick(alphabet) for _ in range(n))


def seed_of(*parts):
    text = "\x1f".join(str(p) for p in parts).encode("utf-8")
    return int.from_bytes(hashlib.md5(text).digest()[:8], "little")


# Brands in the answer's order, with their share of the generated devices.
BRANDS = [("华为", 26), ("小米", 24), ("OPPO", 18), ("vivo", 18), ("Realme", 14)]

_SERIES = {
    "华为": ["Mate {n}", "P{n}", "nova {n}", "畅享 {n}", "麦芒 {n}", "Mate X{n}", "Pura {n}", "Y{n}",
             "G{n}", "Mate {n} RS"],
    "小米": ["小米 {n}", "Redmi Note {n}", "Redmi K{n}", "Redmi {n}", "红米 {n}", "小米 MIX {n}",
             "小米 Civi {n}", "Redmi Turbo {n}", "小米 Pad {n}", "Redmi {n}C"],
    "OPPO": ["Reno{n}", "Find X{n}", "A{n}", "K{n}", "Find N{n}", "A{n}s", "Reno{n} Z", "R{n}",
             "F{n}", "A{n} 5G"],
    "vivo": ["X{n}", "S{n}", "Y{n}", "iQOO {n}", "iQOO Neo{n}", "iQOO Z{n}", "X Fold{n}", "NEX {n}",
             "T{n}", "Y{n}s"],
    "Realme": ["GT Neo{n}", "真我 GT{n}", "Q{n}", "V{n}", "C{n}", "真我 {n}", "X{n}", "Narzo {n}",
               "GT{n} 大师版", "真我 Q{n}s"],
}
_SUFFIXES = {
    "华为": ["", "", "", " Pro", " Pro+", " Plus", " Lite", " SE", " 5G", " 活力版", " 青春版",
             " 典藏版", " e", " Max"],
    "小米": ["", "", "", " Pro", " Ultra", " Lite", " 青春版", " 至尊纪念版", " 5G", " Pro+",
             " 标准版", " S", " T", " 透明探索版"],
    "OPPO": ["", "", "", " Pro", " Pro+", " SE", " 5G", " 元气版", " 活力版", " Lite", " t",
             " 青春版", " 星钻版"],
    "vivo": ["", "", "", " Pro", " Pro+", " SE", " 5G", " 活力版", " e", " Lite", " 屏幕指纹版",
             " 青春版", " 至尊版"],
    "Realme": ["", "", "", " Pro", " Pro+", " SE", " 5G", " 探索版", " 冠军版", " Lite",
               " 闪充版", " 青春版"],
}
_HW_TAILS = [" 全网通", " 移动定制版", " 电信版", " 海外版", " 5G版"]
_PACKAGE_TYPES = ["线刷包"] * 10 + ["卡刷包"] * 5 + ["救砖包"] * 2 + ["降级包"] * 2 + ["官方原厂包"]
_TIPS = [
    "刷机前请备份好资料，刷机会清除全部数据！",
    "此包仅适用于国行版本，海外版请勿刷入！",
    "降级包刷入后无法再升级回旧版基带，请谨慎操作。",
    "需解锁 BL 后使用，刷机有风险，操作需谨慎！",
    "刷入后首次开机较慢，请耐心等待 5-10 分钟。",
]
_PRICES = ["¥9.90", "¥19.90", "¥29.90"]
_EPOCH = datetime.date(2018, 1, 1)
_BASE62 = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"


def _hardware_code(rng, brand):
    if brand == "华为":
        code = rng.letters(3) + "-" + rng.pick(["AN00", "AN10", "AL00", "AL10", "TL00", "TN00", "AN20", "LX9"])
    elif brand == "小米":
        if rng.chance(0.5):
            code = "M%02d%02d%s%d%sC" % (rng.between(19, 23), rng.between(1, 12), rng.pick("KJC"),
                                         rng.below(10), rng.pick(["", "A", "S", "L"]))
        else:
            code = "%02d%02d%04dC" % (rng.between(21, 23), rng.between(1, 12), rng.between(1000, 9999))
    elif brand == "OPPO":
        code = ("P" + rng.letters(2) + "M" + rng.pick(["10", "00", "20"])) if rng.chance(0.7) \
            else "CPH%04d" % rng.between(1800, 2599)
    elif brand == "vivo":
        code = "V%04dA" % rng.between(1900, 2399)
    else:
        code = "RMX%04d" % rng.between(1800, 3999)
    if rng.chance(0.06):
        code += rng.pick(_HW_TAILS)
    return code


def _generate_devices(rng, brand, count, taken):
    """count new device names of a brand, unique within it, each with 0 to 4 hardware names."""
    series, suffixes = _SERIES[brand], _SUFFIXES[brand]
    out = []
    while len(out) < count:
        for _ in range(64):
            name = rng.pick(series).format(n=rng.between(1, 90)) + rng.pick(suffixes)
            if name not in taken:
                break
        else:  # the name space is crowded: a numbered variant is always free
            name = "%s %d" % (name, len(taken))
        if rng.chance(1 / 150.0) and " " in name:
            wide = name.replace(" ", "\u3000", 1)  # data entry with a full-width space
            if wide not in taken:
                name = wide
        taken.add(name)
        n = rng.pick([0] * 8 + [1] * 45 + [2] * 32 + [3] * 12 + [4] * 3)
        hardware = []
        while len(hardware) < n:
            code = _hardware_code(rng, brand)
            if code not in hardware:
                hardware.append(code)
        out.append((name, hardware))
    return out


class Catalogue:
    """One catalogue: brands in order, each an ordered dict device -> hardware list."""

    def __init__(self, name, seed, brands, fixed_roms):
        self.name = name
        self.seed = seed
        self.brands = brands
        self.fixed_roms = fixed_roms  # "brand|device|hardware" -> list of partial items
        self.devices = [(b, d, hw) for b, devs in brands.items() for d, hw in devs.items()]
        self.index = {(b, d): i for i, (b, d, _) in enumerate(self.devices)}
        self._plain = None
        self._lock = threading.Lock()

    # Sizes -------------------------------------------------------------------------
    def counts(self):
        per = {}
        for b, devs in self.brands.items():
            per[b] = {"devices": len(devs), "hardware": sum(len(h) for h in devs.values())}
        devices = sum(p["devices"] for p in per.values())
        hardware = sum(p["hardware"] for p in per.values())
        return {"name": self.name, "devices": devices, "hardware": hardware,
                "rows": devices + hardware, "brands": per}

    def plaintext(self):
        """The init answer's "data" before encryption: compact UTF-8 JSON text."""
        with self._lock:
            if self._plain is None:
                self._plain = json.dumps(self.brands, ensure_ascii=False, separators=(",", ":"))
            return self._plain

    # ROM packages ------------------------------------------------------------------
    def device_roms(self, idx):
        """Every ROM item of device idx, grouped by hardware in catalogue order, each
        group newest first as the service lists them."""
        brand, device, hardware = self.devices[idx]
        rng = Rng(seed_of(self.seed, "roms", brand, device))
        items = []
        for hw in (hardware or [""]):
            fixed = self.fixed_roms.get("%s|%s|%s" % (brand, device, hw))
            group = [dict(f) for f in fixed] if fixed is not None else _generate_roms(rng, brand, device, hw)
            for g in group:
                g.setdefault("hardware", hw)
            items.extend(group)
        out = []
        for j, it in enumerate(items[:ROMS_PER_DEVICE]):
            full = {"brands": brand, "id": str(ROM_ID_BASE + idx * ROMS_PER_DEVICE + j),
                    "device": device, "hardware": it["hardware"]}
            for f in ("software", "field1", "field2", "field3", "field4", "field5", "tips", "study"):
                full[f] = it.get(f, "")
            out.append(full)
        return out

    def rom_list(self, brand, device, hardware):
        """The items for a list request; None when the brand and device are unknown.
        An empty hardware lists the whole device."""
        idx = self.index.get((brand, device))
        if idx is None:
            return None
        items = self.device_roms(idx)
        if hardware:
            items = [it for it in items if it["hardware"] == hardware]
        return items

    def rom(self, romid):
        """The item of a ROM id text, or None."""
        if not romid.isdigit() or len(romid) > 12:
            return None
        n = int(romid) - ROM_ID_BASE
        if n < 0:
            return None
        idx, j = divmod(n, ROMS_PER_DEVICE)
        if idx >= len(self.devices):
            return None
        items = self.device_roms(idx)
        return items[j] if j < len(items) else None

    def links(self, romid):
        """Link, extraction code and archive password of a ROM, stable per id."""
        rng = Rng(seed_of(self.seed, "url", romid))
        url = "https://pan.example.com/s/1" + "".join(rng.pick(_BASE62) for _ in range(22))
        keys = "".join(rng.pick("abcdefghijkmnpqrstuvwxyz23456789") for _ in range(4)) if rng.chance(0.85) else ""
        unzip = "".join(rng.pick(_BASE62) for _ in range(6)) if rng.chance(0.35) else ""
        return {"url": url, "urlkeys": keys, "unzip": unzip}


def _generate_roms(rng, brand, device, hw):
    """2 to 7 packages of one hardware, oldest first in the making, newest first out.
    Version numbers cross digit counts (V9 -> V10, build 96 -> 120) so that natural order
    and plain text order differ."""
    n = rng.between(2, 7)
    code = hw.split(" ")[0] if hw else "%s%04d" % (rng.letters(2), rng.between(1000, 9999))
    major = rng.between(9, 12)
    minor = rng.between(0, 5)
    build = rng.between(80, 99)
    android = rng.between(9, 12)
    day = rng.between(0, 365 * 5)
    letters = rng.letters(3)
    study = "https://study.example.com/course/%d.html" % rng.between(1000, 9999) if rng.chance(0.55) else ""
    roms = []
    for k in range(n):
        if brand == "华为":
            software = "%d.%d.0.%d(C00E%dR%dP%d)" % (major, minor, build, max(1, build - 8), rng.between(1, 3), rng.between(1, 9))
        elif brand == "小米":
            software = "V%d.%d.%d.0.%sCNXM" % (major, minor, build % 13, letters)
        elif brand == "OPPO":
            software = "%s_11_A.%d" % (code, build - 75)
        elif brand == "vivo":
            software = "PD%s_A_%d.%d.%d" % (str(seed_of(device) % 9000 + 1000), major - 8, build - 82, rng.between(1, 20))
        else:
            software = "%s_11_%s.%d" % (code, rng.pick("AC"), build - 78)
        date = (_EPOCH + datetime.timedelta(days=day)).isoformat()
        size = ("%.2f GB" % (rng.between(200, 700) / 100.0)) if rng.chance(0.9) else "%d MB" % rng.between(300, 999)
        roms.append({
            "hardware": hw,
            "software": software,
            "field1": "Android %d" % min(android, 14),
            "field2": rng.pick(_PACKAGE_TYPES),
            "field3": size,
            "field4": date,
            "field5": rng.pick(_PRICES) if rng.chance(0.08) else "免费",
            "tips": rng.pick(_TIPS) if rng.chance(0.2) else "",
            "study": study if rng.chance(0.8) else "",
        })
        # The next package is newer.
        if rng.chance(0.4):
            major += 1
            minor = rng.between(0, 3)
        else:
            minor += 1
        build += rng.between(3, 40)
        android += rng.pick([0, 0, 1])
        day += rng.between(30, 120)
    roms.reverse()
    return roms


# Building and caching ----------------------------------------------------------------
_CACHE = {}
_CACHE_LOCK = threading.Lock()


def _read(path):
    with open(path, "r", encoding="utf-8") as f:
        return json.load(f)


def specs(fixtures_dir):
    return _read(os.path.join(fixtures_dir, "catalogue", "catalogues.json"))


def build(seed, devices, includes=(), name="custom"):
    """A catalogue of `devices` devices (at least the included ones): the included
    brands' devices first, then generated devices spread over the five brands by share."""
    brands = {b: {} for b, _ in BRANDS}
    fixed = {}
    for inc in includes:
        for b, devs in inc.get("brands", {}).items():
            brands.setdefault(b, {}).update({d: list(h) for d, h in devs.items()})
        fixed.update(inc.get("roms", {}))
    have = sum(len(d) for d in brands.values())
    missing = max(0, devices - have)
    total_share = sum(s for _, s in BRANDS)
    wanted, given = {}, 0
    for i, (b, share) in enumerate(BRANDS):
        wanted[b] = missing - given if i == len(BRANDS) - 1 else missing * share // total_share
        given += wanted[b]
    for b, _ in BRANDS:
        rng = Rng(seed_of(seed, "devices", b))
        taken = set(brands[b])
        for d, hw in _generate_devices(rng, b, wanted[b], taken):
            brands[b][d] = hw
    if devices == 0 and not includes:
        brands = {}
    else:
        brands = {b: devs for b, devs in brands.items() if devs}
    return Catalogue(name, seed, brands, fixed)


def named(fixtures_dir, name):
    """The catalogue of that name in fixtures/catalogue/catalogues.json, built once per
    process (rebuilt when the spec or an included file changes). KeyError when unknown."""
    spec = specs(fixtures_dir)[name]
    incs = [os.path.join(fixtures_dir, "catalogue", f) for f in spec.get("include", [])]
    stamp = (json.dumps(spec, sort_keys=True), tuple(os.path.getmtime(p) for p in incs))
    key = (os.path.abspath(fixtures_dir), name)
    with _CACHE_LOCK:
        hit = _CACHE.get(key)
        if hit and hit[0] == stamp:
            return hit[1]
    cat = build(int(spec.get("seed", 0)), int(spec.get("devices", 0)), [_read(p) for p in incs], name)
    with _CACHE_LOCK:
        _CACHE[key] = (stamp, cat)
    return cat


def extra(fixtures_dir, filename):
    """An extra fixture of the catalogue folder (the hostile values)."""
    return _read(os.path.join(fixtures_dir, "catalogue", filename))
