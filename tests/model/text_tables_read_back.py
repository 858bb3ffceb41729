#!/usr/bin/env python3
"""Text tables converted to QVD by lumo-cli and read back by an independent QVD reader.

The CSVs are the display texts of the test data's tables (written by lumo-cli convert) and a few
made here with quoting, line breaks, a byte-order mark and a semicolon; the JSON lines file is
made here. Python's csv and json modules say what each cell holds; the QVD must hold the same
texts, the number where the CSV holds a number (dual where its text is not the plain form), the
day number of an ISO date or timestamp, and Null where the cell is empty.

Usage: text_tables_read_back.py --cli LUMO_CLI --testdata DIR --folder WORK
"""
import argparse
import csv
import datetime
import json
import os
import re
import subprocess
import sys
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "qvd"))
from independent_qvd_reader import read_qvd  # noqa: E402

NUMBER = re.compile(r"[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?")
DATE = re.compile(r"(\d{4})-(\d\d)-(\d\d)(?:[ T](\d\d):(\d\d)(?::(\d\d)(?:\.(\d{1,9}))?)?)?")
EPOCH = datetime.datetime(1899, 12, 30)


def expected(text):
    """What a cell's text must become: None, ("n", number) or ("t", text)."""
    if text == "":
        return None
    m = DATE.fullmatch(text)
    if m:
        y, mo, d, h, mi, s, f = m.groups()
        try:
            when = datetime.datetime(int(y), int(mo), int(d), int(h or 0), int(mi or 0), int(s or 0))
            return ("n", (when - EPOCH).total_seconds() / 86400 + (float("0." + f) / 86400 if f else 0))
        except ValueError:
            return ("t", text)
    if NUMBER.fullmatch(text):
        return ("n", float(text))
    return ("t", text)


def same(want, got, text):
    """got is the reader's value with keep_duals: None, a number, a text or (number, text)."""
    if want is None:
        return got is None
    if want[0] == "t":
        return got == text
    number = got[0] if isinstance(got, tuple) else got
    if isinstance(number, str) or number is None:
        return False
    if abs(number - want[1]) > 1e-9 * max(1.0, abs(want[1])):
        return False
    # A dual keeps the cell's own text; a plain number's text is the number's plain form.
    return got[1] == text if isinstance(got, tuple) else float(text) == number


def check_csv(cli, source, work, failures, delimiter=","):
    name = os.path.splitext(os.path.basename(source))[0]
    out = os.path.join(work, name + ".qvd")
    subprocess.run([cli, "convert", source, out], check=True, capture_output=True)
    with open(source, newline="", encoding="utf-8-sig") as f:
        rows = list(csv.reader(f, delimiter=delimiter))
    names, cells = read_qvd(out, keep_duals=True)
    if names != rows[0]:
        failures.append("%s: fields %r, not %r" % (name, names, rows[0]))
        return
    body = [r for r in rows[1:] if r]
    if len(cells) != len(body):
        failures.append("%s: %d rows, not %d" % (name, len(cells), len(body)))
        return
    bad = 0
    for r, (texts, values) in enumerate(zip(body, cells)):
        for c, (text, got) in enumerate(zip(texts, values)):
            if not same(expected(text), got, text):
                bad += 1
                if bad <= 5:
                    failures.append("%s row %d field %s: %r read back as %r" % (name, r + 1, names[c], text, got))
    return out


def field_formats(path):
    data = open(path, "rb").read()
    root = ET.fromstring(data[:data.index(b"\0")].decode("utf-8"))
    return {f.findtext("FieldName"): (f.findtext("NumberFormat/Type"),
                                      [t.text for t in f.iter("String")]) for f in root.find("Fields")}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--cli", required=True)
    ap.add_argument("--testdata", required=True)
    ap.add_argument("--folder", required=True)
    a = ap.parse_args()
    os.makedirs(a.folder, exist_ok=True)
    failures = []
    for table in ("small.qvd", "medium.qvd", "large.qvd", "CurrencyExchangeRate.qvx"):
        csv_file = os.path.join(a.folder, os.path.splitext(table)[0] + ".csv")
        subprocess.run([a.cli, "convert", os.path.join(a.testdata, table), csv_file], check=True, capture_output=True)
        check_csv(a.cli, csv_file, a.folder, failures)

    made = os.path.join(a.folder, "made.csv")
    with open(made, "w", encoding="utf-8-sig", newline="") as f:
        w = csv.writer(f, delimiter=";", lineterminator="\r\n")
        w.writerow(["id", "text", "amount", "day", "stamp"])
        w.writerow(["1", 'say "hi";\nbye', "1.50", "2020-02-29", "2020-02-29 13:45:00"])
        w.writerow(["2", "Zürich 東京", "007", "1999-12-31", "2020-03-01T00:00:00.5"])
        w.writerow(["3", "", "-1e3", "", "2021-01-01 00:00"])
        w.writerow(["4", "2020-02-30", "12345678901", "2000-01-01", ""])
    out = check_csv(a.cli, made, a.folder, failures, delimiter=";")
    if out:
        formats = field_formats(out)
        for field, want in {"day": ("DATE", ["$numeric", "$integer", "$timestamp", "$date"]),
                            "stamp": ("TIMESTAMP", ["$numeric", "$timestamp"]),
                            "id": ("INTEGER", ["$numeric", "$integer"])}.items():
            if formats.get(field) != want:
                failures.append("made.csv: %s has format %r, not %r" % (field, formats.get(field), want))

    lines = [{"k": 1, "s": "x", "deep": {"a": [1, 2]}}, {"s": None, "n": 2.5, "k": -3}, {"t": True}]
    jsonl = os.path.join(a.folder, "made.jsonl")
    with open(jsonl, "w", encoding="utf-8") as f:
        f.write("\n".join(json.dumps(line) for line in lines) + "\n")
    out = os.path.join(a.folder, "made_jsonl.qvd")
    subprocess.run([a.cli, "convert", jsonl, out], check=True, capture_output=True)
    names, cells = read_qvd(out, keep_duals=True)
    keys = list(dict.fromkeys(k for line in lines for k in line))
    if names != keys:
        failures.append("made.jsonl: fields %r, not %r" % (names, keys))
    for line, row in zip(lines, cells):
        for key, got in zip(names, row):
            v = line.get(key)
            want = (None if v is None else "true" if v is True else json.dumps(v) if isinstance(v, (dict, list))
                    else v)
            if got != want:
                failures.append("made.jsonl %s: %r read back as %r" % (key, v, got))

    for f in failures:
        print("FAIL", f)
    print("text tables read back: %s" % ("%d failures" % len(failures) if failures else "all match"))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
