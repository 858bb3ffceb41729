#!/usr/bin/env python3
"""Reads QVD files the way other QVD libraries do, to check that the files lumo writes are
accepted outside lumo: every file lumo-cli converts (real Qlik files re-saved, QVX tables turned
into QVD, single-row tables whose columns need no bits) must read here with the same cells as
its source.

Usage: independent_qvd_reader.py --cli LUMO_CLI --testdata DIR --folder WORK
"""
import argparse
import os
import shutil
import struct
import subprocess
import sys
import xml.etree.ElementTree as ET


def read_qvd(path, kinds=False, keep_duals=False):
    """The cells of a QVD file, row by row: text, number or None (Null). With kinds, every value
    is ("n", number) for the numeric symbols (dual ones too) or ("t", text); with keep_duals a
    dual value is the pair (number, text)."""
    data = open(path, "rb").read()
    end = data.index(b"\0")
    # Strict where other readers are strict.
    root = ET.fromstring(data[:end].decode("utf-8"))
    rows = int(root.findtext("NoOfRecords"))
    size = int(root.findtext("RecordByteSize"))
    if rows > 0 and size == 0:
        raise ValueError("Record byte size cannot be zero when records exist")
    start = end + 1
    fields = []
    for f in root.find("Fields"):
        offset, length = int(f.findtext("Offset")), int(f.findtext("Length"))
        table = data[start + offset:start + offset + length]
        symbols, p = [], 0
        while p < len(table):
            kind = table[p]
            p += 1
            if kind == 1:
                v = struct.unpack_from("<i", table, p)[0]; p += 4
                symbols.append(("n", v) if kinds else v)
            elif kind == 2:
                v = struct.unpack_from("<d", table, p)[0]; p += 8
                symbols.append(("n", v) if kinds else v)
            elif kind in (4, 5, 6):
                number = None if kind == 4 else struct.unpack_from("<i" if kind == 5 else "<d", table, p)[0]
                p += {4: 0, 5: 4, 6: 8}[kind]
                z = table.index(b"\0", p)
                text = table[p:z].decode("utf-8"); p = z + 1
                if kinds:
                    symbols.append(("t", text) if number is None else ("n", number))
                else:
                    symbols.append((number, text) if keep_duals and number is not None else text)
            else:
                raise ValueError("unknown symbol type %d" % kind)
        if len(symbols) != int(f.findtext("NoOfSymbols")):
            raise ValueError("symbol count of %s" % f.findtext("FieldName"))
        fields.append((f.findtext("FieldName"), int(f.findtext("BitOffset")), int(f.findtext("BitWidth")),
                       int(f.findtext("Bias")), symbols))
    index = start + int(root.findtext("Offset"))
    if len(data) < index + rows * size:
        raise ValueError("index table cut short")
    out = []
    for r in range(rows):
        record = int.from_bytes(data[index + r * size:index + (r + 1) * size], "little")
        row = []
        for name, bit, width, bias, symbols in fields:
            n = ((record >> bit) & ((1 << width) - 1)) + bias if width else bias
            if n < 0:
                row.append(None)
            elif n < len(symbols):
                row.append(symbols[n])
            else:
                raise ValueError("symbol %d of %s out of range" % (n, name))
        out.append(row)
    return [f[0] for f in fields], out


def head(cli, path):
    return subprocess.run([cli, "head", path, "-n", "all"], check=True, capture_output=True).stdout


def main():
    a = argparse.ArgumentParser()
    a.add_argument("--cli", required=True)
    a.add_argument("--testdata", required=True)
    a.add_argument("--folder", required=True)
    args = a.parse_args()
    shutil.rmtree(args.folder, ignore_errors=True)
    os.makedirs(args.folder)
    failures = 0
    sources = sorted(n for n in os.listdir(args.testdata)
                     if n.endswith((".qvd", ".qvx")) and n != "damaged.qvd")
    for name in sources:
        source = os.path.join(args.testdata, name)
        target = os.path.join(args.folder, name + ".qvd")
        subprocess.run([args.cli, "convert", source, target], check=True, capture_output=True)
        try:
            names, rows = read_qvd(target)
            if name.endswith(".qvd"):
                # Re-saved Qlik files: the same cells as the original, read by the same reader.
                if (names, rows) != read_qvd(source):
                    raise ValueError("cells differ from the original")
            # Every written file shows in lumo what it showed before it was written.
            if head(args.cli, target) != head(args.cli, source):
                raise ValueError("lumo shows other cells than the source's")
            if name.endswith(".qvd") and len(names) > 2 and not any("," in n for n in names):
                # A choice of fields (the last, then the first) is a whole QVD of those fields:
                # header, symbol tables and records agree without the others.
                chosen = os.path.join(args.folder, name + ".chosen.qvd")
                subprocess.run([args.cli, "convert", source, chosen, "--fields", names[-1] + "," + names[0]],
                               check=True, capture_output=True)
                if read_qvd(chosen) != ([names[-1], names[0]], [[r[-1], r[0]] for r in rows]):
                    raise ValueError("the chosen fields hold other cells than the source's")
            print("ok   %s: %d rows, %d fields" % (name, len(rows), len(names)))
        except Exception as e:  # noqa: BLE001 - report every file
            failures += 1
            print("FAIL %s: %s" % (name, e))
    print("%d passed, %d failed" % (len(sources) - failures, failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
