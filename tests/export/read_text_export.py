#!/usr/bin/env python3
"""Reads the tab-separated text output back with Python's csv reader (tab delimiter, double-quote
quoting with doubled inner quotes, the dialect of the LOAD statement's msq quoting): every value
must come back exactly, quotes, tabs, line breaks and surrounding spaces included.

Usage: read_text_export.py --writer PATH/lumo_spreadsheet_writer --folder WORK_FOLDER
"""
import argparse
import csv
import os
import subprocess
import sys


def escape(cell):
    return cell.replace("\\", "\\\\").replace("\t", "\\t").replace("\n", "\\n").replace("\r", "\\r")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--writer", required=True)
    parser.add_argument("--folder", required=True)
    args = parser.parse_args()
    os.makedirs(args.folder, exist_ok=True)

    header = ['Said "hi"', "Tab\tName", "  Spaced", "Plain"]
    rows = [
        ['He said "hi"', '"', '""', '"quoted"'],
        ["a\tb", "line1\nline2", "crlf\r\nend", "cr\ronly"],
        ["  leading", "trailing  ", " ", ""],
        ['"\t\n"', "é中😀", "back\\slash", "'single'"],
        ["", "", "", ""],
    ]
    source = os.path.join(args.folder, "table.txt")
    with open(source, "w", encoding="utf-8", newline="\n") as f:
        for row in [header] + rows:
            f.write("\t".join(escape(cell) for cell in row) + "\n")
    out = os.path.join(args.folder, "out.txt")
    run = subprocess.run([args.writer, source, out], capture_output=True, text=True)
    if run.returncode != 0:
        print(f"the writer failed: {run.stderr.strip()}")
        return 1
    with open(out, encoding="utf-8", newline="") as f:
        got = list(csv.reader(f, delimiter="\t", quotechar='"', doublequote=True, strict=True))
    expected = [header] + rows
    errors = []
    if len(got) != len(expected):
        errors.append(f"{len(got)} rows read back, expected {len(expected)}: {got!r}")
    for r, (want, have) in enumerate(zip(expected, got)):
        if want != have:
            errors.append(f"row {r}: {have!r}, expected {want!r}")
    for e in errors:
        print(e)
    if not errors:
        print(f"{len(expected)} rows read back exactly")
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main())
