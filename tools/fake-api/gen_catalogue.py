#!/usr/bin/env python3
# Writes a ROM catalogue as the fake service would serve it: the plaintext of the init
# answer's "data", or the whole envelope with "data" encrypted. For the cache benchmark,
# which needs the 20 000-device catalogue without keeping a large file in the tree.
import argparse
import json
import os
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from fakeapi import catalogue, cipher  # noqa: E402

DEMO_KEY = "Tv7#kQ2m-Zp9!xR4w@L"


def main(argv=None):
    here = os.path.dirname(os.path.abspath(__file__))
    ap = argparse.ArgumentParser(description="Generate a ROM catalogue.")
    ap.add_argument("--name", help="a catalogue of fixtures/catalogue/catalogues.json (default: large)")
    ap.add_argument("--devices", type=int, help="number of devices (in place of --name)")
    ap.add_argument("--seed", type=int, default=1, help="seed with --devices")
    ap.add_argument("--curated", action="store_true", help="with --devices: the curated devices first")
    ap.add_argument("--envelope", action="store_true", help="write the init answer with encrypted data")
    ap.add_argument("--key", default=DEMO_KEY, help="response cipher key for --envelope")
    ap.add_argument("--out", default="-", help="output file ('-': stdout)")
    ap.add_argument("--fixtures", default=os.path.join(here, "fixtures"), help="fixtures directory")
    args = ap.parse_args(argv)

    if args.devices is not None:
        inc = []
        if args.curated:
            with open(os.path.join(args.fixtures, "catalogue", "curated.json"), encoding="utf-8") as f:
                inc.append(json.load(f))
        cat = catalogue.build(args.seed, args.devices, inc)
    else:
        try:
            cat = catalogue.named(args.fixtures, args.name or "large")
        except (KeyError, OSError) as e:
            sys.stderr.write("gen_catalogue: unknown catalogue or fixtures: %s\n" % e)
            return 2
    text = cat.plaintext()
    if args.envelope:
        counts = cat.counts()
        env = {"status": 200, "msg": "ROM库已更新：共%d款机型" % counts["devices"],
               "data": cipher.encrypt(text.encode("utf-8"), args.key)}
        text = json.dumps(env, ensure_ascii=False)
    data = text.encode("utf-8")
    if args.out == "-":
        sys.stdout.buffer.write(data)
    else:
        with open(args.out, "wb") as f:
            f.write(data)
    counts = cat.counts()
    sys.stderr.write("gen_catalogue: %d devices, %d hardware entries, %d cache rows, %d bytes\n"
                     % (counts["devices"], counts["hardware"], counts["rows"], len(data)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
