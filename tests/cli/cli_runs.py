#!/usr/bin/env python3
"""Whole runs through kalvera-cli on a small program folder.

Usage: cli_runs.py KALVERA_CLI CASE WORKDIR [KALVERA_GEN]
Each case builds its folder under WORKDIR, runs the program and checks the exit code, the files it leaves
and the lines it prints to standard error. Exits non-zero with a description on the first failure.
"""

import datetime
import os
import shutil
import subprocess
import sys

CLI = sys.argv[1]
CASE = sys.argv[2]
WORK = sys.argv[3]
GEN = sys.argv[4] if len(sys.argv) > 4 and sys.argv[4] else None

# A fixed zone three hours east of UTC, so file dates have a known local text (a POSIX zone needs no tzdata).
ENV = dict(os.environ, TZ="MSK-3")
ZONE = datetime.timezone(datetime.timedelta(hours=3))
MARCH5 = 1709634031  # 05.03.2024 13:20:31 in that zone

# What the import run writes into "Установки": the import date and what it recorded beside it.
IMPORT_KEYS = ("ДатаИмпорт", "ДатаПакетовA", "ДатаПакетовA1", "КонтрольБазы")

NO_PACKAGES = ['Внимание! Файлы импорта "A.txt" или "A1.txt" не найдены!', "Сделайте экспорт данных из 1С!"]


class Failure(Exception):
    pass


def check(condition, what, result=None):
    if not condition:
        detail = ""
        if result is not None:
            detail = "\n--- exit code %d\n--- stderr:\n%s\n--- stdout:\n%s" % (
                result.returncode, result.stderr, result.stdout)
        raise Failure(what + detail)


def run(folder, *args):
    cmd = [CLI, *args]
    if folder is not None:
        cmd += ["--folder", folder]
    return subprocess.run(cmd, env=ENV, capture_output=True, encoding="utf-8", timeout=60)


def fresh_folder(name="folder"):
    path = os.path.join(WORK, name)
    shutil.rmtree(path, ignore_errors=True)
    os.makedirs(path)
    return path


def package_line(date, doc_type, goods, numbers, vat="20", key="1"):
    """One tab-ended line of 87 columns; numbers maps a column number to its text."""
    cols = [""] * 87
    cols[0] = date
    for c in range(2, 8):
        cols[c - 1] = "1"
    cols[7] = "10:00:00"
    cols[8] = doc_type
    cols[9] = "Основная"
    cols[10] = "N" + key
    cols[16] = "ООО Ромашка"
    cols[31] = "Покупатель"
    cols[34] = "Основной склад"
    cols[39] = goods
    cols[41] = vat
    cols[42] = "шт"
    cols[83] = "7"
    cols[85] = key
    for col, text in numbers.items():
        cols[col - 1] = text
    return "\t".join(cols) + "\t"


def write_package(folder, name="A.txt", mtime=MARCH5, vat="20"):
    """A package of three movements: a receipt and two sales, Windows-1251, CR LF."""
    lines = [
        "Дата\tСтолбцы выгрузки",
        package_line("01.03.2024", "Поступление ТМЦ", "Чай", {46: "10", 49: "1000,00"}, key="1"),
        package_line("02.03.2024", "Реализация", "Чай", {47: "4", 54: "600,00"}, vat=vat, key="2"),
        package_line("03.03.2024", "Реализация", "Чай", {47: "1", 54: "150,50"}, key="3"),
    ]
    path = os.path.join(folder, name)
    with open(path, "wb") as f:
        f.write(("\r\n".join(lines) + "\r\n").encode("cp1251"))
    os.utime(path, (mtime, mtime))
    return path


def file_date_text(path):
    """The last-write time in the fixed zone, odd seconds down, the time left out at midnight."""
    t = datetime.datetime.fromtimestamp(int(os.stat(path).st_mtime), ZONE)
    t = t.replace(second=t.second - t.second % 2)
    if (t.hour, t.minute, t.second) == (0, 0, 0):
        return t.strftime("%d.%m.%Y")
    return t.strftime("%d.%m.%Y ") + "%d:%02d:%02d" % (t.hour, t.minute, t.second)


def write_ini(folder, lines):
    with open(os.path.join(folder, "Kalvera.ini"), "wb") as f:
        f.write(("\r\n".join(lines) + "\r\n").encode("cp1251"))


def read_ini(folder):
    """The settings file as {section: [(key, value), ...]} in file order."""
    with open(os.path.join(folder, "Kalvera.ini"), "rb") as f:
        text = f.read().decode("cp1251")
    sections, current = {}, None
    for line in text.split("\r\n"):
        line = line.strip()
        if line.startswith("["):
            current = sections.setdefault(line.strip("[]"), [])
        elif "=" in line and current is not None:
            key, value = line.split("=", 1)
            current.append((key.strip(), value.strip()))
    return sections


def ini_value(folder, section, key):
    for k, v in read_ini(folder).get(section, []):
        if k.lower() == key.lower():
            return v
    return None


def stderr_lines(result):
    return result.stderr.splitlines()


def has_line(result, text):
    return text in stderr_lines(result)


def has_line_starting(result, prefix):
    return any(line.startswith(prefix) for line in stderr_lines(result))


# --- cases -----------------------------------------------------------------------------------------------


def case_help():
    r = subprocess.run([CLI, "--help"], capture_output=True, encoding="utf-8", timeout=60)
    check(r.returncode == 0, "--help exits with 0", r)
    for text in ("Usage: kalvera-cli", "import", "run", "--folder", "--from", "--to", "--no-vat", "--thousands",
                 "--by-sum", "--report", "FILE.xlsx", "--threads"):
        check(text in r.stdout, "--help mentions " + text, r)


def case_usage_errors():
    folder = fresh_folder()
    cases = [
        ([], "Usage"),
        (["frobnicate"], "unknown command"),
        (["run", "--frobnicate"], "unknown option '--frobnicate'"),
        (["import", "--no-vat"], "not for the command 'import'"),
        (["run", "--from", "32.13.2024"], "expects a date"),
        (["run", "--to"], "expects"),
        (["run", "--thousands=1"], "takes no value"),
        (["run", "--folder", os.path.join(folder, "missing")], "no such folder"),
        (["run", "--threads", "0"], "expects a number of threads from 1 to 1024"),
        (["import", "--threads=x"], "expects a number of threads"),
        (["run", "--threads", "1025"], "expects a number of threads"),
        (["import", "--threads"], "expects N"),
        (["run", "--compare", "lastyear"], "expects year, previous, none or DD.MM.YYYY-DD.MM.YYYY"),
        (["run", "--compare=31.12.2024-01.01.2024"], "expects year, previous"),
        (["import", "--compare", "year"], "not for the command 'import'"),
    ]
    for args, text in cases:
        r = subprocess.run([CLI, *args], env=ENV, capture_output=True, encoding="utf-8", timeout=60, cwd=folder)
        check(r.returncode == 2, "%s exits with 2" % args, r)
        check(text in r.stderr, "%s says '%s'" % (args, text), r)
    check(os.listdir(folder) == [], "a refused command line writes nothing")


def case_import_without_packages():
    folder = fresh_folder()
    r = run(folder, "import")
    check(r.returncode == 1, "an import without packages fails", r)
    check(has_line(r, "дата не известна"), "the import date is shown", r)
    check(all(has_line(r, t) for t in NO_PACKAGES), "the notice of no packages is printed", r)
    check(not os.path.exists(os.path.join(folder, "Kalvera.ini")), "nothing is written")


def case_run_without_packages():
    folder = fresh_folder()
    r = run(folder, "run")
    check(r.returncode == 3, "a run without packages refreshes from the store and exits 3 for no data", r)
    check(not any(has_line(r, t) for t in NO_PACKAGES), "a run shows no notice", r)
    check(has_line(r, "Данных не обнаружено!"), "the calculation finds no data", r)
    check(r.stdout == "", "no totals line is printed", r)
    check(not os.path.exists(os.path.join(folder, "Kalvera.ini")), "nothing is written")


def case_import_creates_store():
    folder = fresh_folder()
    package = write_package(folder, "a.TXT")  # found without regard to case
    # "import" with the current folder as the program folder.
    r = subprocess.run([CLI, "import"], env=ENV, capture_output=True, encoding="utf-8", timeout=60, cwd=folder)
    check(r.returncode == 0, "the import succeeds", r)
    for name in ("KvDB.wbz", "KvDI.wbz", "Kalvera.ini"):
        check(os.path.isfile(os.path.join(folder, name)), name + " appears", r)
    check(os.path.getsize(os.path.join(folder, "KvDB.wbz")) == 3 * 218, "three movements are stored", r)
    check(has_line_starting(r, "Начало: ") and has_line_starting(r, "Конец: "), "start and end are logged", r)
    check(has_line(r, "Сохранено: 3 движений и словарь данных"), "the save is reported", r)
    # Without a store everything is new, and the import date is the package's own date.
    check(ini_value(folder, "Установки", "ДатаИмпорт") == file_date_text(package),
          "the import stores the file date " + file_date_text(package), r)
    check(has_line(r, file_date_text(package)), "the import date is shown", r)
    r = run(folder, "import")
    check(r.returncode == 0, "the second import succeeds", r)
    check(ini_value(folder, "Установки", "ДатаИмпорт") == file_date_text(package),
          "the second import keeps the file date " + file_date_text(package), r)


def case_run_keeps_period_and_users():
    folder = fresh_folder()
    package = write_package(folder)
    settings = [
        "[Установки]",
        "ДатаИмпорт=дата не известна",
        "ДатаНачала=01.03.2024",
        "ДатаКонца=31.03.2024",
        "",
        "[Сотрудники]",
        "Count=2",
        "Item0=Иванов",
        "Item1=Петров П.П.",
    ]
    write_ini(folder, settings)
    untouched = {k: v for k, v in read_ini(folder)["Установки"] if k not in IMPORT_KEYS}
    users = read_ini(folder)["Сотрудники"]

    for number in (1, 2, 3):
        expected = file_date_text(package)
        r = run(folder, "run")
        check(r.returncode == 0, "run %d succeeds" % number, r)
        ini = read_ini(folder)
        check({k: v for k, v in ini["Установки"] if k not in IMPORT_KEYS} == untouched,
              "run %d leaves the period alone" % number, r)
        check(ini["Сотрудники"] == users, "run %d leaves the users list alone" % number, r)
        check(ini_value(folder, "Установки", "ДатаИмпорт") == expected,
              "run %d stores the import date %s" % (number, expected), r)
        imported = has_line_starting(r, "Начало: ")
        # The first run creates the store with the package's date; the next ones find nothing new.
        check(imported == (number == 1), "run %d imports: %s" % (number, number == 1), r)
        check(not any("Внимание!" in line for line in stderr_lines(r)), "run %d shows no notice" % number, r)
    for name in ("KvDB.wbz", "KvDI.wbz"):
        check(os.path.isfile(os.path.join(folder, name)), name + " appears")


def case_run_options():
    folder = fresh_folder()
    package = write_package(folder)
    r = run(folder, "run", "--from", "01.03.2024", "--to=31.03.2024", "--no-vat", "--thousands", "--by-sum")
    check(r.returncode == 0, "a run with every option succeeds", r)
    check(ini_value(folder, "Установки", "ДатаНачала") is None, "the period is not written", r)
    check(ini_value(folder, "Установки", "ДатаИмпорт") == file_date_text(package),
          "the import date is written", r)


def case_failed_import_keeps_date():
    folder = fresh_folder()
    write_package(folder, vat="двадцать")  # a VAT column that is no whole number ends the import
    write_ini(folder, ["[Установки]", "ДатаИмпорт=01.01.2020"])
    store = os.path.join(folder, "KvDB.wbz")
    with open(store, "wb") as f:
        f.write(b"\0" * 218)
    for command in ("import", "run"):
        r = run(folder, command)
        check(r.returncode == 1, command + " fails on a bad VAT column", r)
        check(any("A.txt" in line for line in stderr_lines(r)), command + " names the file", r)
        check(ini_value(folder, "Установки", "ДатаИмпорт") == "01.01.2020", command + " keeps the old date", r)
        check(os.path.getsize(store) == 218, command + " keeps the old store", r)
        check(not has_line_starting(r, "Конец: "), command + " ends before the end of the import", r)


def case_exit_codes():
    """Each exit code that says what happened, with its message and what it leaves on disk."""
    import fcntl

    # 4: the store is saved, but the import date cannot be written (Kalvera.ini is a folder here)
    folder = fresh_folder("settings")
    write_package(folder)
    os.makedirs(os.path.join(folder, "Kalvera.ini"))
    r = run(folder, "import")
    check(r.returncode == 4, "an import whose settings file cannot be written exits 4", r)
    check(has_line(r, "Ошибка файла: Файл настроек не сохранен!"), "and says so", r)
    check(os.path.getsize(os.path.join(folder, "KvDB.wbz")) == 3 * 218, "the store is saved", r)

    # 5: another program holds the store's lock past the wait: nothing changes
    folder = fresh_folder("busy")
    write_package(folder)
    check(run(folder, "import").returncode == 0, "the first import succeeds")
    store = {n: open(os.path.join(folder, n), "rb").read() for n in ("KvDB.wbz", "KvDI.wbz", "Kalvera.ini")}
    os.utime(os.path.join(folder, "A.txt"), (MARCH5 + 86400, MARCH5 + 86400))  # new data for the run
    with open(os.path.join(folder, "KvDB.wbz.lock"), "r+b") as lock:
        fcntl.lockf(lock, fcntl.LOCK_EX, 1, 1 << 30)  # the byte that the program locks
        for command in ("import", "run"):
            r = run(folder, command, "--wait", "1")
            check(r.returncode == 5, command + " kept waiting exits 5", r)
            check(any(line.startswith("Ошибка файла: Файлы базы данных заняты другим пользователем (ожидание 1\u00a0с)")
                      for line in stderr_lines(r)), command + " says that the store is busy", r)
            check(not has_line_starting(r, "Сохранено: "), command + " saves nothing", r)
            for name, data in store.items():
                check(open(os.path.join(folder, name), "rb").read() == data, command + " leaves " + name, r)

    # 6: a damaged dictionary file is found by the check file; the run goes on and prints its totals
    folder = fresh_folder("damaged")
    write_package(folder)
    for _ in range(2):  # the second import stores the file date, so that the run imports nothing
        check(run(folder, "import").returncode == 0, "the import succeeds")
    path = os.path.join(folder, "KvDI.wbz")
    data = bytearray(open(path, "rb").read())
    data[3] ^= 0x20
    open(path, "wb").write(bytes(data))
    r = run(folder, "run", "--from", "01.03.2024", "--to", "31.03.2024")
    check(r.returncode == 6, "a run over a damaged dictionary file exits 6", r)
    check(has_line(r, 'Ошибка файла: Файлы базы данных не согласованы: содержимое файла "KvDI.wbz" изменено; '
                      'выполните "Импорт всех пакетов"'), "and says so", r)
    check(r.stdout.startswith("Выручка: "), "the totals line of what could be read is printed", r)

    r = run(folder, "run", "--wait", "soon")
    check(r.returncode == 2 and "expects a number of seconds" in r.stderr, "--wait takes seconds", r)


def case_settings_pipe():
    """Kalvera.ini as a pipe that nothing writes into: both commands run at once with the defaults."""
    folder = fresh_folder()
    write_package(folder)
    os.mkfifo(os.path.join(folder, "Kalvera.ini"))
    r = run(folder, "import")
    check(r.returncode == 4, "the import saves the store and says that the settings are not saved", r)
    check(has_line(r, "дата не известна"), "the import date is the default", r)
    r = run(folder, "run", "--from", "01.03.2024", "--to", "31.03.2024")
    check(r.returncode == 4, "the run imports, calculates and exits 4", r)
    check(r.stdout.startswith("Выручка: "), "the run prints its totals", r)
    check(not os.path.isfile(os.path.join(folder, "Kalvera.ini")), "the pipe is left as it is", r)


def case_generated_run():
    if not GEN:
        print("kalvera-gen is not built: skipped")
        return
    folder = fresh_folder()
    g = subprocess.run([GEN, folder, "--lines", "3000", "--seed", "7"], capture_output=True, encoding="utf-8",
                       timeout=60)
    check(g.returncode == 0, "kalvera-gen succeeds", g)
    r = run(folder, "run")
    check(r.returncode == 0, "a run over generated packages succeeds", r)
    for name in ("KvDB.wbz", "KvDI.wbz", "Kalvera.ini"):
        check(os.path.isfile(os.path.join(folder, name)), name + " appears", r)
    check(os.path.getsize(os.path.join(folder, "KvDB.wbz")) % 218 == 0, "the movement file holds whole records")
    check(has_line_starting(r, "Импортировано: "), "the parser reports its count", r)


def run_case(cases, case):
    """Runs one case of a table of cases in the work folder; exits non-zero on its failure."""
    if case not in cases:
        sys.exit("unknown case %s; known: %s" % (case, ", ".join(sorted(cases))))
    os.makedirs(WORK, exist_ok=True)
    try:
        cases[case]()
    except Failure as failure:
        print("FAILED:", failure)
        sys.exit(1)
    print("ok")


if __name__ == "__main__":
    run_case({name[len("case_"):]: fn for name, fn in globals().items() if name.startswith("case_")}, CASE)
