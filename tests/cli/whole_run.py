#!/usr/bin/env python3
"""A whole analysis run through kalvera-cli on a generated folder, checked against sums computed here.

Usage: whole_run.py KALVERA_CLI KALVERA_GEN SEED WORKDIR
kalvera-gen writes a small folder; kalvera-cli runs it for several periods and option sets with --movements,
--dataset and --report. From the movement table after the run and the dictionaries of KvDI.wbz this script
builds the working list and the period's movements itself, and checks the totals line on standard output,
the data set and the grand-total row of the workbook (read by Debian's python3-xlrd) against them, and the
.xlsx workbook of a run (read by python3-openpyxl) against the .xls of the same run, cell by cell.
Exits non-zero with a description on the first failure.
"""

import datetime
import json
import math
import os
import re
import shutil
import struct
import subprocess
import sys

CLI, GEN, SEED, WORK = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4]
LINES = 3000
DEBIAN_PYTHON = "/usr/bin/python3"
EPOCH = datetime.date(1899, 12, 30)


class Failure(Exception):
    pass


def check(condition, what):
    if not condition:
        raise Failure(what)


def f32(x):
    """x rounded to a 32-bit float, as the program's row buffer stores it."""
    return struct.unpack("<f", struct.pack("<f", x))[0]


def close(a, b, absolute=0.01, relative=1e-6):
    return abs(a - b) <= max(absolute, relative * max(abs(a), abs(b)))


def day(text):
    """DD.MM.YYYY, with or without a time, as a day count since 30.12.1899 (the time kept as a fraction)."""
    date_part, _, time_part = text.partition(" ")
    d, m, y = (int(p) for p in date_part.split("."))
    value = (datetime.date(y, m, d) - EPOCH).days
    if time_part:
        h, mi, s = (int(p) for p in time_part.split(":"))
        value += (h * 3600 + mi * 60 + s) / 86400.0
    return value


def read_tsv(path):
    with open(path, encoding="utf-8", newline="\n") as f:
        lines = f.read().split("\n")
    check(lines and lines[-1] == "", path + " ends with a line break")
    header = lines[0].split("\t")
    rows = []
    for number, line in enumerate(lines[1:-1], 2):
        fields = line.split("\t")
        check(len(fields) == len(header), "%s line %d has %d fields, not %d" % (path, number, len(fields),
                                                                                len(header)))
        rows.append(dict(zip(header, fields)))
    return header, rows


def small_dictionaries(folder):
    """{number: [text of code 0, code 1, ...]} of the small dictionaries in KvDI.wbz."""
    result = {}
    with open(os.path.join(folder, "KvDI.wbz"), "rb") as f:
        for raw in f.read().split(b"\r\n"):
            m = re.match(rb"B(\d+)\t(.*)$", raw, re.S)
            if m:
                result.setdefault(int(m.group(1)), []).append(m.group(2).decode("cp1251"))
    return result


def code_of(dictionaries, number, text):
    """The code the calculation resolves for a name; None when the dictionary does not hold it (it then
    matches no movement)."""
    entries = dictionaries.get(number, [])
    return entries.index(text) if text in entries else None


def margin_text(revenue, cost):
    """The margin cell as the grid shows it: from the revenue and cost texts with two decimals, read
    without the separator into single precision, the margin cut toward zero to one decimal, written with a
    decimal comma."""
    shown_revenue = f32(float(("%.2f" % revenue).replace(".", "")))
    shown_cost = f32(float(("%.2f" % cost).replace(".", "")))
    profit = f32(shown_revenue - shown_cost)
    if shown_revenue <= 0:
        return ""
    q = math.trunc(1000.0 * profit / shown_revenue) / 10.0
    text = repr(q)
    if text.endswith(".0"):
        text = text[:-2]
    return text.replace(".", ",") + "%"


READ_GRAND_TOTAL = r"""
import json, sys
import xlrd
book = xlrd.open_workbook(sys.argv[1], formatting_info=True)
sheet = book.sheet_by_index(0)
def fmt(c):
    return book.format_map[book.xf_list[c.xf_index].format_key].format_str
rows = [[(c.ctype, c.value, fmt(c)) for c in sheet.row(r)] for r in range(sheet.nrows)]
print(json.dumps({"header": [v for _, v, _ in rows[0]] if rows else [], "last": rows[-1] if rows else [],
                  "body": rows[1:]}))
"""


def shown_percent(kind, value, number_format):
    """What a margin cell of the workbook shows: a number in the format "0%" or "0.0%" as Excel writes it
    with the decimal comma; "" for an empty cell."""
    if kind != 2:
        return "" if kind in (0, 6) else "not a number: %r" % (value,)
    decimals = {"0%": 0, "0.0%": 1}.get(number_format)
    if decimals is None:
        return "format %r" % number_format
    return ("%.*f" % (decimals, value * 100)).replace(".", ",") + "%"


READ_CELLS_XLS = r"""
import json, sys
import xlrd
sheet = xlrd.open_workbook(sys.argv[1], formatting_info=True).sheet_by_index(0)
cells = {"%d,%d" % (r, c): sheet.cell_value(r, c) for r in range(sheet.nrows) for c in range(sheet.ncols)
         if sheet.cell_type(r, c) in (xlrd.XL_CELL_TEXT, xlrd.XL_CELL_NUMBER)}
merges = sorted([r0, c0, r1 - 1, c1 - 1] for r0, r1, c0, c1 in sheet.merged_cells)
print(json.dumps({"size": [sheet.nrows, sheet.ncols], "cells": cells, "merges": merges}))
"""

READ_CELLS_XLSX = r"""
import json, sys
import openpyxl
sheet = openpyxl.load_workbook(sys.argv[1]).worksheets[0]
cells = {"%d,%d" % (c.row - 1, c.column - 1): c.value for row in sheet.iter_rows() for c in row
         if isinstance(c.value, (str, int, float))}
merges = sorted([m.min_row - 1, m.min_col - 1, m.max_row - 1, m.max_col - 1] for m in sheet.merged_cells.ranges)
print(json.dumps({"size": [sheet.max_row, sheet.max_column], "cells": cells, "merges": merges,
                  "freeze": sheet.freeze_panes}))
"""


def read_cells(script, path):
    r = subprocess.run([DEBIAN_PYTHON, "-c", script, path], capture_output=True, encoding="utf-8", timeout=60)
    check(r.returncode == 0, "the reader reads %s:\n%s" % (path, r.stderr))
    return json.loads(r.stdout)


def xlsx_like_xls(folder, name, options, period):
    """The same run with --report NAME.XLSX writes NAME.xlsx, and openpyxl finds in it every value and
    merged range that xlrd finds in the .xls of the run before."""
    tag = re.sub(r"\W+", "_", name)
    first, last = period or ("01.01.1990", "31.12.2099")
    xlsx_file = os.path.join(folder, tag + ".xlsx")
    r = subprocess.run([CLI, "run", "--folder", folder, "--from", first, "--to", last, *options,
                        "--report", os.path.join(folder, tag + ".XLSX")], capture_output=True, encoding="utf-8",
                       timeout=60)
    check(r.returncode == 0, "%s: the .xlsx run succeeds\n%s" % (name, r.stderr))
    check(("Отчет записан: " + xlsx_file) in r.stderr.splitlines(),
          "%s: the report is written under the .xlsx name %s" % (name, xlsx_file))
    if not (XLRD and OPENPYXL):
        return
    old = read_cells(READ_CELLS_XLS, os.path.join(folder, tag + ".xls"))
    new = read_cells(READ_CELLS_XLSX, xlsx_file)
    check(new["size"] == old["size"], "%s: .xlsx %r, .xls %r" % (name, new["size"], old["size"]))
    check(new["merges"] == old["merges"], "%s: the same merged ranges" % name)
    check(new["freeze"] is not None, "%s: the headers are frozen" % name)
    for key in sorted(set(old["cells"]) | set(new["cells"])):
        a, b = old["cells"].get(key), new["cells"].get(key)
        # the .xlsx keeps 16 significant digits (Excel calculates with 15), the .xls all of a double's
        same = a == b or (isinstance(a, float) and isinstance(b, (int, float)) and
                          abs(a - b) <= 1e-15 * max(abs(a), abs(b)))
        check(same, "%s: cell %s is %r in the .xls and %r in the .xlsx" % (name, key, a, b))


def openpyxl_available():
    if not os.path.exists(DEBIAN_PYTHON):
        return False
    return subprocess.run([DEBIAN_PYTHON, "-c", "import openpyxl"], capture_output=True).returncode == 0


def xlrd_available():
    if not os.path.exists(DEBIAN_PYTHON):
        return False
    return subprocess.run([DEBIAN_PYTHON, "-c", "import xlrd"], capture_output=True).returncode == 0


def read_workbook(path):
    r = subprocess.run([DEBIAN_PYTHON, "-c", READ_GRAND_TOTAL, path], capture_output=True, encoding="utf-8",
                       timeout=60)
    check(r.returncode == 0, "xlrd reads %s:\n%s" % (path, r.stderr))
    return json.loads(r.stdout)


TOTALS = re.compile(r"^Выручка: (-?\d+\.\d\d) руб / Себестоимость: (-?\d+\.\d\d) руб / "
                    r"Прибыль: (-?\d+\.\d\d) руб / Рентабельность продаж: (-?\d+\.\d|0)% / "
                    r"Время калькуляции: \d+:\d\d:\d\d$")

# (name, options, period); a period of None covers every movement.
RUNS = [
    ("plain", [], None),
    ("no-vat", ["--no-vat"], None),
    ("thousands", ["--thousands"], None),
    ("no-vat and thousands", ["--no-vat", "--thousands"], None),
    ("by-sum", ["--by-sum"], None),
    ("one quarter", [], ("01.04.2023", "30.06.2023")),
    ("one quarter in thousands", ["--thousands", "--no-vat"], ("01.07.2024", "30.09.2024")),
    ("a period without movements", [], ("01.01.1999", "31.12.1999")),
]


def whole_run(folder, name, options, period):
    tag = re.sub(r"\W+", "_", name)
    movements_file = os.path.join(folder, tag + ".m.tsv")
    dataset_file = os.path.join(folder, tag + ".d.tsv")
    report_chosen = os.path.join(folder, tag + (".txt" if "quarter" in name else ""))
    report_file = os.path.join(folder, tag + ".xls")
    first, last = period or ("01.01.1990", "31.12.2099")
    args = [CLI, "run", "--folder", folder, "--from", first, "--to", last, *options,
            "--movements", movements_file, "--dataset", dataset_file, "--report", report_chosen]
    r = subprocess.run(args, capture_output=True, encoding="utf-8", timeout=60)
    check(r.returncode == 0, "%s: the run succeeds\n%s" % (name, r.stderr))
    check(("Отчет записан: " + report_file) in r.stderr.splitlines(),
          "%s: the report is written under the .xls name %s" % (name, report_file))

    no_vat, thousands = "--no-vat" in options, "--thousands" in options

    # The working list and the period's movements, from the movement table and the dictionaries.
    dictionaries = small_dictionaries(folder)
    in_transit = code_of(dictionaries, 35, "ТОВАРЫ В ПУТИ")
    robots = {code_of(dictionaries, 74, "Robot"), code_of(dictionaries, 74, "ВНУТРИ")} - {None}
    other = code_of(dictionaries, 85, "Прочее")
    check(other is not None, "the generated folder has goods of type Прочее")
    _, table = read_tsv(movements_file)
    start, end = day(first), day(last)
    period_moves = [m for m in table
                    if (in_transit is None or int(m["H"]) != in_transit) and int(m["MGR1"]) not in robots
                    and start <= day(m["DD"]) <= end]
    others = [m for m in period_moves if int(m["IDT2"]) == other]
    # The totals line's revenue: the movements' own sums, without VAT at each one's rate with --no-vat (the
    # cost is then the calculation's sum without VAT), never in thousands.
    revenue = sum(f32(float(m["SR1"])) / ((1 + int(m["NDS"]) / 100) if no_vat else 1) for m in others)
    cost = sum(f32(float(m["SR2"])) for m in others if float(m["SR1"]) != 0)
    if period is None:
        check(len(period_moves) < len(table), "%s: the working list leaves movements out" % name)
        check(revenue > 0 and cost > 0, "%s: the folder has revenue and cost" % name)

    # The totals line.
    lines = r.stdout.splitlines()
    check(len(lines) == 1, "%s: one totals line on standard output, got %r" % (name, r.stdout))
    m = TOTALS.match(lines[0])
    check(m, "%s: the totals line has its form: %r" % (name, lines[0]))
    a, b, c, d = m.groups()
    check(close(float(a), revenue), "%s: revenue %s, computed %.2f" % (name, a, revenue))
    check(close(float(b), cost), "%s: cost %s, computed %.2f" % (name, b, cost))
    check(close(float(c), revenue - cost), "%s: profit %s, computed %.2f" % (name, c, revenue - cost))
    if revenue == 0:
        check(d == "0" and a == "0.00" and b == "0.00" and c == "0.00",
              "%s: an empty period reads 0.00 and margin 0: %r" % (name, lines[0]))
    else:
        check(abs(float(d) - (revenue - cost) * 100 / revenue) <= 0.05 + 1e-6,
              "%s: margin %s, computed %.3f" % (name, d, (revenue - cost) * 100 / revenue))

    # The data set: one record per movement of the period with a document key, in the period.
    _, records = read_tsv(dataset_file)
    keyed = [mv for mv in period_moves if mv["DocKey"] != ""]
    check(len(records) == len(keyed), "%s: %d records for %d movements with a key" % (name, len(records),
                                                                                       len(keyed)))
    check(all(start <= day(rec["DD"]) <= end for rec in records), "%s: every record lies in the period" % name)
    set_revenue = sum(float(rec["SR1"]) for rec in records)
    set_cost = sum(float(rec["SR2"]) for rec in records)
    if len(keyed) == len(period_moves):  # no movement folded into another's record
        expected_revenue = 0.0
        for mv in period_moves:
            value = f32(float(mv["SR1"]))
            if no_vat:
                value = f32(value / (1 + int(mv["NDS"]) / 100))
            if thousands:
                value = f32(value / 1000)
            expected_revenue += value
        check(close(set_revenue, expected_revenue),
              "%s: data set revenue %.4f, computed %.4f" % (name, set_revenue, expected_revenue))
        # the grid and the totals line say the same, with and without VAT
        other_text = dictionaries[85][other]
        own = sum(float(rec["SR1"]) for rec in records if rec["IDT2"] == other_text)
        check(close(own * (1000 if thousands else 1), revenue, 0.01 * (1000 if thousands else 1)),
              "%s: data set revenue of Прочее %.4f matches the totals' %.2f" % (name, own, revenue))
    check(close(set_cost * (1000 if thousands else 1), cost, 0.01 * (1000 if thousands else 1)),
          "%s: data set cost %.4f matches the totals' %.2f" % (name, set_cost, cost))

    # The workbook: the grand total row holds the data set's sums and the margin of its own texts.
    if not XLRD:
        return
    book = read_workbook(report_file)
    check(book["header"][:4] == ["Гр.контрагента1", "Гр.контрагента2", "Гр.контрагента3", "Контрагент"]
          and book["header"][-3:] == ["СумВыручка", "СумСебест", "*Рентабельность"],
          "%s: the header captions of the default layout: %r" % (name, book["header"]))
    last_row = book["last"]
    check(last_row[0][:2] == [1, "Общий итог"], "%s: the last row is the grand total: %r" % (name, last_row))
    (t_rev, v_rev, _), (t_cost, v_cost, _), margin = last_row[-3:]
    if not records:  # an empty report: the grand total has no values
        check(all(t in (0, 6) for t, _, _ in last_row[1:]), "%s: an empty grand total: %r" % (name, last_row))
        return
    check(t_rev == 2 and t_cost == 2, "%s: revenue and cost are numbers: %r" % (name, last_row))
    check(abs(v_rev - set_revenue) < 0.006, "%s: workbook revenue %.4f, data set %.4f" % (name, v_rev,
                                                                                          set_revenue))
    check(abs(v_cost - set_cost) < 0.006, "%s: workbook cost %.4f, data set %.4f" % (name, v_cost, set_cost))
    # the margin is a number in a percent format that shows what the grid shows
    expected_margin = margin_text(set_revenue, set_cost)
    check((margin[0] == 2) == bool(expected_margin) and shown_percent(*margin) == expected_margin,
          "%s: margin %r, expected %r" % (name, margin, expected_margin))
    # every line's margin follows from its own revenue and cost
    for number, row in enumerate(book["body"], 2):
        (t_rev, v_rev, _), (t_cost, v_cost, _), margin = row[-3:]
        if t_rev != 2 or t_cost != 2:
            continue
        expected_margin = margin_text(v_rev, v_cost)
        check(shown_percent(*margin) == expected_margin,
              "%s: row %d margin %r for %.2f / %.2f, expected %r" % (name, number, margin, v_rev, v_cost,
                                                                     expected_margin))


def main():
    folder = os.path.join(WORK, "seed" + SEED)
    shutil.rmtree(folder, ignore_errors=True)
    g = subprocess.run([GEN, folder, "--lines", str(LINES), "--seed", SEED], capture_output=True,
                       encoding="utf-8", timeout=60)
    check(g.returncode == 0, "kalvera-gen succeeds:\n" + g.stderr)
    for name, options, period in RUNS:
        whole_run(folder, name, options, period)
        if name in ("plain", "one quarter in thousands"):
            xlsx_like_xls(folder, name, options, period)


XLRD = xlrd_available()
OPENPYXL = openpyxl_available()

if __name__ == "__main__":
    if not GEN:
        print("kalvera-gen is not built: skipped")
        sys.exit(0)
    if not XLRD:
        print("%s cannot import xlrd (python3-xlrd): the workbook checks are skipped" % DEBIAN_PYTHON)
    try:
        main()
    except Failure as failure:
        print("FAILED:", failure)
        sys.exit(1)
    print("ok")
