#!/usr/bin/env python3
"""Converts real files to XLS and XLSX with lumo-cli and reads the workbooks back with xlrd and
openpyxl: every value that lumo-cli head shows as a number must be a number cell whose format
shows that text, every date a date cell, every other value a text cell; a numeric column sums to
the sum of its shown numbers. Exits 77 (skipped) when a reader module is missing.

Usage: read_typed_sheets.py --cli PATH/lumo-cli --testdata FOLDER --folder WORK_FOLDER
"""
import argparse
import datetime
import math
import os
import re
import subprocess
import sys

SKIPPED = 77
try:
    import openpyxl
    import xlrd
except ImportError as missing:
    print(f"skipped: {missing}")
    sys.exit(SKIPPED)
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "qvd"))
from independent_qvd_reader import read_qvd  # noqa: E402

NUMBER = re.compile(r"^-?\d+(\.(\d+))?$")
DATE = re.compile(r"^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}$")
FILES = ["small.qvd", "medium.qvd", "CurrencyExchangeRate.qvx", "test_expressor_single.qvx"]


def unescape(cell):
    return re.sub(r"\\(.)", lambda m: {"t": "\t", "n": "\n", "r": "\r"}.get(m.group(1), m.group(1)), cell)


def head(cli, path):
    run = subprocess.run([cli, "head", path, "-n", "all"], capture_output=True, text=True, check=True)
    lines = run.stdout.split("\n")[:-1]
    return [[unescape(c) for c in line.split("\t")] for line in lines]


def shown(value, fmt):
    """The text a number cell shows with the formats this program writes."""
    if fmt in ("General", ""):
        return None  # not checked: General depends on the reader
    m = re.fullmatch(r"(#,##0|0+)(\.(0+))?", fmt)
    if not m:
        return None
    decimals = len(m.group(3) or "")
    text = f"{abs(value):.{decimals}f}"
    whole, _, frac = text.partition(".")
    if m.group(1) == "#,##0":
        whole = f"{int(whole):,}"
    else:
        whole = whole.rjust(len(m.group(1)), "0")
    return ("-" if value < 0 else "") + whole + ("." + frac if frac else "")


def date_text(dt):
    return dt.strftime("%Y-%m-%d %H:%M:%S.") + f"{dt.microsecond // 1000:03d}"


def check(path, table, symbols, cell_at, errors):
    """table: the texts lumo-cli head shows; symbols: per cell ("n", number), ("t", text) or None."""
    sums = {}
    for r, row in enumerate(table[1:], start=1):
        for c, text in enumerate(row):
            kind, value, fmt = cell_at(r, c)
            symbol = symbols[r - 1][c]
            where = f"{path} R{r + 1}C{c + 1} {text!r}"
            if symbol is None or text == "":
                if kind != "empty":
                    errors.append(f"{where}: {kind} {value!r}, expected an empty cell")
            elif symbol[0] == "t":
                if kind != "text" or value != text:
                    errors.append(f"{where}: {kind} {value!r}, expected the text")
            elif DATE.match(text):
                if kind != "date" or date_text(value) != text:
                    errors.append(f"{where}: {kind} {value!r}, expected the date")
            elif NUMBER.match(text) and math.isclose(float(text), symbol[1], rel_tol=1e-9):
                # A number shown in plain decimals: a number cell that shows the same text.
                # XLSX holds numbers as 16-digit texts: the last binary digit may differ.
                if kind != "number" or not math.isclose(value, symbol[1], rel_tol=1e-15):
                    errors.append(f"{where}: {kind} {value!r} ({fmt}), expected the number {symbol[1]!r}")
                    continue
                want = shown(value, fmt)
                if want is not None and want != text:
                    errors.append(f"{where}: shows {want!r} with format {fmt!r}")
                sums[c] = sums.get(c, 0.0) + value
            elif kind == "number":
                # A number with a text of its own: only when the format shows that text.
                if shown(value, fmt) != text:
                    errors.append(f"{where}: number {value!r} shows {shown(value, fmt)!r} with format {fmt!r}")
            elif kind != "text" or value != text:
                errors.append(f"{where}: {kind} {value!r}, expected the text")
    return sums


def xlsx_cells(path):
    sheet = openpyxl.load_workbook(path)["Data"]
    rows = list(sheet.iter_rows())

    def at(r, c):
        cell = rows[r][c] if r < len(rows) and c < len(rows[r]) else None
        if cell is None or cell.value is None:
            return "empty", None, None
        if isinstance(cell.value, datetime.datetime):
            return "date", cell.value, cell.number_format
        if cell.data_type == "n":
            return "number", cell.value, cell.number_format
        return "text", cell.value, cell.number_format
    return at


def xls_cells(path):
    book = xlrd.open_workbook(path, formatting_info=True)
    sheet = book.sheet_by_index(0)

    def at(r, c):
        if r >= sheet.nrows or c >= sheet.row_len(r):
            return "empty", None, None
        cell = sheet.cell(r, c)
        fmt = book.format_map[book.xf_list[cell.xf_index].format_key].format_str
        if cell.ctype in (xlrd.XL_CELL_EMPTY, xlrd.XL_CELL_BLANK):
            return "empty", None, None
        if cell.ctype == xlrd.XL_CELL_DATE:
            return "date", xlrd.xldate.xldate_as_datetime(cell.value, book.datemode), fmt
        if cell.ctype == xlrd.XL_CELL_NUMBER:
            return "number", cell.value, fmt
        return "text", cell.value, fmt
    return at


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cli", required=True)
    parser.add_argument("--testdata", required=True)
    parser.add_argument("--folder", required=True)
    args = parser.parse_args()
    os.makedirs(args.folder, exist_ok=True)
    errors = []
    for name in FILES:
        source = os.path.join(args.testdata, name)
        table = head(args.cli, source)
        # The symbols behind the cells, as an independent reader finds them in the QVD of the table.
        as_qvd = os.path.join(args.folder, name + ".qvd")
        subprocess.run([args.cli, "convert", source, as_qvd], check=True, capture_output=True)
        symbols = read_qvd(as_qvd, kinds=True)[1]
        expected_sums = {}
        for r, row in enumerate(table[1:]):
            for c, text in enumerate(row):
                symbol = symbols[r][c]
                if (symbol and symbol[0] == "n" and NUMBER.match(text)
                        and math.isclose(float(text), symbol[1], rel_tol=1e-9)):
                    expected_sums[c] = expected_sums.get(c, 0.0) + symbol[1]
        for ext, reader in ((".xlsx", xlsx_cells), (".xls", xls_cells)):
            out = os.path.join(args.folder, name + ext)
            run = subprocess.run([args.cli, "convert", source, out], capture_output=True, text=True)
            if run.returncode != 0:
                errors.append(f"{out}: convert failed: {run.stderr.strip()}")
                continue
            sums = check(out, table, symbols, reader(out), errors)
            for c, want in expected_sums.items():
                if not math.isclose(sums.get(c, 0.0), want, rel_tol=1e-9, abs_tol=1e-9):
                    errors.append(f"{out} column {c + 1}: sums to {sums.get(c, 0.0)}, expected {want}")
            print(f"{out}: {len(table) - 1} rows, {len(expected_sums)} numeric columns")
    for e in errors[:40]:
        print(e)
    if len(errors) > 40:
        print(f"... and {len(errors) - 40} more")
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main())
