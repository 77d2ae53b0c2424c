#!/usr/bin/env python3
"""Whole runs through kalvera-cli that cannot give the figures of the packages in the folder, or can give
them only after saying what they made of the data: each says so, and its exit code tells a script.

Usage: no_silent_failure.py KALVERA_CLI CASE WORKDIR [KALVERA_GEN]
One case per test; each case_ function below is one, with the exit codes it expects. Exits non-zero with a
description on the first failure.
"""

import os
import pty
import resource
import select
import signal
import subprocess
import sys

from cli_runs import (CLI, ENV, GEN, MARCH5, check, fresh_folder, has_line, has_line_starting, ini_value,
                      package_line, run, run_case, stderr_lines, write_ini, write_package)

PERIOD = ["--from", "01.03.2024", "--to", "31.03.2024"]
STORE = ("KvDB.wbz", "KvDI.wbz", "KvDB.wbz.sum")
NOT_SAVED = "Данные не сохранены: база данных и дата импорта остались прежними"


def read(path):
    with open(path, "rb") as f:
        return f.read()


def snapshot(folder, names=STORE + ("Kalvera.ini",)):
    return {n: read(os.path.join(folder, n)) if os.path.isfile(os.path.join(folder, n)) else None for n in names}


def imported_folder(name="folder"):
    """A folder whose package is imported, with its date recorded, so that a run imports nothing new."""
    folder = fresh_folder(name)
    write_package(folder)
    r = run(folder, "import")
    check(r.returncode == 0, "the first import succeeds", r)
    return folder


def run_limited(folder, limit, *args):
    """A run under a file-size limit (ulimit -f), the limit's signal as the shell leaves it."""
    def limit_size():
        signal.signal(signal.SIGXFSZ, signal.SIG_DFL)
        resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))
    return subprocess.run([CLI, *args, "--folder", folder], env=ENV, capture_output=True, encoding="utf-8",
                          timeout=120, preexec_fn=limit_size)


def peak_of_children():
    """The largest peak memory (kB) of the programs this script has run so far."""
    return resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss


# --- cases ---------------------------------------------------------------------------------------------


def case_unreadable_package():
    """1: a package that is there but cannot be read fails the import (exit 1), the store and date stay."""
    folder = imported_folder()
    os.utime(os.path.join(folder, "A.txt"), (MARCH5 + 86400, MARCH5 + 86400))  # new data
    before = snapshot(folder)
    os.mkfifo(os.path.join(folder, "B.txt"))
    for command in ("import", "run"):
        r = run(folder, command, *(PERIOD if command == "run" else []))
        check(r.returncode == 1, command + " exits 1", r)
        check(has_line(r, 'Файл импорта "B.txt" не прочитан: это не обычный файл. Импорт не выполнен: база данных '
                          'и дата импорта остались прежними.'), command + " names the file and the reason", r)
        check(not has_line(r, "Файл импорта не найден!"), command + " does not take it for a missing file", r)
        check(snapshot(folder) == before, command + " changes neither the store nor the import date", r)
        check(r.stdout == "", command + " prints no totals", r)
    # a package that is not there any more (a link to nowhere) keeps the specified skip
    os.remove(os.path.join(folder, "B.txt"))
    os.symlink(os.path.join(folder, "gone.txt"), os.path.join(folder, "B.txt"))
    r = run(folder, "import")
    check(r.returncode == 0 and has_line(r, "Ошибка файла: Файл импорта не найден!"), "an absent package is skipped", r)


def case_missing_dictionary():
    """4: the dictionary file gone beside the check file: "Ошибка файла" and exit 6, totals as read."""
    folder = imported_folder()
    r = run(folder, "import")  # the second import records the file date
    os.remove(os.path.join(folder, "KvDI.wbz"))
    r = run(folder, "run", *PERIOD)
    check(r.returncode == 6, "a run without the dictionary file exits 6", r)
    check(has_line(r, "Ошибка файла: Словарь базы данных не найден!"), "the specified message", r)
    check(has_line(r, 'Ошибка файла: Файлы базы данных не согласованы: файл "KvDI.wbz" не найден; выполните '
                      '"Импорт всех пакетов"'), "and the mismatch", r)


def case_two_sets_import_once():
    """6: two package sets of different dates are imported once; the next runs import nothing (exit 0)."""
    folder = fresh_folder()
    write_package(folder, "A.txt", MARCH5)
    write_package(folder, "A1.txt", MARCH5 + 86400)
    for number in range(4):
        r = run(folder, "run", *PERIOD)
        check(r.returncode == 0, "run %d exits 0" % number, r)
        check(has_line_starting(r, "Начало: ") == (number == 0), "only the first run imports (run %d)" % number, r)
        check(ini_value(folder, "Установки", "ДатаИмпорт") == "06.03.2024 13:20:30", "the date of the newer set", r)


def case_bad_numbers():
    """7: seven cells that are no numbers: one box, one closing message, seven log lines; exit 0."""
    folder = fresh_folder()
    lines = ["Дата\tСтолбцы"] + [package_line("02.03.2024", "Реализация", "Чай", {47: "x%d" % i, 54: "1,0"}, key=str(i))
                                 for i in range(7)]
    with open(os.path.join(folder, "A.txt"), "wb") as f:
        f.write(("\r\n".join(lines) + "\r\n").encode("cp1251"))
    r = run(folder, "run", *PERIOD)
    check(r.returncode == 0, "the run exits 0", r)
    failures = [l for l in stderr_lines(r) if l.startswith('Ошибка преобразования строки "x')]
    check(len(failures) == 8, "the first in its box and every one in the log: %d lines" % len(failures), r)
    check(has_line(r, "Ошибок преобразования строки в число: 7. Первая показана отдельно; все такие значения "
                      "приняты равными нулю и записаны в окно сообщений."), "one closing message", r)


def case_leftovers():
    """8: what a killed save and a killed write of Kalvera.ini left is gone after the next run (exit 0)."""
    folder = imported_folder()
    names = ["KvDB.wbz.0123456789abcdef.tmp", "KvDI.wbz.0123456789abcdef.tmp", "KvDB.wbz.sum.0123456789abcdef.tmp",
             "Kalvera.ini.~123.tmp"]
    for name in names:
        with open(os.path.join(folder, name), "wb") as f:
            f.write(b"x" * 1000)
    old = MARCH5 - 3600
    os.utime(os.path.join(folder, "Kalvera.ini.~123.tmp"), (old, old))
    r = run(folder, "run", *PERIOD)
    check(r.returncode == 0, "the run exits 0", r)
    left = sorted(n for n in os.listdir(folder) if n.endswith(".tmp"))
    check(left == [], "nothing of the dead save or write is left: %s" % left, r)


def case_saves_say_why():
    """9: a save that fails says which file and why, exit 1; Kalvera.ini that cannot be written, exit 4."""
    folder = fresh_folder("full")
    write_package(folder)
    r = run_limited(folder, 300, "import")  # the disk "full" for the movement file: a file-size limit
    check(r.returncode == 1, "an import that cannot write the store exits 1", r)
    check(has_line(r, "Ошибка файла: База данных не сохранена!"), "the specified message", r)
    check(has_line(r, 'Файл "KvDB.wbz" не записан: файл слишком велик'), "the file and the reason", r)
    check(stderr_lines(r)[-1] == NOT_SAVED, "the closing line says that nothing was saved", r)
    check(sorted(os.listdir(folder)) == ["A.txt", "KvDB.wbz.lock"], "nothing is left", r)

    folder = fresh_folder("commit")
    write_package(folder)
    os.makedirs(os.path.join(folder, "KvDB.wbz.commit"))
    r = run(folder, "import")
    check(r.returncode == 1, "an import blocked by a folder in the commit mark's place exits 1", r)
    check(has_line(r, 'Файл "KvDB.wbz.commit" не записан: на его месте папка'), "and says so", r)

    folder = fresh_folder("settings")
    write_package(folder)
    os.makedirs(os.path.join(folder, "Kalvera.ini"))
    r = run(folder, "import")
    check(r.returncode == 4, "an import whose Kalvera.ini cannot be written exits 4", r)
    check(has_line(r, "Ошибка файла: Файл настроек не сохранен!"), "the specified message", r)
    check(has_line(r, 'Файл "Kalvera.ini" не записан: на этом месте папка'), "the reason", r)


def case_overlong_line():
    """10: a line far longer than any real one fails the import at its line (exit 1), in bounded memory."""
    folder = fresh_folder()
    size = 160 << 20
    with open(os.path.join(folder, "A.txt"), "wb") as f:
        f.write(b"header\r\n" + package_line("02.03.2024", "Реализация", "Чай", {}).encode("cp1251") + b"\r\n")
        f.write(b"01.03.2024\t")
        block = b"x" * (1 << 20)  # in blocks: a child started by this script starts with its memory
        for _ in range(size >> 20):
            f.write(block)  # and no line end
    for threads in ("1", "4"):
        r = run(folder, "import", "--threads", threads)
        check(r.returncode == 1, "the import on %s threads exits 1" % threads, r)
        check(has_line(r, 'Ошибка в файле "A.txt", строка 3: строка длиннее 1 МБ; в пакетах 1С таких строк не '
                          'бывает, файл поврежден или это не пакет'), "it names the file and the line", r)
    # no more than half the line's size at any moment, on either path (before: twice its size); a build with
    # the sanitizers keeps shadow memory beside the program's own
    if not os.environ.get("KV_SANITIZED"):
        check(peak_of_children() < size // 1024 // 2,
              "peak memory %d kB for a %d MB line" % (peak_of_children(), size >> 20))
    check(not os.path.exists(os.path.join(folder, "KvDB.wbz")), "no store is saved")


def case_reversed_period():
    """13: a period whose start is after its end: said in Russian, exit 3, nothing imported or written."""
    folder = fresh_folder()
    write_package(folder)
    r = run(folder, "run", "--from", "31.03.2024", "--to", "01.03.2024")
    check(r.returncode == 3, "a reversed period exits 3", r)
    check(has_line(r, "Начало периода позже конца периода (31.03.2024 - 01.03.2024): расчет не выполнен"),
          "and says so", r)
    check(not has_line_starting(r, "Начало: ") and r.stdout == "", "nothing is imported or shown", r)
    check(sorted(os.listdir(folder)) == ["A.txt"], "nothing is written", r)
    # from Kalvera.ini too
    write_ini(folder, ["[Установки]", "ДатаНачала=31.03.2024", "ДатаКонца=01.03.2024"])
    r = run(folder, "run")
    check(r.returncode == 3 and has_line_starting(r, "Начало периода позже конца периода"), "the settings' period", r)


def case_report_failures():
    """8, 13: a report that hits the file-size limit leaves no temporary file, and libxlsxwriter's English
    lines never reach the user: one Russian message, exit 1."""
    if not GEN:
        print("kalvera-gen is not built: skipped")
        return
    folder = fresh_folder()
    subprocess.run([GEN, folder, "--lines", "3000", "--seed", "7"], check=True, capture_output=True)
    check(run(folder, "import").returncode == 0, "the import succeeds")
    check(run(folder, "import").returncode == 0, "the second import records the file dates")
    for name in ("report", "report.xlsx"):
        r = run_limited(folder, 4096, "run", "--report", os.path.join(folder, name))
        check(r.returncode == 1, "a report past the file-size limit exits 1 (%s)" % name, r)
        check(not any("[ERROR]" in l or "[WARNING]" in l for l in stderr_lines(r)), "no English line", r)
        check(any(l.startswith("Не удалось записать файл «") for l in stderr_lines(r)), "one Russian message", r)
        left = sorted(n for n in os.listdir(folder) if n.startswith("report"))
        check(left == [], "nothing of the report is left: %s" % left, r)


def progress_lines(lines, stage):
    return [l for l in lines if l.startswith(stage)]


def case_console_output():
    """12: into a pipe, at most one progress line per whole percent and stage; on a terminal the progress
    stays on one line that updates."""
    if not GEN:
        print("kalvera-gen is not built: skipped")
        return
    folder = fresh_folder()
    subprocess.run([GEN, folder, "--lines", "60000", "--seed", "3"], check=True, capture_output=True)
    r = run(folder, "run", "--threads", "4")
    check(r.returncode == 0, "the run exits 0", r)
    lines = stderr_lines(r)
    fill = progress_lines(lines, "Выгрузка результатов в OLAP... ")
    check(len(fill) == len(set(fill)) and 0 < len(fill) <= 100, "one fill line per percent: %d" % len(fill), r)
    for package in ("A.txt", "B.txt"):
        rows = progress_lines(lines, 'Загрузка %d пакета: "%s" строка №' % (1 if package == "A.txt" else 2, package))
        check(0 < len(rows) <= 101, "at most one import line per percent of %s: %d" % (package, len(rows)), r)

    # On a terminal (a pseudo-terminal here): the progress texts are written over each other with a carriage
    # return, and only the last of a stage stays.
    master, slave = pty.openpty()
    p = subprocess.Popen([CLI, "run", "--folder", folder, "--threads", "4"], env=ENV, stdout=subprocess.DEVNULL,
                         stderr=slave)
    os.close(slave)
    data = b""
    while True:
        ready, _, _ = select.select([master], [], [], 60)
        if not ready:
            break
        try:
            chunk = os.read(master, 65536)
        except OSError:
            break
        if not chunk:
            break
        data += chunk
    p.wait(timeout=60)
    os.close(master)
    text = data.decode("utf-8")
    check(p.returncode == 0, "the run on a terminal exits 0")
    check("\rВыгрузка результатов в OLAP... " in text, "the fill's progress is written over itself")
    shown_lines = text.replace("\r\n", "\n").split("\n")
    check(len(progress_lines(shown_lines, "Выгрузка результатов в OLAP... ")) +
          sum(1 for l in shown_lines if "\rВыгрузка результатов в OLAP... " in l) == 1,
          "one line of the terminal holds the fill's progress:\n%s" % "\n".join(shown_lines[-30:]))


if __name__ == "__main__":
    run_case({name[len("case_"):]: fn for name, fn in globals().items() if name.startswith("case_")}, sys.argv[2])
