#!/usr/bin/env python3
"""lumo-cli profile --json and diff --json read by Python's JSON parser, with the profile's
figures checked against what lumo-cli head shows of every cell, and every file compared with
itself and with another.

Usage: profile_diff_json.py --cli LUMO_CLI --testdata DIR
"""
import argparse
import collections
import json
import os
import re
import subprocess
import sys

FIELD_KEYS = {"name", "distinct", "nulls", "empty", "kinds", "min", "max", "shortest", "longest", "top", "bytes", "share"}
ROW_KEYS = {"a", "b", "only_in_a", "only_in_b", "changed", "duplicate_keys_a", "duplicate_keys_b"}


def unescape(cell):
    return re.sub(r"\\(.)", lambda m: {"t": "\t", "r": "\r", "n": "\n", "\\": "\\"}[m.group(1)], cell)


def run(cli, *args):
    p = subprocess.run([cli, *args], capture_output=True)
    if not p.stdout.strip():
        # What the tool said instead of its output is the clue to a failure here.
        sys.exit(f"{' '.join(args)}: no output, exit {p.returncode}: {p.stderr.decode('utf-8', 'replace')[-4000:]}")
    return p.returncode, p.stdout.decode("utf-8")


def check_profile(cli, path, failures):
    rc, out = run(cli, "profile", path, "--json", "--top", "3")
    assert rc == 0, out
    profile = json.loads(out)
    _, head = run(cli, "head", path, "-n", "all")
    lines = head.split("\n")[:-1]
    names = lines[0].split("\t")
    columns = list(zip(*[line.split("\t") for line in lines[1:]])) if len(lines) > 1 else [()] * len(names)
    assert profile["rows"] == len(lines) - 1
    assert [f["name"] for f in profile["fields"]] == [unescape(n) for n in names]
    total = 0
    for field, cells in zip(profile["fields"], columns):
        where = f"{os.path.basename(path)} {field['name']}"
        if set(field) != FIELD_KEYS:
            failures.append(f"{where}: keys {sorted(field)}")
        texts = collections.Counter(unescape(c) for c in cells)
        # Head shows Null and the empty text alike.
        if texts.get("", 0) != field["nulls"] + field["empty"]:
            failures.append(f"{where}: {texts.get('', 0)} empty cells, profile {field['nulls']} + {field['empty']}")
        if sum(field["kinds"].values()) + field["nulls"] != profile["rows"]:
            failures.append(f"{where}: kinds {field['kinds']} and nulls do not add up to the rows")
        for top in field["top"]:
            if texts.get(top["value"], 0) != top["count"]:
                failures.append(f"{where}: top value {top['value']!r} in {texts.get(top['value'], 0)} rows, profile {top['count']}")
        total += field["bytes"] or 0
    if total > profile["file_bytes"]:
        failures.append(f"{path}: the fields take {total} bytes of {profile['file_bytes']}")


def check_diff(cli, a, b, failures):
    rc, out = run(cli, "diff", a, b, "--json")
    d = json.loads(out)
    if set(d) != {"same", "tables", "fields", "rows", "differences"} or set(d["rows"]) != ROW_KEYS:
        failures.append(f"diff {a} {b}: keys {sorted(d)}")
    if rc != (0 if d["same"] else 1) or (a == b) != d["same"]:
        failures.append(f"diff {a} {b}: exit {rc}, same {d['same']}")
    for diff in d["differences"]:
        assert diff["kind"] in ("only_in_a", "only_in_b", "changed")


def main():
    a = argparse.ArgumentParser()
    a.add_argument("--cli", required=True)
    a.add_argument("--testdata", required=True)
    args = a.parse_args()
    failures = []
    files = [os.path.join(args.testdata, n) for n in sorted(os.listdir(args.testdata))
             if n.endswith((".qvd", ".qvx")) and n != "damaged.qvd"]
    for path in files:
        check_profile(args.cli, path, failures)
        check_diff(args.cli, path, path, failures)
    for x, y in zip(files, files[1:]):
        check_diff(args.cli, x, y, failures)
    for f in failures:
        print(f)
    print(f"{len(files)} files, {len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
