#!/usr/bin/env python3
"""The whole data path on one thread and on several, compared byte for byte.

Usage: threads_compare.py KALVERA_CLI KALVERA_GEN LINES SEED WORKDIR
kalvera-gen writes a folder of LINES lines; copies of it (the same package files, linked) are run through
`kalvera-cli run` from a fresh folder and again from the store files, with --threads 1, with several
threads, with the thread count of Kalvera.ini and with the default (one per core), for a few option sets.
The store files, the movements TSV, the data set TSV, the totals line and every status text, message
and log line (the times of day taken out) must be the same as with one thread. Exits non-zero with a
description on the first difference.
"""

import filecmp
import os
import re
import shutil
import subprocess
import sys

CLI, GEN, LINES, SEED, WORK = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[5]
TIME = re.compile(r"\d+:\d\d:\d\d")

# The option sets of the runs: the period and the check boxes.
OPTIONS = [
    ["--from", "01.01.2000", "--to", "31.12.2030"],
    ["--from", "15.03.2023", "--to", "10.02.2024", "--no-vat", "--thousands", "--by-sum"],
]
# How the thread count is given: on the command line, in Kalvera.ini, or not at all.
THREADS = [["--threads", "1"], ["--threads", "2"], ["--threads", "7"], "ini 3", []]


class Failure(Exception):
    pass


def check(condition, what):
    if not condition:
        raise Failure(what)


def copy_of(source, name, threads):
    """A fresh program folder with the packages of source linked in, and the thread count in Kalvera.ini."""
    folder = os.path.join(WORK, name)
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    for entry in os.listdir(source):
        os.link(os.path.join(source, entry), os.path.join(folder, entry))
    if isinstance(threads, str):
        with open(os.path.join(folder, "Kalvera.ini"), "wb") as f:
            f.write(("[Установки]\r\nЧислоПотоков=%s\r\n" % threads.split()[1]).encode("cp1251"))
    return folder


def run(folder, threads, options, tag):
    args = [CLI, "run", "--folder", folder, *options,
            "--movements", os.path.join(folder, tag + ".movements.tsv"),
            "--dataset", os.path.join(folder, tag + ".dataset.tsv")]
    if isinstance(threads, list):
        args += threads
    r = subprocess.run(args, capture_output=True, encoding="utf-8", timeout=300)
    check(r.returncode == 0, "%s exits with %d:\n%s" % (" ".join(args), r.returncode, r.stderr[-2000:]))
    return {"totals": TIME.sub("H:MM:SS", r.stdout), "texts": [TIME.sub("H:MM:SS", l) for l in r.stderr.splitlines()]}


def same_files(one, many, names, what):
    for name in names:
        a, b = os.path.join(one, name), os.path.join(many, name)
        check(os.path.exists(a) and os.path.exists(b), "%s: %s is written" % (what, name))
        check(filecmp.cmp(a, b, shallow=False), "%s: %s differs from the one of one thread" % (what, name))


def main():
    source = os.path.join(WORK, "packages")
    shutil.rmtree(source, ignore_errors=True)
    g = subprocess.run([GEN, source, "--lines", LINES, "--seed", SEED], capture_output=True, encoding="utf-8",
                       timeout=300)
    check(g.returncode == 0, "kalvera-gen succeeds: " + g.stderr)
    reference = None
    for index, threads in enumerate(THREADS):
        folder = copy_of(source, "run%d" % index, threads)
        outputs = []
        # from a fresh folder (the import and the save), then from the store files, per option set
        for number, options in enumerate(OPTIONS):
            outputs.append(run(folder, threads, options, "fresh%d" % number))
            outputs.append(run(folder, threads, options, "stored%d" % number))
        check(any(t.startswith("Импортировано: ") for t in outputs[0]["texts"]), "the first run imports")
        check(outputs[0]["totals"].startswith("Выручка: "), "the run prints its totals line")
        if reference is None:
            reference = (folder, outputs)
            continue
        what = "threads %s" % (threads or "by default")
        same_files(reference[0], folder, ["KvDB.wbz", "KvDI.wbz"] +
                   ["%s%d.%s.tsv" % (kind, n, part) for kind in ("fresh", "stored") for n in range(len(OPTIONS))
                    for part in ("movements", "dataset")], what)
        for n, (one, many) in enumerate(zip(reference[1], outputs)):
            check(many["totals"] == one["totals"], "%s, run %d: the totals line differs:\n%s\n%s" %
                  (what, n, one["totals"], many["totals"]))
            if one["texts"] != many["texts"]:
                diff = next(i for i, (a, b) in enumerate(zip(one["texts"] + [""], many["texts"] + [""])) if a != b)
                raise Failure("%s, run %d: text %d differs:\n%s\n%s" % (what, n, diff, one["texts"][diff:diff + 1],
                                                                       many["texts"][diff:diff + 1]))


if __name__ == "__main__":
    os.makedirs(WORK, exist_ok=True)
    try:
        main()
    except Failure as failure:
        print("FAILED:", failure)
        sys.exit(1)
    print("the same on every thread count")
