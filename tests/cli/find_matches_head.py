#!/usr/bin/env python3
"""lumo-cli find must report exactly the cells whose text, as lumo-cli head shows it, matches the
pattern: checked against a reference matcher written here from the rules alone (* any run, ? one
character, whole text, the case of every letter folded unless case-sensitive, Null never matches).

Usage: find_matches_head.py --cli LUMO_CLI --testdata DIR
"""
import argparse
import os
import re
import subprocess
import sys

PATTERNS = ["*", "a*", "*race*", "?", "1*", "*-*-* 00:00:00.000", "m", "S", "*@adventure-works.com",
            "1.0??0", "aud", "x?z", "Null", "*0", "*\u00e9*", "\u00eele*", "*\u00c9*", "*\u00fc*", "*\u00df*",
            "*\u00f1*", "\u00ce*"]


def unescape(cell):
    return re.sub(r"\\(.)", lambda m: {"t": "\t", "r": "\r", "n": "\n", "\\": "\\"}[m.group(1)], cell)


def fold(s):
    """Simple case folding: each character to the upper case of its lower case, where both are
    one character."""
    out = []
    for c in s:
        low = c.lower() if len(c.lower()) == 1 else c
        up = low.upper() if len(low.upper()) == 1 else low
        out.append(up)
    return "".join(out)


def reference(pattern, case_sensitive):
    rx = "".join(".*" if c == "*" else "." if c == "?" else re.escape(c) for c in pattern)
    rx = re.compile(rx, re.DOTALL)
    if case_sensitive:
        return lambda text: rx.fullmatch(text) is not None
    rx = "".join(".*" if c == "*" else "." if c == "?" else re.escape(c) for c in fold(pattern))
    rx = re.compile(rx, re.DOTALL)
    return lambda text: rx.fullmatch(fold(text)) is not None


def run(cli, *args):
    return subprocess.run([cli, *args], check=True, capture_output=True).stdout.decode("utf-8")


def main():
    a = argparse.ArgumentParser()
    a.add_argument("--cli", required=True)
    a.add_argument("--testdata", required=True)
    args = a.parse_args()
    failures = checks = 0
    for name in sorted(os.listdir(args.testdata)):
        if not name.endswith((".qvd", ".qvx")) or name == "damaged.qvd":
            continue
        path = os.path.join(args.testdata, name)
        lines = run(args.cli, "head", path, "-n", "all").split("\n")[:-1]
        fields = lines[0].split("\t")
        rows = [line.split("\t") for line in lines[1:]]
        # Null and empty cells look alike in head; find never reports a Null, and an empty text
        # only matches "*", which the table below leaves out for that reason.
        for pattern in PATTERNS:
            for case_sensitive in (False, True):
                match = reference(pattern, case_sensitive)
                want = []
                for r, row in enumerate(rows):
                    for c, cell in enumerate(row):
                        if cell and match(unescape(cell)):
                            want.append("%d\t%s\t%s" % (r + 1, fields[c], cell))
                extra = ["--case-sensitive"] if case_sensitive else []
                got = [line for line in run(args.cli, "find", path, pattern, *extra).split("\n") if line]
                if pattern == "*":
                    got = [line for line in got if not line.endswith("\t")]
                count = int(run(args.cli, "find", path, pattern, "--count", *extra))
                checks += 1
                if got != want or (pattern != "*" and count != len(want)):
                    failures += 1
                    print("FAIL %s %r case=%s: %d found, %d expected (count %d)" %
                          (name, pattern, case_sensitive, len(got), len(want), count))
    print("%d passed, %d failed" % (checks - failures, failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
