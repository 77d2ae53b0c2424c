#!/usr/bin/env python3
"""The titles the window system shows: a message box is titled with its own caption alone, and the main
window keeps "Тальвеко".

Usage: window_titles_x11.py KALVERA WORKDIR
Starts a virtual X display (Xvfb), starts the program on it in a folder without a skin package, so that
start-up shows the box "Ошибка файла" and waits, and reads the titles of the top-level windows with
xwininfo. Exits non-zero with a description on failure.
"""

import os
import re
import shutil
import subprocess
import sys
import time

KALVERA, WORK = sys.argv[1], sys.argv[2]


def fail(what):
    print("FAILED: " + what, file=sys.stderr)
    sys.exit(1)


def titles(display):
    """The names of the windows on the display, from xwininfo's tree: '0x2000 "name": ...'."""
    r = subprocess.run(["xwininfo", "-root", "-tree"], env=dict(os.environ, DISPLAY=display),
                       capture_output=True, encoding="utf-8", timeout=30)
    return re.findall(r'^\s+0x[0-9a-f]+ "(.*)": ', r.stdout, re.MULTILINE)


def main():
    for tool in ("Xvfb", "xwininfo"):
        if not shutil.which(tool):
            fail(tool + " is missing (scripts/deps.sh --tests installs it)")
    shutil.rmtree(WORK, ignore_errors=True)
    os.makedirs(WORK)
    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-nolisten", "tcp", "-screen", "0",
                             "1280x1024x24"], pass_fds=(write_end,), stderr=subprocess.DEVNULL)
    os.close(write_end)
    program = None
    try:
        with os.fdopen(read_end) as f:
            number = f.readline().strip()
        if not number:
            fail("Xvfb gave no display")
        display = ":" + number
        env = dict(os.environ, DISPLAY=display, QT_QPA_PLATFORM="xcb", KALVERA_FOLDER=WORK + "/")
        env.pop("KALVERA_NO_DIALOGS", None)
        program = subprocess.Popen([KALVERA], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        deadline = time.monotonic() + 60
        names = []
        while time.monotonic() < deadline:
            names = titles(display)
            if any(name.startswith("Ошибка файла") for name in names):
                break
            if program.poll() is not None:
                fail("the program ended: " + program.stderr.read().decode("utf-8", "replace"))
            time.sleep(0.2)
        else:
            fail("no box \"Ошибка файла\" appeared; windows: %r" % names)
        boxes = [name for name in names if name.startswith("Ошибка файла")]
        if boxes != ["Ошибка файла"]:
            fail("the box is titled %r, not exactly \"Ошибка файла\"" % boxes)
        if "Тальвеко" not in names:
            fail("no main window titled \"Тальвеко\"; windows: %r" % names)
    finally:
        if program is not None and program.poll() is None:
            program.kill()
            program.wait(10)
        xvfb.terminate()
        xvfb.wait(10)


main()
