#!/usr/bin/env python3
"""Reports in a saved view through kalvera-cli: run --view NAME --report FILE.

Usage: view_runs.py KALVERA_CLI KALVERA_GEN CASE WORKDIR
A generated folder is run once for its data set; a view file is then written into its folder "Отчеты" by
hand, in the documented format, and the run with --view writes the report. The workbook (read by Debian's
python3-xlrd) is checked cell by cell against sums computed here from the data set. Exits non-zero with a
description on the first failure.
"""

import collections
import json
import os
import shutil
import subprocess
import sys

CLI, GEN, CASE, WORK = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4]
DEBIAN_PYTHON = "/usr/bin/python3"
LINES = 3000
PERIOD = ["--from", "01.01.1990", "--to", "31.12.2099"]

READ_BOOK = r"""
import json, sys
import xlrd
sheet = xlrd.open_workbook(sys.argv[1]).sheet_by_index(0)
print(json.dumps([[(c.ctype, c.value) for c in sheet.row(r)] for r in range(sheet.nrows)]))
"""


class Failure(Exception):
    pass


def check(condition, what, result=None):
    if not condition:
        if result is not None:
            what += "\n--- exit code %d\n--- stderr:\n%s" % (result.returncode, result.stderr)
        raise Failure(what)


def run(folder, *args):
    return subprocess.run([CLI, "run", "--folder", folder, *PERIOD, *args], capture_output=True, encoding="utf-8",
                          timeout=60)


def generated_folder():
    folder = os.path.join(WORK, "company")
    shutil.rmtree(folder, ignore_errors=True)
    g = subprocess.run([GEN, folder, "--lines", str(LINES), "--seed", "5"], capture_output=True, encoding="utf-8",
                       timeout=60)
    check(g.returncode == 0, "kalvera-gen succeeds:\n" + g.stderr)
    return folder


def data_set(folder):
    path = os.path.join(folder, "d.tsv")
    r = run(folder, "--dataset", path)
    check(r.returncode == 0, "the plain run succeeds", r)
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")[:-1]
    header = lines[0].split("\t")
    return [dict(zip(header, line.split("\t"))) for line in lines[1:]]


def write_view(folder, name, text):
    views = os.path.join(folder, "Отчеты")
    os.makedirs(views, exist_ok=True)
    with open(os.path.join(views, name + ".kvview"), "w", encoding="utf-8", newline="\n") as f:
        f.write(text)


def quoted(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


def read_book(path):
    r = subprocess.run([DEBIAN_PYTHON, "-c", READ_BOOK, path], capture_output=True, encoding="utf-8", timeout=60)
    check(r.returncode == 0, "xlrd reads %s:\n%s" % (path, r.stderr))
    return json.loads(r.stdout)


def xlrd_available():
    return os.path.exists(DEBIAN_PYTHON) and subprocess.run(
        [DEBIAN_PYTHON, "-c", "import xlrd"], capture_output=True).returncode == 0


# Goods groups in rows ordered by their revenue, largest first, collapsed except the one opened; goods
# under them; years in columns; revenue and the line count; one customer group filtered out; every other
# field of the default rows and data moved out.
def sales_view(hidden_group, opened_group):
    return "\n".join([
        "kalvera-view 1",
        "# written by hand",
        "filter-header = hidden",
        "chart = shown",
        "",
        "[field DBGridTG1]", "area = row", "sort = descending", "sort-by = DBGridSR1", "groups = collapsed",
        "toggle = DBGridTG1 " + quoted(opened_group),
        "[field DBGridT]", "area = row",
        "[field DBGridD1]", "area = column", "group-by = year",
        "[field DBGridSR1]", "area = data",
        "[field DBGridField1]", "area = data",
        "[field DBGridKG1]", "area = filter", "hide = " + quoted(hidden_group),
        "[field DBGridKG2]", "area = filter",
        "[field DBGridKG3]", "area = filter",
        "[field DBGridK]", "area = filter",
        "[field DBGridSR2]", "area = filter",
        "[field DBGridRentab]", "area = filter",
    ]) + "\n"


def expected_report(records, hidden_group, opened_group):
    """The report's rows (labels and cells) computed from the data set."""
    kept = [r for r in records if r["KG1"] != hidden_group]
    years = sorted({r["DT"].split(" ")[0][-4:] for r in kept})
    sums = collections.defaultdict(lambda: [0.0, 0])

    def add(key, r):
        sums[key][0] += float(r["SR1"])
        sums[key][1] += 1

    for r in kept:
        year = r["DT"].split(" ")[0][-4:]
        for key in [(r["TG1"], None), (r["TG1"], r["T"]), (None, None)]:
            add(key + (year,), r)
            add(key + (None,), r)
    # by revenue, largest first; groups of equal revenue stay in the field's order, descending
    groups = sorted(sorted({r["TG1"] for r in kept}, reverse=True), key=lambda g: -sums[(g, None, None)][0])
    rows = []

    def label(value):
        return value if value else "(пусто)"  # how a group shows the movements without one

    def line(labels, key, bold):
        cells = []
        for year in years + [None]:
            total, count = sums.get(key + (year,), (None, 0))
            cells += [total, count if count else None]
        rows.append((labels, cells))

    for group in groups:
        if group == opened_group:
            for good in sorted({r["T"] for r in kept if r["TG1"] == group}):
                line([label(group), label(good)], (group, good), False)
            line([label(group) + " Итог", ""], (group, None), True)
        else:
            line([label(group), ""], (group, None), False)
    line(["Общий итог", ""], (None, None), True)
    return years, rows


def check_report(book, years, rows, name):
    check(book[0][0][1] == "Год" and [v for _, v in book[0][2:]] == sum([[y, ""] for y in years], []) +
          ["Общий итог", ""], "%s: the column headers are the years: %r" % (name, book[0]))
    check([v for _, v in book[1]] == ["Гр.товара1", "Товар"] + ["СумВыручка", "КолСтрокДок"] * (len(years) + 1),
          "%s: the captions line: %r" % (name, book[1]))
    body = book[2:]
    check(len(body) == len(rows), "%s: %d report lines, expected %d" % (name, len(body), len(rows)))
    for number, ((labels, cells), got) in enumerate(zip(rows, body), 3):
        shown = [v for _, v in got[:2]]
        # a group's label is written once, on its first line
        check(shown[1] == labels[1] and (shown[0] == labels[0] or shown[0] == ""),
              "%s: row %d labels %r, expected %r" % (name, number, shown, labels))
        for column, (want, (kind, value)) in enumerate(zip(cells, got[2:]), 3):
            if want is None:
                check(kind in (0, 6) or value == "", "%s: row %d column %d is empty: %r" % (name, number, column,
                                                                                           value))
            else:
                check(kind == 2 and abs(value - want) < 0.006,
                      "%s: row %d column %d holds %r, expected %r" % (name, number, column, value, want))


def case_report():
    folder = generated_folder()
    records = data_set(folder)
    groups = sorted({r["KG1"] for r in records})
    goods_groups = collections.Counter(r["TG1"] for r in records)
    check(len(groups) >= 2 and len(goods_groups) >= 3, "the company has customer and goods groups")
    hidden, opened = groups[0], goods_groups.most_common(1)[0][0]
    write_view(folder, "Выручка по годам", sales_view(hidden, opened))
    # the name as typed in other case finds the view
    r = run(folder, "--view", "выручка по ГОДАМ", "--report", os.path.join(folder, "report"))
    check(r.returncode == 0, "the run in the view succeeds", r)
    check("Отчет записан: " + os.path.join(folder, "report.xls") in r.stderr.splitlines(), "the report is written", r)
    check("Вид открыт не полностью" not in r.stderr, "the whole view is taken", r)
    if XLRD:
        years, rows = expected_report(records, hidden, opened)
        check(len(years) >= 2, "the data spans several years")
        check_report(read_book(os.path.join(folder, "report.xls")), years, rows, "view")


def case_damaged():
    folder = generated_folder()
    records = data_set(folder)
    opened = collections.Counter(r["TG1"] for r in records).most_common(1)[0][0]
    hidden = sorted({r["KG1"] for r in records})[0]
    text = sales_view(hidden, opened)
    # a field this program does not know, a line it cannot read, and the file cut inside a text at the end
    text = text.replace("[field DBGridKG2]", "[field DBGridFuture]\narea = row\nmood = cheerful\n[field DBGridKG2]")
    text += 'hide = "cut he'
    write_view(folder, "Испорченный", text)
    r = run(folder, "--view", "Испорченный", "--report", os.path.join(folder, "report.xls"))
    check(r.returncode == 0, "a damaged view still gives its report", r)
    said = r.stderr.splitlines()
    expected = ['Вид открыт не полностью: "Испорченный". Пропущено:',
                'строка 26: неизвестный ключ "mood"',
                "строка 37: текст в кавычках не закрыт"]
    check(all(line in said for line in expected), "what the file leaves out is said: %r" % expected, r)
    check('поле "DBGridFuture": такого поля нет в программе' in said, "the unknown field is said", r)
    if XLRD:
        years, rows = expected_report(records, hidden, opened)
        check_report(read_book(os.path.join(folder, "report.xls")), years, rows, "damaged view")


def case_refused():
    folder = generated_folder()
    report = os.path.join(folder, "report")
    r = run(folder, "--view", "Нет такого", "--report", report)
    check(r.returncode == 1 and 'Нет вида "Нет такого" в папке "Отчеты"' in r.stderr.splitlines(),
          "a missing view fails with its reason", r)
    check(not os.path.exists(report + ".xls") and not os.path.exists(os.path.join(folder, "KvDB.wbz")),
          "a missing view fails before the run")
    write_view(folder, "Чужой", "<html>a page saved here by mistake</html>\n")
    r = run(folder, "--view", "Чужой", "--report", report)
    check(r.returncode == 1 and 'Файл вида не прочитан: "Чужой": строка 1: нет строки "kalvera-view 1": это не '
          'файл вида' in r.stderr.splitlines(), "a file that is no view fails with its reason", r)
    r = run(folder, "--view", "Чужой")
    check(r.returncode == 2 and "option '--view' needs '--report'" in r.stderr, "a view without a report", r)


# What an analyst asks, in a view run with a comparison period: the goods groups of the goods of classes A
# and B by revenue, the first two of them by revenue with the rest as "Прочие"; the revenue with the year
# before, its change and the change in percent; the profit as its share of the grand total.
ANALYSIS_VIEW = "\n".join([
    "kalvera-view 2",
    "filter-header = hidden",
    "[field DBGridTG1]", "area = row", "first = 2 DBGridSR1 others",
    "[field DBGridSR1]", "area = data", "compare = value change change-percent",
    "[field DBGridProfit]", "area = data", "show-as = grand-total", "threshold = at-least 30 #CCFFCC",
    "[field DBGridABCT]", "area = filter", 'hide = "C"',
    "[field DBGridKG1]", "area = filter",
    "[field DBGridKG2]", "area = filter",
    "[field DBGridKG3]", "area = filter",
    "[field DBGridK]", "area = filter",
    "[field DBGridSR2]", "area = filter",
    "[field DBGridRentab]", "area = filter",
]) + "\n"


def abc_classes(records):
    """The ABC class of every goods item by the current period's revenue: A while the items before it
    make less than 80 %, B while less than 95 %, the rest and the items without revenue C."""
    totals = collections.defaultdict(float)
    for r in records:
        if r["PER"] == "Текущий":
            totals[r["T"]] += float(r["SR1"])
    ranked = sorted((t for t in totals.items() if t[1] > 0), key=lambda t: -t[1])
    base = sum(v for _, v in ranked)
    classes, before = collections.defaultdict(lambda: "C"), 0.0
    for item, value in ranked:
        classes[item] = "A" if before * 100 < 80 * base else "B" if before * 100 < 95 * base else "C"
        before += value
    return classes


def case_analysis():
    folder = generated_folder()
    year = ["--from", "01.01.2025", "--to", "31.12.2025"]
    plain = subprocess.run([CLI, "run", "--folder", folder, *year], capture_output=True, encoding="utf-8", timeout=60)
    check(plain.returncode == 0, "the run of the year succeeds", plain)
    data = os.path.join(folder, "d.tsv")
    r = subprocess.run([CLI, "run", "--folder", folder, *year, "--compare", "year", "--dataset", data],
                       capture_output=True, encoding="utf-8", timeout=60)
    check(r.returncode == 0, "the run with the year before succeeds", r)
    check("Период сравнения: 01.01.2024 - 31.12.2024" in r.stderr.splitlines(), "the comparison period is said", r)
    check(r.stdout == plain.stdout, "the totals line is the period's alone", r)
    with open(data, encoding="utf-8") as f:
        lines = f.read().split("\n")[:-1]
    header = lines[0].split("\t")
    check(header[-1] == "PER", "the data set tells the periods apart: %r" % header[-8:])
    records = [dict(zip(header, line.split("\t"))) for line in lines[1:]]
    check({r["PER"] for r in records} == {"Текущий", "Сравнение"}, "both periods are in the data set")
    for rec in records:
        check(rec["DD"].endswith(".2025" if rec["PER"] == "Текущий" else ".2024"), "a record in its period: %r" % rec["DD"])

    write_view(folder, "Анализ", ANALYSIS_VIEW)
    report = os.path.join(folder, "analysis.xls")
    r = subprocess.run([CLI, "run", "--folder", folder, *year, "--compare", "year", "--view", "Анализ",
                        "--report", report], capture_output=True, encoding="utf-8", timeout=60)
    check(r.returncode == 0 and "Вид открыт не полностью" not in r.stderr, "the run in the view succeeds", r)
    if not XLRD:
        return
    classes = abc_classes(records)
    kept = [rec for rec in records if classes[rec["T"]] != "C"]
    sums = collections.defaultdict(lambda: {"cur": None, "cmp": None, "profit": 0.0})
    for rec in kept:
        for key in (rec["TG1"], None):
            s = sums[key]
            if rec["PER"] == "Текущий":
                s["cur"] = (s["cur"] or 0) + float(rec["SR1"])
                s["profit"] += float(rec["SR1"]) - float(rec["SR2"])
            else:
                s["cmp"] = (s["cmp"] or 0) + float(rec["SR1"])
    groups = sorted((g for g in sums if g is not None), key=lambda g: -(sums[g]["cur"] or 0))
    first = groups[:2]
    while len(first) < len(groups) and (sums[groups[len(first)]]["cur"] or 0) == (sums[first[-1]]["cur"] or 0):
        first.append(groups[len(first)])
    rest = {"cur": None, "cmp": None, "profit": 0.0}
    for g in groups[len(first):]:
        for k in ("cur", "cmp"):
            if sums[g][k] is not None:
                rest[k] = (rest[k] or 0) + sums[g][k]
        rest["profit"] += sums[g]["profit"]
    expected = [(g, sums[g]) for g in first] + ([("Прочие", rest)] if len(first) < len(groups) else []) + \
        [("Общий итог", sums[None])]
    book = read_book(report)
    check([v for _, v in book[0]] == ["Гр.товара1", "СумВыручка", "СумВыручка, сравнение", "СумВыручка, изменение",
                                      "СумВыручка, изменение %", "*Прибыль, % общего итога"],
          "the captions name the parts and the kind: %r" % book[0])
    check(len(book) - 1 == len(expected), "%d report lines, expected %d" % (len(book) - 1, len(expected)))
    grand = sums[None]["profit"]
    for (label, s), got in zip(expected, book[1:]):
        cur, cmp = s["cur"], s["cmp"]
        change = None if cur is None and cmp is None else (cur or 0) - (cmp or 0)
        percent = None if not cmp else change / abs(cmp)
        want = [cur, cmp, change, percent, s["profit"] / grand if cur is not None else None]
        check(got[0][1] == label, "the line %r, expected %r" % (got[0][1], label))
        for column, (w, (kind, value)) in enumerate(zip(want, got[1:]), 2):
            if w is None:
                check(kind in (0, 6) or value == "", "%s column %d is empty: %r" % (label, column, value))
            else:
                check(kind == 2 and abs(value - w) < 0.006 * (0.01 if column >= 5 else 1),
                      "%s column %d holds %r, expected %r" % (label, column, value, w))


CASES = {"report": case_report, "damaged": case_damaged, "refused": case_refused, "analysis": case_analysis}
XLRD = xlrd_available()

if __name__ == "__main__":
    if not XLRD:
        print("%s cannot import xlrd (python3-xlrd): the workbook checks are skipped" % DEBIAN_PYTHON)
    try:
        CASES[CASE]()
    except Failure as failure:
        print("FAILED:", failure)
        sys.exit(1)
    print("ok")
