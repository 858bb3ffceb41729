#!/usr/bin/env python3
"""Reads a small grid exported to each of the six kinds back with independent readers: csv for
.csv and .tab, openpyxl for .xlsx, xlrd for .xls, html.parser for .html, and a group and control
word check for .rtf. The grid is the one ToolsTests builds (GridFixture). Exits 77 (skipped)
when a reader module is missing, 1 with the differences otherwise.

Usage: read_grid_exports.py FOLDER   (FOLDER holds grid.csv grid.tab grid.xls grid.xlsx grid.rtf grid.html)
"""
import csv
import datetime
import os
import re
import sys
from html.parser import HTMLParser

try:
    import openpyxl
    import xlrd
except ImportError as missing:
    print(f"skipped: {missing}")
    sys.exit(77)

TITLES = ["Name", "Count", "Price", "Day", "Stamp"]
NAMES = ['plain', 'comma, inside', 'say "hi"', "two\nlines", "<b>&amp;</b> {x} \\ 'q'", "größe 中文"]
ROWS = len(NAMES)


def count(i):
    return i * 1000 - 3


def price(i):
    return i + 0.25


def day(i):
    return datetime.date(2024, 2, 27) + datetime.timedelta(days=i)


def stamp(i):
    return datetime.datetime(2023, 12, 31, 13, 45, 30) + datetime.timedelta(days=i)


def text_rows():
    """The cells as the grid shows them (what the text exports carry)."""
    rows = []
    for i, name in enumerate(NAMES):
        rows.append([name, str(count(i)), f"{price(i):g}", day(i).isoformat(),
                     stamp(i).strftime("%Y-%m-%dT%H:%M:%S.000")])
    return rows


errors = []


def expect(what, got, want):
    if got != want:
        errors.append(f"{what}: got {got!r}, want {want!r}")


def check_delimited(path, delimiter):
    with open(path, newline="", encoding="utf-8") as f:
        rows = list(csv.reader(f, delimiter=delimiter, strict=True))
    expect(f"{path} rows", rows, [TITLES] + text_rows())


def check_xlsx(path):
    book = openpyxl.load_workbook(path)
    sheet = book.active
    got = [[c.value for c in row] for row in sheet.iter_rows()]
    expect(f"{path} titles", got[0], TITLES)
    for i in range(ROWS):
        row = sheet[i + 2]
        expect(f"{path} name {i}", row[0].value, NAMES[i])
        expect(f"{path} count {i}", (row[1].value, row[1].data_type), (count(i), "n"))
        expect(f"{path} price {i}", row[2].value, price(i))
        # Dates come back as date-times because their cells carry a date format.
        expect(f"{path} day {i}", row[3].value, datetime.datetime.combine(day(i), datetime.time()))
        expect(f"{path} day format {i}", row[3].number_format, "dd/mm/yyyy")
        expect(f"{path} stamp {i}", row[4].value, stamp(i))
        expect(f"{path} stamp format {i}", row[4].number_format, "dd/mm/yyyy")
    expect(f"{path} row count", sheet.max_row, ROWS + 1)


def check_xls(path):
    book = xlrd.open_workbook(path, formatting_info=True)
    sheet = book.sheet_by_index(0)
    expect(f"{path} titles", sheet.row_values(0), TITLES)
    expect(f"{path} rows", sheet.nrows, ROWS + 1)
    for i in range(ROWS):
        r = i + 1
        expect(f"{path} name {i}", sheet.cell_value(r, 0), NAMES[i])
        expect(f"{path} count {i}", (sheet.cell_type(r, 1), sheet.cell_value(r, 1)), (xlrd.XL_CELL_NUMBER, count(i)))
        expect(f"{path} price {i}", sheet.cell_value(r, 2), price(i))
        for col, want in ((3, datetime.datetime.combine(day(i), datetime.time())), (4, stamp(i))):
            cell = sheet.cell(r, col)
            expect(f"{path} date type {i},{col}", cell.ctype, xlrd.XL_CELL_DATE)
            got = xlrd.xldate_as_datetime(cell.value, book.datemode)
            expect(f"{path} date {i},{col}", got, want)
            fmt = book.format_map[book.xf_list[cell.xf_index].format_key].format_str
            expect(f"{path} date format {i},{col}", fmt, "dd/mm/yyyy")


class Table(HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.rows, self.cell = [], None

    def handle_starttag(self, tag, attrs):
        if tag == "tr":
            self.rows.append([])
        elif tag in ("td", "th"):
            self.cell = ""
        elif tag == "br" and self.cell is not None:
            self.cell += "\n"

    def handle_endtag(self, tag):
        if tag in ("td", "th"):
            self.rows[-1].append(self.cell)
            self.cell = None

    def handle_data(self, data):
        if self.cell is not None:
            self.cell += data


def check_html(path):
    parser = Table()
    with open(path, encoding="utf-8") as f:
        parser.feed(f.read())
    expect(f"{path} rows", parser.rows, [TITLES] + text_rows())


def rtf_text(source):
    """The cells of an RTF table: \\cell ends a cell, \\row a row; escapes and \\uN decoded."""
    depth, rows, row, cell = 0, [], [], ""
    i = 0
    while i < len(source):
        ch = source[i]
        if ch == "{":
            depth += 1
        elif ch == "}":
            depth -= 1
            if depth < 0:
                errors.append(f"unbalanced '}}' at {i}")
                return rows
        elif ch == "\\":
            m = re.match(r"\\([a-z]+)(-?\d+)? ?|\\([\\{}])", source[i:])
            if not m:
                errors.append(f"bad control at {i}: {source[i:i+10]!r}")
                return rows
            word, arg, literal = m.groups()
            if literal:
                cell += literal
            elif word == "u":
                cell += chr(int(arg) & 0xFFFF)
                i += m.end()
                if source[i] == "?":  # the stand-in of readers without Unicode
                    i += 1
                continue
            elif word == "line":
                cell += "\n"
            elif word == "cell":
                row.append(cell)
                cell = ""
            elif word == "row":
                rows.append(row)
                row = []
            elif word == "pard":
                cell = ""
            i += m.end()
            continue
        elif ch not in "\r\n" and depth == 1:
            cell += ch
        i += 1
    if depth != 0:
        errors.append(f"{depth} groups left open")
    return rows


def check_rtf(path):
    with open(path, "rb") as f:
        raw = f.read()
    try:
        source = raw.decode("ascii")
    except UnicodeDecodeError:
        errors.append(f"{path}: not plain ASCII")
        return
    if not source.startswith("{\\rtf1"):
        errors.append(f"{path}: no RTF header")
    rows = rtf_text(source)
    expect(f"{path} rows", rows, [TITLES] + text_rows())


def main():
    folder = sys.argv[1]
    check_delimited(os.path.join(folder, "grid.csv"), ",")
    check_delimited(os.path.join(folder, "grid.tab"), "\t")
    check_xlsx(os.path.join(folder, "grid.xlsx"))
    check_xls(os.path.join(folder, "grid.xls"))
    check_html(os.path.join(folder, "grid.html"))
    check_rtf(os.path.join(folder, "grid.rtf"))
    for e in errors:
        print(e)
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main())
