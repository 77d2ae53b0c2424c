#!/usr/bin/env python3
"""Several kalvera-cli processes on one program folder at once, as users sharing it.

Usage: sharing.py KALVERA_CLI KALVERA_GEN SLOW_IO_LIBRARY WORKDIR [TRIES]
Each try starts from the store of a first package set; imports and analysis runs start at random moments,
the package is replaced by a second set at a random moment (as 1С exporting while users work), in half the
tries put back later as the first set with its old date (as a copy that keeps dates), now and then an
import is killed, and in every third try the lock file is deleted at a random moment. Every rename and
fsync of the programs is slowed, and every open of a package (SLOW_IO_LIBRARY, preloaded), as a loaded
machine or a network share slows them, so that a package is often replaced between the look at its date
and the parse. Checked in every try: each program's result is that of one whole package set (a save
reports the movements of a set, a run prints the totals of a set, nothing reports a mismatch or a failure,
except an import that says that another program's save replaced its own while the lock file was gone), and
afterwards a run leaves the store files of the set now in the folder, byte for byte, under that set's import
date, with nothing of a save left beside them. Exits non-zero with a description on the first failure.
"""

import datetime
import os
import random
import shutil
import signal
import subprocess
import sys
import time

CLI, GEN, SLOW, WORK = sys.argv[1:5]
TRIES = int(sys.argv[5]) if len(sys.argv) > 5 else 200
ENV = dict(os.environ, TZ="MSK-3")
SLOWED = dict(ENV, LD_PRELOAD=SLOW, KV_SLOW_RENAME_MS="5", KV_SLOW_FSYNC_MS="2", KV_SLOW_OPEN_MS="15")
ZONE = datetime.timezone(datetime.timedelta(hours=3))
REPLACED = "Файлы базы данных за время импорта заменила другая программа"
NOT_SAVED = "Данные не сохранены: база данных и дата импорта остались прежними"
PERIOD = ["--from", "01.01.2000", "--to", "31.12.2030"]
STORE = ("KvDB.wbz", "KvDI.wbz")
KEPT = set(STORE + ("KvDB.wbz.sum", "KvDB.wbz.lock", "Kalvera.ini", "A.txt"))


def fail(what):
    print("FAILED: " + what, file=sys.stderr)
    sys.exit(1)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def cli(folder, *args, env=ENV):
    return subprocess.run([CLI, *args, "--folder", folder], env=env, capture_output=True, encoding="utf-8",
                          timeout=120)


def make_set(name, lines, seed, mtime):
    """A package set of one file A.txt, its store files and the totals of a run over it."""
    gen_dir = os.path.join(WORK, "gen-" + name)
    shutil.rmtree(gen_dir, ignore_errors=True)
    subprocess.run([GEN, gen_dir, "--lines", str(lines), "--seed", str(seed)], check=True, capture_output=True)
    folder = os.path.join(WORK, "set-" + name)
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    package = os.path.join(folder, "A.txt")
    shutil.copy(os.path.join(gen_dir, "A.txt"), package)
    os.utime(package, (mtime, mtime))
    for _ in range(2):  # the second import stores the file's date as the import date
        r = cli(folder, "import")
        if r.returncode != 0:
            fail("the import of set %s: %s" % (name, r.stderr))
    r = cli(folder, "run", *PERIOD)
    if r.returncode != 0 or not r.stdout.startswith("Выручка: "):
        fail("the run over set %s: %s" % (name, r.stderr))
    count = os.path.getsize(os.path.join(folder, "KvDB.wbz")) // 218
    return {"folder": folder, "package": read(package), "mtime": mtime, "count": count,
            "totals": r.stdout.split(" / Время")[0], "store": {n: read(os.path.join(folder, n)) for n in STORE}}


def date_text(mtime):
    """The import date of a package of that last-write time: local time, odd seconds down."""
    t = datetime.datetime.fromtimestamp(mtime, ZONE)
    t = t.replace(second=t.second - t.second % 2)
    return t.strftime("%d.%m.%Y ") + "%d:%02d:%02d" % (t.hour, t.minute, t.second)


def import_date(folder):
    with open(os.path.join(folder, "Kalvera.ini"), "rb") as f:
        for line in f.read().decode("cp1251").split("\r\n"):
            if line.startswith("ДатаИмпорт="):
                return line.split("=", 1)[1]
    return None


def saved_count(stderr):
    for line in stderr.splitlines():
        if line.startswith("Сохранено: "):
            return int(line.split()[1])
    return None


def main():
    shutil.rmtree(WORK, ignore_errors=True)
    os.makedirs(WORK)
    first = make_set("first", 3000, 31, 1709634031)
    second = make_set("second", 3100, 32, 1709720431)
    sets = (first, second)
    if first["totals"] == second["totals"] or first["store"] == second["store"]:
        fail("the two package sets do not tell their stores and totals apart")
    counts = {s["count"] for s in sets}
    totals = {s["totals"] for s in sets}

    folder = os.path.join(WORK, "shared")
    rng = random.Random(16)
    started = time.monotonic()
    killed = put_back = unlocked = refused = 0
    for attempt in range(TRIES):
        shutil.rmtree(folder, ignore_errors=True)
        shutil.copytree(first["folder"], folder)
        package = os.path.join(folder, "A.txt")
        # The programs and the moment the second set arrives, in a random order of start.
        jobs = [("import", rng.uniform(0, 0.06)), ("import", rng.uniform(0, 0.06)),
                ("run", rng.uniform(0, 0.06)), ("run", rng.uniform(0.02, 0.1))]
        kill_at = rng.uniform(0.005, 0.08) if attempt % 4 == 3 else None
        if kill_at is not None:
            jobs.append(("killed", 0.0))
        arrival = rng.uniform(0, 0.08)
        changes = [(arrival, "arrival")]
        if attempt % 2 == 1:
            changes.append((arrival + rng.uniform(0.005, 0.06), "put back"))
            put_back += 1
        lock_gone = attempt % 3 == 2
        if lock_gone:
            changes.append((rng.uniform(0, 0.1), "lock deleted"))
            unlocked += 1
        events = sorted([(t, kind) for kind, t in jobs] + changes)
        begin = time.monotonic()
        running = []
        for at, kind in events:
            delay = begin + at - time.monotonic()
            if delay > 0:
                time.sleep(delay)
            if kind in ("arrival", "put back"):
                comes = second if kind == "arrival" else first
                with open(package + ".new", "wb") as f:
                    f.write(comes["package"])
                os.utime(package + ".new", (comes["mtime"], comes["mtime"]))
                os.replace(package + ".new", package)
                continue
            if kind == "lock deleted":
                try:
                    os.remove(os.path.join(folder, "KvDB.wbz.lock"))
                except FileNotFoundError:
                    pass
                continue
            command = "import" if kind in ("import", "killed") else "run"
            args = [CLI, command, "--folder", folder] + (PERIOD if command == "run" else [])
            p = subprocess.Popen(args, env=SLOWED, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                 encoding="utf-8")
            running.append((kind, p))
        if kill_at is not None:
            time.sleep(kill_at)
            for kind, p in running:
                if kind == "killed":
                    p.send_signal(signal.SIGKILL)
                    killed += 1
        for kind, p in running:
            out, err = p.communicate(timeout=120)
            label = "try %d, %s" % (attempt, kind)
            if kind == "killed" and p.returncode == -signal.SIGKILL:
                continue
            # with the lock file gone, two saves may meet: one of them may find its files removed by the other
            # or its save replaced by the other's before it wrote the import date; it says that it saved
            # nothing, and fails, and changes nothing of the other's
            if lock_gone and p.returncode == 1 and NOT_SAVED in err.splitlines():
                refused += 1
                continue
            if p.returncode != 0:
                fail("%s: exit code %d\n%s" % (label, p.returncode, err))
            for bad in ("База данных не найдена!", "Словарь базы данных не найден!", "База данных не сохранена!",
                        "Словарь базы данных не сохранен!", "Файл настроек не сохранен!", "не согласованы",
                        "заняты другим пользователем (ожидание"):
                if bad in err:
                    fail("%s reported '%s'\n%s" % (label, bad, err))
            n = saved_count(err)
            if n is not None and n not in counts:
                fail("%s saved %d movements, neither package set's count %s\n%s" % (label, n, counts, err))
            if kind == "run" and out.split(" / Время")[0] not in totals:
                fail("%s printed totals of no package set: %s\n%s" % (label, out, err))

        # Afterwards: a run leaves the pair of the set now in the folder, byte for byte, under its date, with
        # nothing beside it once a load has completed what a killed save left, and agrees with the check file.
        r = cli(folder, "run", *PERIOD)
        here = second if read(package) == second["package"] else first
        if r.returncode != 0 or r.stdout.split(" / Время")[0] != here["totals"]:
            fail("try %d: the run afterwards: exit code %d, not the totals of the set in the folder\n%s%s"
                 % (attempt, r.returncode, r.stdout, r.stderr))
        now = {n: read(os.path.join(folder, n)) for n in STORE}
        if not any(now == s["store"] for s in sets):
            fail("try %d: the store files are of no one package set (a mixed pair)" % attempt)
        if now != here["store"]:
            fail("try %d: the store files are of the other set than the one in the folder" % attempt)
        if import_date(folder) != date_text(here["mtime"]):
            fail("try %d: the import date %s is not that of the set in the folder, %s"
                 % (attempt, import_date(folder), date_text(here["mtime"])))
        # (a settings file's own temporary file, of an import killed while it wrote the import date, is
        # the settings file's matter, not the store's)
        left = {n for n in os.listdir(folder) if not n.startswith("Kalvera.ini.~")} - KEPT
        if left:
            fail("try %d: left beside the pair: %s" % (attempt, sorted(left)))
    print("%d tries (%d with an import killed, %d with the package put back, %d with the lock file deleted, %d imports "
          "that said they saved nothing meanwhile) in %.0f s: every result of one package set, no mixed pair, the "
          "store and date of the set in the folder"
          % (TRIES, killed, put_back, unlocked, refused, time.monotonic() - started))


main()
