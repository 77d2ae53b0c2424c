#!/usr/bin/env python3
"""The analysis on a ClickHouse cluster through kalvera-cli: publish, and run --server.

Usage: server_runs.py KALVERA_CLI KALVERA_GEN CLICKHOUSE_SH BUILD_DIR CASE WORKDIR
The two servers of scripts/clickhouse.sh must be up (their addresses in BUILD_DIR/clickhouse/env). Each case
publishes small generated companies into a database of its own and compares what the server gives with the
local run of the same folders: the totals line, and every cell of the report of a table of layouts, which for
several layouts is also computed here from the local data sets. Exits non-zero with a description on the
first failure.
"""

import collections
import json
import os
import random
import shutil
import signal
import subprocess
import sys
import time

CLI, GEN, CLICKHOUSE_SH, BUILD, CASE, WORK = sys.argv[1:7]
DEBIAN_PYTHON = "/usr/bin/python3"
PERIOD = ["--from", "01.01.2023", "--to", "30.09.2024"]
COMPANIES = {"Альфа": 21, "Бета": 22, "Гамма": 23}
LINES = 2500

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
            what += "\n--- exit code %d\n--- stdout:\n%s\n--- stderr:\n%s" % (result.returncode, result.stdout,
                                                                            result.stderr)
        raise Failure(what)


def environment():
    env = {}
    path = os.path.join(BUILD, "clickhouse", "env")
    if not os.path.exists(path):
        print("no servers: scripts/clickhouse.sh up %s starts them (./test.sh's server stage does)" % BUILD)
        sys.exit(77)
    with open(path, encoding="utf-8") as f:
        for line in f:
            key, _, value = line.strip().partition("=")
            env[key] = value.strip('"')
    return env


ENV = environment()
SERVERS = ENV["KV_CH_URLS"]
DATABASE = "kv_" + CASE


def cli(*args, password=None, timeout=120):
    env = dict(os.environ)
    env.pop("KALVERA_SERVER_PASSWORD", None)
    if password is not None:
        env["KALVERA_SERVER_PASSWORD"] = password
    return subprocess.run([CLI, *args], capture_output=True, encoding="utf-8", timeout=timeout, env=env)


def server_args(*extra):
    return ["--server", SERVERS, "--database", DATABASE, *extra]


def company_folder(name, seed, lines=LINES):
    folder = os.path.join(WORK, name)
    shutil.rmtree(folder, ignore_errors=True)
    g = subprocess.run([GEN, folder, "--lines", str(lines), "--seed", str(seed)], capture_output=True,
                       encoding="utf-8", timeout=60)
    check(g.returncode == 0, "kalvera-gen succeeds:\n" + g.stderr)
    return folder


def publish(folder, name=None, expect=0):
    args = ["publish", "--folder", folder, *server_args()]
    if name:
        args += ["--company", name]
    r = cli(*args)
    check(r.returncode == expect, "publish of %s exits with %d" % (folder, expect), r)
    return r


def setup():
    shutil.rmtree(WORK, ignore_errors=True)
    os.makedirs(WORK)
    folders = {}
    for name, seed in COMPANIES.items():
        folders[name] = company_folder(name, seed)
        r = publish(folders[name])
        check('Опубликовано: предприятие "%s"' % name in r.stderr, "publish names the company (the folder's name)", r)
    return folders


def totals(line):
    """The totals line without its time."""
    return line.rsplit(" / ", 1)[0]


def local_run(folder, *args):
    r = cli("run", "--folder", folder, *PERIOD, *args)
    check(r.returncode == 0, "the local run succeeds", r)
    return r


def server_run(folder, *args, companies=(), expect=0, password=None):
    company_args = sum([["--company", c] for c in companies], [])
    r = cli("run", "--folder", folder, *PERIOD, *server_args(*company_args), *args, password=password)
    check(r.returncode == expect, "run --server exits with %d" % expect, r)
    return r


def read_book(path):
    r = subprocess.run([DEBIAN_PYTHON, "-c", READ_BOOK, path], capture_output=True, encoding="utf-8", timeout=60)
    check(r.returncode == 0, "xlrd reads %s:\n%s" % (path, r.stderr))
    return json.loads(r.stdout)


def same_cells(got, want, what):
    check(len(got) == len(want), "%s: %d report lines, the local report has %d" % (what, len(got), len(want)))
    for number, (g, w) in enumerate(zip(got, want), 1):
        check(len(g) == len(w), "%s: line %d has %d cells, the local one %d" % (what, number, len(g), len(w)))
        for column, ((gk, gv), (wk, wv)) in enumerate(zip(g, w), 1):
            if wk == 2:
                check(gk == 2 and abs(gv - wv) < 0.005, "%s: line %d column %d: %r, locally %r" %
                      (what, number, column, gv, wv))
            else:
                check((gk, gv) == (wk, wv), "%s: line %d column %d: %r, locally %r" % (what, number, column, gv, wv))


def write_view(folder, name, fields):
    views = os.path.join(folder, "Отчеты")
    os.makedirs(views, exist_ok=True)
    lines = ["kalvera-view 1"]
    for field, settings in fields:
        lines.append("[field %s]" % field)
        lines += settings
    with open(os.path.join(views, name + ".kvview"), "w", encoding="utf-8", newline="\n") as f:
        f.write("\n".join(lines) + "\n")


# The layouts compared: the default one (no view), and views by name: (fields, settings) in screen order.
OUT = ["area = filter"]
DEFAULT_OUT = [("DBGridKG1", OUT), ("DBGridKG2", OUT), ("DBGridKG3", OUT), ("DBGridK", OUT)]
LAYOUTS = {
    "группы по месяцам": [("DBGridKG1", ["area = row"]), ("DBGridD3", ["area = column", "group-by = month"]),
                          ("DBGridField1", ["area = data"])] + DEFAULT_OUT[1:],
    "товары": [("DBGridTG1", ["area = row"]), ("DBGridTG2", ["area = row"]), ("DBGridSS2", ["area = data"]),
               ("DBGridOSS", ["area = data"])] + DEFAULT_OUT,
    "годы без группы": [("DBGridIDT2", ["area = row"]), ("DBGridD1", ["area = column", "group-by = year"]),
                        ("DBGridSD2", ["area = data"]), ("DBGridOSD", ["area = data"])] + DEFAULT_OUT[1:] +
                       [("DBGridKG1", ["area = filter", 'hide = "Поставщики"'])],
    "дни недели": [("DBGridD6", ["area = row", "group-by = weekday"]), ("DBGridD2", ["area = column"]),
                   ("DBGridSR3", ["area = data"]), ("DBGridEV", ["area = data"])] + DEFAULT_OUT,
    # classes of goods by profit, the profit itself, and the period's field
    "классы ABC": [("DBGridABCTP", ["area = row"]), ("DBGridPER", ["area = column"]),
                   ("DBGridProfit", ["area = data"]), ("DBGridSR1", ["area = data"])] + DEFAULT_OUT +
                  [("DBGridSR2", OUT), ("DBGridRentab", OUT)],
    # the analyst's views of the sums: the first two groups and the rest, a change from the month before,
    # shares of the column's total
    "доли и первые": [("DBGridKG1", ["area = row", "first = 2 DBGridSR1 others"]),
                      ("DBGridD3", ["area = column", "group-by = month"]),
                      ("DBGridSR1", ["area = data", "show-as = difference DBGridD3"]),
                      ("DBGridSR2", ["area = data", "show-as = column-total"])] + DEFAULT_OUT[1:],
}


def compare_layouts(folders, modes):
    for name, folder in folders.items():
        for view, fields in LAYOUTS.items():
            write_view(folder, view, fields)
        for view in [None] + list(LAYOUTS):
            for mode in modes:
                view_args = ["--view", view] if view else []
                local_book = os.path.join(folder, "local.xls")
                server_book = os.path.join(folder, "server.xls")
                lr = local_run(folder, *mode, *view_args, "--report", local_book)
                sr = server_run(folder, *mode, *view_args, "--report", server_book, companies=[name])
                what = "%s, layout %s, modes %s" % (name, view or "по умолчанию", " ".join(mode) or "нет")
                check(totals(sr.stdout.strip()) == totals(lr.stdout.strip()),
                      "%s: the totals line %r, locally %r" % (what, sr.stdout.strip(), lr.stdout.strip()))
                same_cells(read_book(server_book), read_book(local_book), what)


def data_set(folder, *mode):
    path = os.path.join(folder, "d.tsv")
    local_run(folder, *mode, "--dataset", path)
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")[:-1]
    header = lines[0].split("\t")
    return [dict(zip(header, line.split("\t"))) for line in lines[1:]]


def case_layouts():
    folders = setup()
    compare_layouts(folders, [[], ["--no-vat"], ["--thousands"], ["--no-vat", "--thousands"]])


def case_companies():
    """All companies at once: the totals and the cells are the sums of the companies' own, computed here."""
    folders = setup()
    first = next(iter(folders.values()))
    for mode in ([], ["--no-vat", "--thousands"]):
        revenue = collections.defaultdict(float)
        cost = collections.defaultdict(float)
        rows = collections.Counter()
        for name, folder in folders.items():
            for r in data_set(folder, *mode):
                for key in [(name, r["KG1"]), (name, None), (None, r["KG1"]), (None, None)]:
                    revenue[key] += float(r["SR1"])
                    cost[key] += float(r["SR2"])
                    rows[key] += 1
        write_view(first, "по предприятиям", [("DBGridPRD", ["area = row"]), ("DBGridKG1", ["area = row"]),
                                              ("DBGridSR1", ["area = data"]), ("DBGridSR2", ["area = data"]),
                                              ("DBGridField1", ["area = data"])] + DEFAULT_OUT[1:] +
                   [("DBGridRentab", OUT)])
        write_view(first, "все вместе", [("DBGridKG1", ["area = row"]), ("DBGridSR1", ["area = data"]),
                                          ("DBGridSR2", ["area = data"]), ("DBGridField1", ["area = data"])] +
                   DEFAULT_OUT[1:] + [("DBGridRentab", OUT)])
        for view, by_company in (("по предприятиям", True), ("все вместе", False)):
            book_path = os.path.join(WORK, "all.xls")
            r = server_run(first, *mode, "--view", view, "--report", book_path)
            book = read_book(book_path)
            check([v for _, v in book[0]] == (["Предприятие"] if by_company else []) +
                  ["Гр.контрагента1", "СумВыручка", "СумСебест", "КолСтрокДок"],
                  "%s: the captions line %r" % (view, book[0]))
            seen = 0
            company = None
            for line in book[1:]:
                values = [v for _, v in line]
                # the group without a text reads "(пусто)" in the grid and the report
                values = ["" if v == "(пусто)" else v for v in values]
                if by_company:
                    label, group = values[0], values[1]
                    if label and not label.endswith(" Итог") and label != "Общий итог":
                        company = label
                    key = ((None, None) if label == "Общий итог" else (company, None) if label.endswith(" Итог")
                           else (company, group))
                    cells = values[2:]
                else:
                    label = values[0]
                    key = (None, None) if label == "Общий итог" else (None, label)
                    cells = values[1:]
                check(key in rows, "%s: a line %r that no data set has" % (view, values))
                check(abs(cells[0] - revenue[key]) < 0.01 and abs(cells[1] - cost[key]) < 0.01 and
                      cells[2] == rows[key], "%s %s: line %r, computed %r %r %r" %
                      (view, mode, values, revenue[key], cost[key], rows[key]))
                seen += 1
            check(seen == len([k for k in rows if (k[0] is not None) == by_company or k == (None, None)]) or
                  not by_company, "%s: every group has its line" % view)
        # the totals line of all is the sum of the companies' lines
        want = [0.0, 0.0]
        for name, folder in folders.items():
            parts = local_run(folder, *mode).stdout.split(" / ")
            want[0] += float(parts[0].split(": ")[1].split(" ")[0])
            want[1] += float(parts[1].split(": ")[1].split(" ")[0])
        parts = r.stdout.split(" / ")
        got = [float(parts[0].split(": ")[1].split(" ")[0]), float(parts[1].split(": ")[1].split(" ")[0])]
        check(abs(got[0] - want[0]) < 0.011 and abs(got[1] - want[1]) < 0.011,
              "the totals of all companies %r, the sum of theirs %r" % (got, want))
    # two of the three
    names = list(folders)[:2]
    r = server_run(first, companies=names)
    parts = r.stdout.split(" / ")
    want = sum(float(local_run(folders[n]).stdout.split(" / ")[0].split(": ")[1].split(" ")[0]) for n in names)
    check(abs(float(parts[0].split(": ")[1].split(" ")[0]) - want) < 0.011, "two companies' revenue", r)
    r = server_run(first, companies=["Нет такого"], expect=1)
    check(r.stdout == "" and 'Предприятие "Нет такого" не опубликовано на сервере' in r.stderr, "an unknown company", r)


def visible_rows(name):
    """The rows of a company's publication in force, and all of its rows on the shards."""
    query = ("SELECT count() FROM %s.dataset_all WHERE company = '%s' AND pub = (SELECT max(pub) FROM "
             "%s.publications WHERE company = '%s' AND state = 'done')" % (DATABASE, name, DATABASE, name))
    r1 = subprocess.run(["curl", "-sS", SERVERS.split(",")[0] + "/", "--data-binary", query], capture_output=True,
                        encoding="utf-8", timeout=30)
    query = "SELECT count() FROM %s.dataset_all WHERE company = '%s'" % (DATABASE, name)
    r2 = subprocess.run(["curl", "-sS", SERVERS.split(",")[0] + "/", "--data-binary", query], capture_output=True,
                        encoding="utf-8", timeout=30)
    return int(r1.stdout), int(r2.stdout)


def case_republish():
    """A repeated publish never doubles a row; a killed one leaves the one before in force, whole."""
    folders = setup()
    name = "Альфа"
    folder = folders[name]
    before = totals(server_run(folder, companies=[name]).stdout.strip())
    rows, _ = visible_rows(name)
    publish(folder)
    check(totals(server_run(folder, companies=[name]).stdout.strip()) == before, "a repeated publish gives the same")
    check(visible_rows(name) == (rows, rows), "a repeated publish: %d rows in force and no others" % rows)
    # new packages: another history; publishes killed at random moments give the old or the new, whole
    old = (before, rows)
    new_folder = company_folder(name + "-новое", 31, lines=6000)
    for f in ("A.txt", "B.txt"):
        shutil.copy(os.path.join(new_folder, f), os.path.join(folder, f))
    for f in ("KvDB.wbz", "KvDI.wbz", "KvDB.wbz.sum"):
        if os.path.exists(os.path.join(folder, f)):
            os.remove(os.path.join(folder, f))
    new_total = totals(local_run(folder).stdout.strip())
    rng = random.Random(5)
    outcomes = collections.Counter()
    for attempt in range(8):
        env = dict(os.environ)
        p = subprocess.Popen([CLI, "publish", "--folder", folder, *server_args()], stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL, env=env)
        time.sleep(rng.uniform(0.02, 0.9))
        p.send_signal(signal.SIGKILL)
        p.wait()
        got = totals(server_run(folder, companies=[name]).stdout.strip())
        in_force, _ = visible_rows(name)
        check(got in (old[0], new_total), "after a killed publish %d the totals %r are neither the old %r nor the "
              "new %r" % (attempt, got, old[0], new_total))
        check(in_force == old[1] if got == old[0] else True, "after a killed publish the old rows are whole")
        outcomes["old" if got == old[0] else "new"] += 1
        if got == new_total:
            old = (new_total, in_force)
    publish(folder)
    check(totals(server_run(folder, companies=[name]).stdout.strip()) == new_total, "the last publish is in force")
    in_force, all_rows = visible_rows(name)
    check(in_force == all_rows, "the next publish removes the rows of the killed ones: %d in force, %d in all" %
          (in_force, all_rows))
    # two publishes of one company at once end with one of them in force and no row of the other
    both = [subprocess.Popen([CLI, "publish", "--folder", folder, *server_args()], stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, encoding="utf-8") for _ in range(2)]
    results = [(p.wait(timeout=120), p.stderr.read()) for p in both]
    check(all(code in (0, 1) for code, _ in results) and any(code == 0 for code, _ in results),
          "two publishes at once: one in force: %r" % results)
    for code, text in results:
        if code == 1:
            check("не вступила в силу" in text, "the publish that is not in force says so: %r" % text)
    check(totals(server_run(folder, companies=[name]).stdout.strip()) == new_total, "after two publishes at once")
    in_force, all_rows = visible_rows(name)
    check(in_force == all_rows, "two publishes at once leave one publication: %d in force, %d in all" %
          (in_force, all_rows))
    print("killed publishes:", dict(outcomes))


def case_faults():
    """A shard down, a wrong password, a server absent, a wrong database: a message and no figure."""
    folders = setup()
    folder = folders["Бета"]
    # the password: wrong, right, from a file
    args = ("--user", ENV["KV_CH_USER"])
    r = server_run(folder, *args, password="неверный", expect=1)
    check(r.stdout == "" and "неверное имя пользователя или пароль" in r.stderr and "неверный" not in r.stderr,
          "a wrong password is said, the password is not shown", r)
    r = server_run(folder, *args, password=ENV["KV_CH_PASSWORD"])
    check(r.stdout.startswith("Выручка: "), "the right password", r)
    secret = os.path.join(WORK, "password.txt")
    with open(secret, "w", encoding="utf-8") as f:
        f.write(ENV["KV_CH_PASSWORD"] + "\n")
    r = server_run(folder, *args, "--password-file", secret)
    check(r.stdout.startswith("Выручка: "), "the password from a file", r)
    # a database with nothing published
    r = cli("run", "--folder", folder, *PERIOD, "--server", SERVERS, "--database", "kv_nothing_here")
    check(r.returncode == 1 and r.stdout == "" and "kv_nothing_here" in r.stderr, "a wrong database is said", r)
    # a server absent
    r = cli("run", "--folder", folder, *PERIOD, "--server", "http://127.0.0.1:9", "--database", DATABASE)
    check(r.returncode == 1 and r.stdout == "" and "Сервер http://127.0.0.1:9 недоступен" in r.stderr,
          "an absent server is said", r)
    r = cli("publish", "--folder", folder, "--server", "http://127.0.0.1:9", "--database", DATABASE)
    check(r.returncode == 1 and "Сервер http://127.0.0.1:9 недоступен" in r.stderr, "publish to an absent server", r)
    r = cli("run", "--folder", folder, "--server", "ftp://x")
    check(r.returncode == 2 and "не подходит" in r.stderr, "an address that is none", r)
    # a shard down: the query and the publish fail, and nothing is shown
    before = totals(server_run(folder, companies=["Бета"]).stdout.strip())
    subprocess.run([CLICKHOUSE_SH, "stop-shard", BUILD, "2"], check=True, timeout=60)
    try:
        r = server_run(folder, companies=["Бета"], expect=1)
        check(r.stdout == "" and "Сервер " in r.stderr, "a shard down: a message, no totals line", r)
        r = server_run(folder, "--report", os.path.join(WORK, "down.xls"), companies=["Бета"], expect=1)
        check(not os.path.exists(os.path.join(WORK, "down.xls")), "a shard down: no report", r)
        r = publish(folder, expect=1)
        check("Сервер " in r.stderr, "a publish with a shard down fails with a message", r)
    finally:
        subprocess.run([CLICKHOUSE_SH, "start-shard", BUILD, "2"], check=True, timeout=60)
    check(totals(server_run(folder, companies=["Бета"]).stdout.strip()) == before,
          "the publication before the failed one stays in force")
    publish(folder)
    in_force, all_rows = visible_rows("Бета")
    check(in_force == all_rows, "the rows of the failed publish are removed by the next one")


CASES = {"layouts": case_layouts, "companies": case_companies, "republish": case_republish, "faults": case_faults}

if __name__ == "__main__":
    try:
        CASES[CASE]()
    except Failure as failure:
        print("FAILED:", failure)
        sys.exit(1)
    print("ok")
