#!/usr/bin/env python3
"""lumo-cli convert over a folder: one output per good table and none for the bad ones (a cut
QVD, a text named .qvd), no temporary files left, a log line per input, exit 1; a second run
converts nothing; GNU parallel running one lumo-cli per file writes the same outputs as --jobs.
info --json over the folder writes one JSON line per table.

Usage: batch_test.py --cli LUMO_CLI --testdata DIR
"""
import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile


def main():
    a = argparse.ArgumentParser()
    a.add_argument("--cli", required=True)
    a.add_argument("--testdata", required=True)
    args = a.parse_args()
    failures = []

    def check(ok, what):
        if not ok:
            failures.append(what)

    with tempfile.TemporaryDirectory() as tmp:
        src = os.path.join(tmp, "lake")
        os.makedirs(os.path.join(src, "2026", "12"))
        good = []
        for name in sorted(os.listdir(args.testdata)):
            if name.endswith((".qvd", ".qvx")) and name != "damaged.qvd":
                shutil.copy(os.path.join(args.testdata, name), src)
                good.append(name)
        shutil.copy(os.path.join(args.testdata, "small.qvd"), os.path.join(src, "2026", "12", "daily.qvd"))
        with open(os.path.join(args.testdata, "medium.qvd"), "rb") as f:
            data = f.read()
        with open(os.path.join(src, "cut.qvd"), "wb") as f:
            f.write(data[: len(data) // 2])
        with open(os.path.join(src, "notes.qvd"), "w") as f:
            f.write("not a table\n")
        out, log = os.path.join(tmp, "out"), os.path.join(tmp, "log.jsonl")

        def convert(*extra):
            return subprocess.run([args.cli, "convert", src, "--out-dir", out, "--to", "txt", "--recursive",
                                   "--jobs", "2", "--log", log, *extra], capture_output=True, text=True)

        r = convert()
        check(r.returncode == 1, f"first run exits {r.returncode}, not 1: {r.stderr}")
        written = sorted(os.path.relpath(os.path.join(d, f), out) for d, _, fs in os.walk(out) for f in fs)
        want = sorted([os.path.splitext(n)[0] + ".txt" for n in good] + [os.path.join("2026", "12", "daily.txt")])
        check(written == want, f"outputs {written}, wanted {want}")
        lines = [json.loads(l) for l in open(log)]
        check(len(lines) == len(good) + 3, f"{len(lines)} log lines for {len(good) + 3} inputs")
        by_input = {os.path.basename(l["input"]): l for l in lines}
        for bad in ("cut.qvd", "notes.qvd"):
            check(by_input.get(bad, {}).get("status") == "failed", f"{bad} is not logged as failed")
            check(bool(by_input.get(bad, {}).get("error")), f"{bad} is logged without its error")
        check(by_input["small.qvd"]["rows"] == 606 and by_input["small.qvd"]["status"] == "ok", "small.qvd's log line")
        for l in lines:
            check(set(l) == {"input", "output", "status", "rows", "bytes", "seconds", "error"}, f"log keys {sorted(l)}")

        r = convert()
        again = [json.loads(l) for l in open(log)][len(lines):]
        check(sorted({l["status"] for l in again}) == ["failed", "skipped"], f"second run: {[l['status'] for l in again]}")
        r = convert("--force")
        forced = [json.loads(l) for l in open(log)][len(lines) + len(again):]
        check(sum(l["status"] == "ok" for l in forced) == len(good) + 1, "--force converts again")

        # GNU parallel: one lumo-cli per file, the same outputs as --jobs.
        if shutil.which("parallel"):
            par = os.path.join(tmp, "par")
            os.makedirs(par)
            tables = [os.path.join(src, n) for n in good]
            subprocess.run(["parallel", "--will-cite", "-j", "2", args.cli, "convert", "{}",
                            os.path.join(par, "{/.}.txt"), ":::", *tables], capture_output=True)
            for n in good:
                t = os.path.splitext(n)[0] + ".txt"
                with open(os.path.join(out, t), "rb") as a_, open(os.path.join(par, t), "rb") as b_:
                    check(a_.read() == b_.read(), f"GNU parallel wrote another {t}")
        else:
            print("SKIP: GNU parallel is not installed")

        r = subprocess.run([args.cli, "info", "--json", src, "--recursive"], capture_output=True, text=True)
        inventory = [json.loads(l) for l in r.stdout.splitlines()]
        check(r.returncode == 1, f"info over a folder with bad tables exits {r.returncode}")
        check(len(inventory) == len(good) + 3, f"{len(inventory)} inventory lines")
        check(sum("error" in i for i in inventory) == 2, "the two bad tables are inventoried with their errors")

        # Text input options reach every file's conversion, and another choice converts again.
        texts, tout = os.path.join(tmp, "texts"), os.path.join(tmp, "tout")
        os.makedirs(texts)
        with open(os.path.join(texts, "days.csv"), "w") as f:
            f.write("d|n\n05.01.2024|1\n29.02.2024|2\n")

        def convert_texts(*extra):
            return subprocess.run([args.cli, "convert", os.path.join(texts, "days.csv"), "--out-dir", tout, "--to", "qvd",
                                   "--in-delimiter", "|",
                                   *extra], capture_output=True, text=True)

        def field_type():
            r = subprocess.run([args.cli, "info", os.path.join(tout, "days.qvd"), "--json"], capture_output=True,
                               text=True)
            return json.loads(r.stdout)["fields"][0].get("xmlType") if r.returncode == 0 else r.stderr

        r = convert_texts("--date-format", "DD.MM.YYYY")
        check(r.returncode == 0, f"converting text tables exits {r.returncode}: {r.stderr}")
        check(field_type() == "DATE", f"with a date form the field is {field_type()}, not DATE")
        r = convert_texts("--date-format", "ISO")
        check(r.returncode == 0 and field_type() != "DATE", f"with ISO dates only the field is {field_type()}")

        leftovers = [f for d, _, fs in os.walk(tmp) for f in fs if f.endswith(".tmp")]
        check(not leftovers, f"temporary files left: {leftovers}")

    for f in failures:
        print("FAIL:", f)
    print(f"{0 if failures else 1} passed, {1 if failures else 0} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
