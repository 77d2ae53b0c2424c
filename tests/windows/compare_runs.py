#!/usr/bin/env python3
"""The Windows build's kalvera-gen.exe and kalvera-cli.exe, run under Wine, against the Linux build's.

Usage: compare_runs.py LINUX_BUILD WINDOWS_CLI WINDOWS_GEN WINE_RUN WORKDIR [WRITES_XLSX]

Both generators write the same company into a folder "Учет/Kalvera 2026" (Cyrillic, a blank); the Windows
one is given the folder as a Windows path through the wide command line, and must write the same bytes.
Both folders' packages get the same last-write time (an odd second, which the file date rounds down).
Then each kalvera-cli imports and runs the same period twice (the first run finds no store, the second
one the file date as new): the Windows program sees its folder as a network path \\\\kvserver\\share\\...
(Wine's mapping of a server's share to a folder here). After each run the totals line (the fill's time
left out), the store files KvDB.wbz and KvDI.wbz, Kalvera.ini, the movement table, the data set and the
workbook must be the same, byte for byte, as the Linux program's; an .xlsx report written into a folder
"Отчеты" must read back with openpyxl as the Linux one does. Last, a folder that does not exist
gives the same message and exit code on both, and a build without the .xlsx writer (WRITES_XLSX 0) refuses
--report NAME.xlsx before the run and does not offer it in --help. Exits non-zero with a description on the
first difference.
"""

import os
import re
import shutil
import subprocess
import sys

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
from wine_support import FOLDER, PACKAGE_TIME, Failure, check, read, same_file, share, windows_path

LINUX, WIN_CLI, WIN_GEN, WINE, WORK = sys.argv[1:6]
WRITES_XLSX = len(sys.argv) <= 6 or sys.argv[6] not in ("0", "OFF", "FALSE", "")
LINES, SEED = "20000", "7"
ENV = dict(os.environ, TZ="MSK-3")  # Wine takes its zone from TZ as the Linux programs do


def run(command, what):
    r = subprocess.run(command, env=ENV, capture_output=True, timeout=600)
    return r.returncode, r.stdout.decode("utf-8", "replace"), r.stderr.decode("utf-8", "replace")


def lines(text):
    """Output lines without the line ends, CR LF (Windows' console) and LF alike."""
    return text.replace("\r\n", "\n").split("\n")


def totals(stdout):
    out = [l for l in lines(stdout) if l]
    check(len(out) == 1, "one totals line on standard output, got %r" % stdout)
    return re.sub(r"Время калькуляции: \d+:\d\d:\d\d$", "Время калькуляции: -", out[0])


def xlsx_report(linux_dir, windows_dir, unc_dir):
    # The .xlsx report of the same run: what openpyxl reads from both workbooks is the same, cell by cell
    # (values, formats, merges, widths).
    reader = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "xls", "read_xlsx.py")
    period = ["--from", "01.01.2020", "--to", "31.12.2030"]
    for folder in (linux_dir, windows_dir):
        os.makedirs(os.path.join(folder, "Отчеты"))
    lcode, lout, lerr = run([os.path.join(LINUX, "cli", "kalvera-cli"), "run", "--folder", linux_dir] + period +
                            ["--report", os.path.join(linux_dir, "Отчеты", "итоги.xlsx")], "kalvera-cli")
    wcode, wout, werr = run([WINE, WIN_CLI, "run", "--folder", unc_dir] + period +
                            ["--report", unc_dir + "\\Отчеты\\итоги.xlsx"], "kalvera-cli.exe")
    check(lcode == 0, "the .xlsx report: kalvera-cli failed (%d): %s" % (lcode, lerr))
    check(wcode == 0, "the .xlsx report: kalvera-cli.exe failed (%d): %s" % (wcode, werr))
    readings = []
    for folder in (linux_dir, windows_dir):
        book = os.path.join(folder, "Отчеты", "итоги.xlsx")
        check(os.path.isfile(book), "no workbook %s" % book)
        r = subprocess.run(["/usr/bin/python3", reader, book], capture_output=True, timeout=300)
        check(r.returncode == 0, "openpyxl cannot read %s: %s" % (book, r.stderr.decode("utf-8", "replace")))
        readings.append(r.stdout.decode("utf-8").splitlines())
    check(len(readings[0]) > 100 and any(l.startswith("cell\t") for l in readings[0]),
          "the Linux workbook holds no cells: %r" % readings[0][:5])
    if readings[0] != readings[1]:
        first = next(i for i in range(min(map(len, readings)) + 1)
                     if i >= min(map(len, readings)) or readings[0][i] != readings[1][i])
        raise Failure("the .xlsx workbooks read differently (%d and %d items), first at item %d:\n  Linux:   %s\n"
                      "  Windows: %s" % (len(readings[0]), len(readings[1]), first,
                                         readings[0][first] if first < len(readings[0]) else "-",
                                         readings[1][first] if first < len(readings[1]) else "-"))
    print("the .xlsx report: openpyxl reads the same %d items from both workbooks" % len(readings[0]))


def main():
    shutil.rmtree(WORK, ignore_errors=True)
    linux_root = os.path.join(WORK, "linux")
    share_root = os.path.join(WORK, "share")  # \\kvserver\share
    linux_dir = os.path.join(linux_root, FOLDER)
    windows_dir = os.path.join(share_root, FOLDER)
    os.makedirs(linux_root)
    os.makedirs(share_root)

    # Wine reaches \\server\share through a link in its prefix
    unc_dir = share(os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(WIN_CLI))), "wine-prefix"),
                    share_root)

    # The generators: the Windows one gets its folder through the wide command line.
    code, _, err = run([os.path.join(LINUX, "tools", "kalvera-gen"), linux_dir, "--lines", LINES, "--seed", SEED],
                       "kalvera-gen")
    check(code == 0, "kalvera-gen failed: " + err)
    code, out, err = run([WINE, WIN_GEN, windows_path(windows_dir), "--lines", LINES, "--seed", SEED],
                         "kalvera-gen.exe")
    check(code == 0, "kalvera-gen.exe failed (%d): %s%s" % (code, out, err))
    for name in ("A.txt", "B.txt"):
        same_file(os.path.join(linux_dir, name), os.path.join(windows_dir, name), "kalvera-gen")
        for folder in (linux_dir, windows_dir):
            os.utime(os.path.join(folder, name), (PACKAGE_TIME, PACKAGE_TIME))

    outputs = ("m.tsv", "d.tsv", "report.xls")
    for attempt in ("first run: no store yet", "second run: the packages' date is new"):
        period = ["--from", "01.01.2020", "--to", "31.12.2030"]
        lcode, lout, lerr = run([os.path.join(LINUX, "cli", "kalvera-cli"), "run", "--folder", linux_dir] + period +
                                ["--movements", os.path.join(linux_dir, "m.tsv"),
                                 "--dataset", os.path.join(linux_dir, "d.tsv"),
                                 "--report", os.path.join(linux_dir, "report")], "kalvera-cli")
        wcode, wout, werr = run([WINE, WIN_CLI, "run", "--folder", unc_dir] + period +
                                ["--movements", unc_dir + "\\m.tsv", "--dataset", unc_dir + "\\d.tsv",
                                 "--report", unc_dir + "\\report"], "kalvera-cli.exe")
        check(lcode == 0, "%s: kalvera-cli failed (%d): %s" % (attempt, lcode, lerr))
        check(wcode == lcode, "%s: kalvera-cli.exe exits %d, kalvera-cli %d: %s" % (attempt, wcode, lcode, werr))
        check(totals(wout) == totals(lout),
              "%s: the totals lines differ:\n  Linux:   %s\n  Windows: %s" % (attempt, totals(lout), totals(wout)))
        for name in ("KvDB.wbz", "KvDI.wbz", "Kalvera.ini") + outputs:
            same_file(os.path.join(linux_dir, name), os.path.join(windows_dir, name), attempt)
        for name in outputs:
            os.remove(os.path.join(linux_dir, name))
            os.remove(os.path.join(windows_dir, name))
        print("%s: the same totals line, store files, Kalvera.ini, movements, data set and workbook" % attempt)
        print("  " + totals(lout))

    if WRITES_XLSX:
        xlsx_report(linux_dir, windows_dir, unc_dir)

    ini = read(os.path.join(windows_dir, "Kalvera.ini"))
    check("05.03.2024 13:20:30".encode("cp1251") in ini and b"\r\n" in ini and b"\n" not in ini.replace(b"\r\n", b""),
          "Kalvera.ini holds the packages' date in Windows-1251 with CR LF: %r" % ini)

    # A folder that is not there: the same refusal from both.
    missing = os.path.join(WORK, "нет такой папки")
    lcode, lout, lerr = run([os.path.join(LINUX, "cli", "kalvera-cli"), "import", "--folder", missing], "kalvera-cli")
    wcode, wout, werr = run([WINE, WIN_CLI, "import", "--folder", windows_path(missing)], "kalvera-cli.exe")
    check(lcode == 2 and wcode == 2, "a missing folder: exit codes %d and %d, not 2" % (lcode, wcode))
    check(lines(werr)[0] == lines(lerr)[0].replace(missing, windows_path(missing)),
          "a missing folder: the messages differ:\n  %s\n  %s" % (lines(lerr)[0], lines(werr)[0]))
    print("a missing folder: the same message and exit code")

    # The .xlsx writer as this build has it: a report it cannot write is refused before the run.
    code, out, err = run([WINE, WIN_CLI, "--help"], "kalvera-cli.exe --help")
    check(code == 0 and ("FILE.xlsx" in out) == WRITES_XLSX,
          "--help %s .xlsx: %s" % ("offers" if WRITES_XLSX else "does not offer", out))
    if not WRITES_XLSX:
        code, out, err = run([WINE, WIN_CLI, "run", "--folder", unc_dir, "--report", unc_dir + "\\r.xlsx"],
                             "kalvera-cli.exe --report r.xlsx")
        check(code == 2 and "эта сборка программы не пишет книги .xlsx" in err and "Начало: " not in err
              and out == "", "--report r.xlsx refused before the run (%d): %s%s" % (code, out, err))
        print("--report NAME.xlsx refused before the run, and not offered in --help")


if __name__ == "__main__":
    try:
        main()
    except Failure as failure:
        print("FAIL: %s" % failure)
        sys.exit(1)
    print("ok")
