#!/usr/bin/env python3
"""Reads the CSV, JSON lines, JSON, SQLite and Parquet files lumo-cli writes back with readers
that owe nothing to lumo: DuckDB (its Node package) for CSV, JSON and Parquet, Python's json and
sqlite3 modules. Every file of the test data and the edge-case tables is converted to each kind;
each output must hold the source's fields and rows, and every cell the source's value: Null
where it is Null, the number where the source holds a number (duals by their number), the date
of a date field, and the display text (as lumo-cli head shows it) where a text is written.

Usage: read_outputs_back.py --cli LUMO_CLI --edge-writer LUMO_EDGE_TABLES --testdata DIR
                            --folder WORK --install SCRIPT
Exits 77 (skipped) when DuckDB's Node package cannot be installed (no npm or no registry).
"""
import argparse
import datetime
import json
import math
import os
import shutil
import sqlite3
import subprocess
import sys
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "qvd"))
from independent_qvd_reader import read_qvd  # noqa: E402

DUMP = r"""
import { DuckDBInstance } from '@duckdb/node-api';
const instance = await DuckDBInstance.create(':memory:');
const connection = await instance.connect();
const result = await connection.runAndReadAll(process.argv[2]);
process.stdout.write(JSON.stringify({names: result.columnNames(),
                                     types: result.columnTypes().map(String),
                                     rows: result.getRowsJson()}));
"""

EPOCH = datetime.datetime(1899, 12, 30)
FIRST_DAY_OF_3001 = 401769


class Source:
    """A source table: field names, the display texts (lumo-cli head), the raw values where the
    file is a QVD (None, int, float, str, or (number, text) for a dual) and its date fields."""

    def __init__(self, cli, path):
        out = subprocess.run([cli, "head", path, "-n", "all"], check=True, capture_output=True).stdout.decode("utf-8")
        lines = out.split("\n")[:-1]
        self.names = [unescape(c) for c in lines[0].split("\t")]
        self.texts = [[unescape(c) for c in line.split("\t")] for line in lines[1:]]
        self.raw = None
        self.date_fields = set()
        if path.endswith(".qvd"):
            names, self.raw = read_qvd(path, keep_duals=True)
            assert names == self.names, (names, self.names)
            data = open(path, "rb").read()
            root = ET.fromstring(data[:data.index(b"\0")].decode("utf-8"))
            for i, f in enumerate(root.find("Fields")):
                tags = "".join(t.text or "" for t in f.iter("String"))
                kind = (f.findtext("NumberFormat/Type") or "").upper()
                if "$timestamp" in tags or kind in ("DATE", "TIME", "TIMESTAMP"):
                    self.date_fields.add(i)

    def value(self, r, c):
        """('null',), ('number', n), ('text', s) or ('date', n): what the cell holds."""
        text = self.texts[r][c]
        if self.raw is None:  # a QVX table holds texts; an empty one is Null
            return ("null",) if text == "" else ("text", text)
        v = self.raw[r][c]
        if v is None:
            return ("null",)
        if isinstance(v, tuple):
            v = v[0]
        elif isinstance(v, str):
            return ("text", text)
        if c in self.date_fields and EPOCH_MIN <= v < FIRST_DAY_OF_3001 and math.isfinite(v):
            return ("date", v)
        return ("number", v)

    def all_numbers(self, c):
        kinds = {self.value(r, c)[0] for r in range(len(self.texts))} - {"null"}
        return bool(kinds) and kinds <= {"number", "date"}


EPOCH_MIN = -693593


def unescape(cell):
    out, i = [], 0
    while i < len(cell):
        if cell[i] == "\\" and i + 1 < len(cell):
            out.append({"t": "\t", "n": "\n", "r": "\r", "\\": "\\"}[cell[i + 1]])
            i += 2
        else:
            out.append(cell[i])
            i += 1
    return "".join(out)


def as_datetime(days):
    return EPOCH + datetime.timedelta(milliseconds=round(days * 86400000))


def check_cell(expected, got, text):
    """got: ('null',), ('int', i), ('float', f), ('date', 'YYYY-MM-DD'), ('ts', datetime) or
    ('text', s). Returns an error text or None."""
    kind = expected[0]
    if kind == "null" or got[0] == "null":
        return None if kind == got[0] else "expected %r, got %r" % (expected, got)
    if got[0] == "text":
        return None if got[1] == text else "text %r, expected the display text %r" % (got[1], text)
    if kind == "text":
        try:  # a QVX table's texts are written as numbers when every text of the field is one
            n = int(text) if got[0] == "int" and text.lstrip("-").isdigit() else float(text)
        except ValueError:
            return "a number %r for the text %r" % (got, text)
        return None if n == got[1] else "number %r for the text %r" % (got[1], text)
    v = expected[1]
    if got[0] in ("int", "float"):
        if kind == "date":
            return "a number %r for a date" % (got,)
        return None if got[1] == v and (got[0] == "float" or float(v).is_integer()) else "number %r, expected %r" % (got[1], v)
    if kind != "date":
        return "a date %r for the number %r" % (got, v)
    if got[0] == "date":
        return None if float(v).is_integer() and got[1] == as_datetime(v).date().isoformat() else "date %r for %r" % (got[1], v)
    return None if got[1] == as_datetime(v) else "timestamp %r for %r" % (got[1], v)


def duck(dump, sql):
    out = subprocess.run(["node", dump, sql], check=True, capture_output=True, cwd=os.path.dirname(dump))
    return json.loads(out.stdout)


def from_duck(value, column_type):
    if value is None:
        return ("null",)
    if column_type in ("BIGINT", "INTEGER", "HUGEINT"):
        return ("int", int(value))
    if column_type == "DOUBLE":
        return ("float", float(value))
    if column_type == "DATE":
        return ("date", value)
    if column_type.startswith("TIMESTAMP"):
        return ("ts", datetime.datetime.fromisoformat(value))
    return ("text", value)


def from_json(value):
    if value is None:
        return ("null",)
    if isinstance(value, bool):
        return ("text", str(value))
    if isinstance(value, int):
        return ("int", value)
    if isinstance(value, float):
        return ("float", value)
    if len(value) == 10 and value[4] == "-" and value[7] == "-":
        return ("date", value)
    if len(value) >= 19 and value[10] == "T":
        try:
            return ("ts", datetime.datetime.fromisoformat(value))
        except ValueError:
            pass
    return ("text", value)


def from_sqlite(value, declared, is_date):
    if value is None:
        return ("null",)
    if declared == "INTEGER":
        return ("int", value) if isinstance(value, int) else ("bad", value)
    if declared == "REAL":
        return ("float", value) if isinstance(value, float) else ("bad", value)
    return from_json(value) if is_date else ("text", value)


def compare(src, names, rows, what, numbers_typed):
    """rows: lists of got-cells. numbers_typed: a field of only numbers must not come as texts."""
    if names != src.names:
        return "%s: fields %r, expected %r" % (what, names, src.names)
    if len(rows) != len(src.texts):
        return "%s: %d rows, expected %d" % (what, len(rows), len(src.texts))
    for c in range(len(names)):
        if numbers_typed and src.raw is not None and src.all_numbers(c):
            if any(row[c][0] == "text" for row in rows):
                return "%s: field %s holds only numbers but was written as texts" % (what, names[c])
    for r, row in enumerate(rows):
        for c, got in enumerate(row):
            error = check_cell(src.value(r, c), got, src.texts[r][c])
            if error:
                return "%s: row %d, field %s: %s" % (what, r + 1, names[c], error)
    return None


def check_csv(src, path, dump, delimiter):
    raw = open(path, "rb").read()
    if raw.startswith(b"\xef\xbb\xbf"):
        return "csv: starts with a byte-order mark"
    d = duck(dump, "SELECT * FROM read_csv('%s', header=true, all_varchar=true, delim='%s', quote='\"', "
                   "escape='\"', auto_detect=false, columns={%s})" % (
                       path, delimiter, ",".join("'%s': 'VARCHAR'" % n.replace("'", "''") for n in src.names))
             if src.names else "SELECT 1")
    rows = [[("text", v) if v is not None else ("text", "") for v in row] for row in d["rows"]]
    # CSV has no Null: Null and the empty text are both the empty field.
    texts = [[("text", t) for t in row] for row in src.texts]
    if len(rows) != len(texts):
        return "csv: %d rows, expected %d" % (len(rows), len(texts))
    header = raw.split(b"\r\n", 1)[0].decode("utf-8")
    if rows != texts:
        for r, (a, b) in enumerate(zip(rows, texts)):
            if a != b:
                return "csv: row %d is %r, expected %r" % (r + 1, a, b)
    if not header and src.names:
        return "csv: no header"
    return None


def check_json(src, path, dump, array):
    text = open(path, encoding="utf-8").read()
    objects = json.loads(text) if array else [json.loads(line) for line in text.split("\n") if line]
    names = list(objects[0].keys()) if objects else src.names
    rows = [[from_json(o[n]) for n in names] for o in objects if list(o.keys()) == names]
    if len(rows) != len(objects):
        return "json: an object without the fields in order"
    error = compare(src, names, rows, "json", True)
    if error or not objects:
        return error
    d = duck(dump, "SELECT count(*) FROM read_json('%s', format='%s')" % (path, "array" if array else "newline_delimited"))
    return None if int(d["rows"][0][0]) == len(objects) else "json: DuckDB reads %s rows" % d["rows"][0][0]


def literal(value, column_type):
    if column_type == "VARCHAR":
        return "'%s'" % value.replace("'", "''")
    if column_type == "DOUBLE":
        return "CAST('%r' AS DOUBLE)" % value
    if column_type in ("DATE", "TIMESTAMP"):
        return "%s '%s'" % (column_type, value)
    return value


def check_parquet(src, path, dump):
    d = duck(dump, "SELECT * FROM read_parquet('%s')" % path)
    rows = [[from_duck(v, d["types"][c]) for c, v in enumerate(row)] for row in d["rows"]]
    error = compare(src, d["names"], rows, "parquet", True)
    if error or not d["rows"]:
        return error
    # Filters on each column's first and last values: row groups are skipped by their statistics,
    # so wrong minimums or maximums lose rows here.
    checks, expected = [], []
    for c, (name, column_type) in enumerate(zip(d["names"], d["types"])):
        for value in {v[c] for v in (d["rows"][0], d["rows"][-1]) if v[c] is not None}:
            quoted = '"%s"' % name.replace('"', '""')
            checks.append("SELECT count(*) FROM read_parquet('%s') WHERE %s = %s" % (path, quoted, literal(value, column_type)))
            expected.append((name, value, sum(1 for row in d["rows"] if row[c] == value)))
    if not checks:
        return None
    counts = duck(dump, " UNION ALL ".join("SELECT %d, (%s)" % (i, q) for i, q in enumerate(checks)))["rows"]
    for i, count in sorted((int(r[0]), int(r[1])) for r in counts):
        if count != expected[i][2]:
            return "parquet: %d rows where %s = %r, expected %d" % (count, expected[i][0], expected[i][1], expected[i][2])
    return None


def check_sqlite(src, path, table):
    db = sqlite3.connect(path)
    try:
        tables = [r[0] for r in db.execute("SELECT name FROM sqlite_master WHERE type='table'")]
        if tables != [table]:
            return "sqlite: tables %r, expected [%r]" % (tables, table)
        info = db.execute('PRAGMA table_info("%s")' % table.replace('"', '""')).fetchall()
        names, declared = [r[1] for r in info], [r[2] for r in info]
        rows = [[from_sqlite(v, declared[c], c in src.date_fields) for c, v in enumerate(row)]
                for row in db.execute('SELECT * FROM "%s" ORDER BY rowid' % table.replace('"', '""'))]
    finally:
        db.close()
    return compare(src, names, rows, "sqlite", True)


def main():
    a = argparse.ArgumentParser()
    a.add_argument("--cli", required=True)
    a.add_argument("--edge-writer", required=True)
    a.add_argument("--testdata", required=True)
    a.add_argument("--folder", required=True)
    a.add_argument("--install", required=True)
    args = a.parse_args()
    duck_dir = os.path.join(os.path.dirname(args.folder), "duckdb-node")
    if subprocess.run(["bash", args.install, duck_dir]).returncode != 0 or not shutil.which("node"):
        print("SKIPPED: DuckDB's Node package could not be installed (npm or its registry unreachable)")
        return 77
    dump = os.path.join(duck_dir, "dump.mjs")
    with open(dump, "w") as f:
        f.write(DUMP)
    shutil.rmtree(args.folder, ignore_errors=True)
    os.makedirs(args.folder)
    subprocess.run([args.edge_writer, args.folder], check=True)
    sources = [os.path.join(args.testdata, n) for n in sorted(os.listdir(args.testdata))
               if n.endswith((".qvd", ".qvx")) and n != "damaged.qvd"]
    sources += [os.path.join(args.folder, "edge.qvd"), os.path.join(args.folder, "edge.qvx")]
    failures = 0
    for source in sources:
        name = os.path.basename(source)
        src = Source(args.cli, source)
        errors = []
        kinds = ["csv", "jsonl", "json", "parquet", "sqlite"]
        if name != "large.qvd":  # the other delimiter and compressions on the smaller tables
            kinds += ["semicolon.csv", "snappy.parquet", "plain.parquet"]
        for kind in kinds:
            out = os.path.join(args.folder, name + "." + kind)
            options = {"semicolon.csv": ["--delimiter", ";"], "snappy.parquet": ["--compression", "snappy"],
                       "plain.parquet": ["--compression", "none"]}.get(kind, [])
            if kind == "sqlite":  # an existing database is replaced, never added to
                db = sqlite3.connect(out)
                db.execute('CREATE TABLE "T" (x)')
                db.execute("INSERT INTO T VALUES (1)")
                db.commit()
                db.close()
            run = subprocess.run([args.cli, "convert", source, out, "--table-name", "T"] + options, capture_output=True)
            if run.returncode != 0:
                errors.append("%s: lumo-cli failed: %s" % (kind, run.stderr.decode()))
                continue
            try:
                if kind.endswith("csv"):
                    error = check_csv(src, out, dump, ";" if kind.startswith("semicolon") else ",")
                elif kind in ("jsonl", "json"):
                    error = check_json(src, out, dump, kind == "json")
                elif kind.endswith("parquet"):
                    error = check_parquet(src, out, dump)
                else:
                    error = check_sqlite(src, out, "T")
            except Exception as e:  # noqa: BLE001 - report every file
                error = "%s: %s" % (kind, e)
            if error:
                errors.append(error)
        if errors:
            failures += 1
            print("FAIL %s:\n  %s" % (name, "\n  ".join(errors)))
        else:
            print("ok   %s: %d rows, %d fields" % (name, len(src.texts), len(src.names)))
    print("%d passed, %d failed" % (len(sources) - failures, failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
