#!/usr/bin/env python3
"""An import through kalvera-cli killed at any moment leaves the program folder usable.

Usage: faults.py KALVERA_CLI KALVERA_GEN WORKDIR
The folder holds the store of an older package set; the import of a newer set is killed (SIGKILL) after
delays spread over the time a whole import takes. After every kill each store file and Kalvera.ini is
whole, old or new, and the next analysis run succeeds and leaves the two store files of one import.
Exits non-zero with a description on the first failure.
"""

import os
import shutil
import signal
import subprocess
import sys
import time

CLI, GEN, WORK = sys.argv[1], sys.argv[2], sys.argv[3]
ENV = dict(os.environ, TZ="MSK-3")
STORE = ("KvDB.wbz", "KvDI.wbz")
TRIALS = 12


def fail(what):
    print("FAILED: " + what, file=sys.stderr)
    sys.exit(1)


def read(path):
    try:
        with open(path, "rb") as f:
            return f.read()
    except FileNotFoundError:
        return None


def generate(folder, lines, seed, mtime):
    """A generated package set whose files carry the given last-write time, so that two sets made within
    the same seconds still have different dates."""
    shutil.rmtree(folder, ignore_errors=True)
    subprocess.run([GEN, folder, "--lines", str(lines), "--seed", str(seed)], check=True, capture_output=True)
    for name in os.listdir(folder):
        if name.lower().endswith(".txt"):
            os.utime(os.path.join(folder, name), (mtime, mtime))


def import_into(folder):
    r = subprocess.run([CLI, "import", "--folder", folder], env=ENV, capture_output=True, timeout=300)
    if r.returncode != 0:
        fail("the import of %s: exit code %d\n%s" % (folder, r.returncode, r.stderr.decode("utf-8", "replace")))


def snapshot(folder):
    return {name: read(os.path.join(folder, name)) for name in STORE + ("Kalvera.ini",)}


def main():
    shutil.rmtree(WORK, ignore_errors=True)
    old_dir, new_dir = os.path.join(WORK, "old"), os.path.join(WORK, "new")
    generate(old_dir, 2000, 3, 1709634031)  # 05.03.2024 13:20:31 in the fixed zone
    generate(new_dir, 20000, 5, 1709634031 + 86400)
    import_into(old_dir)
    started = time.monotonic()
    import_into(new_dir)
    duration = time.monotonic() - started
    old = snapshot(old_dir)
    for name in STORE:
        if old[name] == read(os.path.join(new_dir, name)):
            fail(name + " does not tell the two package sets apart")

    def prepare(folder):
        # the older store and settings beside the newer packages
        shutil.rmtree(folder, ignore_errors=True)
        shutil.copytree(old_dir, folder)
        for name in os.listdir(new_dir):
            if name.lower().endswith(".txt"):
                shutil.copy2(os.path.join(new_dir, name), os.path.join(folder, name))

    # What a whole import in such a folder leaves.
    reference = os.path.join(WORK, "reference")
    prepare(reference)
    import_into(reference)
    new = snapshot(reference)
    if new["Kalvera.ini"] == old["Kalvera.ini"]:
        fail("the import date does not tell the two imports apart")

    folder = os.path.join(WORK, "folder")
    kept = {"old": 0, "new": 0}
    for trial in range(TRIALS):
        prepare(folder)
        p = subprocess.Popen([CLI, "import", "--folder", folder], env=ENV, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL)
        time.sleep(duration * trial / (TRIALS - 2))
        p.send_signal(signal.SIGKILL)
        p.wait()
        now = snapshot(folder)
        for name in STORE + ("Kalvera.ini",):
            if now[name] not in (old[name], new[name]):
                fail("trial %d: %s is neither the old nor the new file (%s bytes)"
                     % (trial, name, None if now[name] is None else len(now[name])))
        kept["old" if now["KvDB.wbz"] == old["KvDB.wbz"] else "new"] += 1
        r = subprocess.run([CLI, "run", "--folder", folder], env=ENV, capture_output=True, timeout=300)
        if r.returncode != 0:
            fail("trial %d: the run after the kill: exit code %d\n%s"
                 % (trial, r.returncode, r.stderr.decode("utf-8", "replace")))
        # the run loads one whole pair: a save killed between its two renames is completed first
        after = snapshot(folder)
        pair = [which for which, files in (("old", old), ("new", new))
                if all(after[name] == files[name] for name in STORE)]
        if not pair:
            fail("trial %d: a movement file and a dictionary file of different imports" % trial)
    print("kills that left the old store: %d, the new store: %d" % (kept["old"], kept["new"]))
    print("%d passed, 0 failed" % TRIALS)


main()
