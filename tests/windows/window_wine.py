#!/usr/bin/env python3
"""The Windows build's window, Kalvera.exe, under Wine, against the Linux build's Kalvera.

Usage: window_wine.py MODE LINUX_BUILD WINDOWS_BUILD WORKDIR
  unattended  Kalvera.exe with one argument on a generated folder "Учет/Kalvera 2026" reached as the network
              path \\\\kvserver\\share\\..., on Qt's offscreen platform (as Windows runs it for a task whose
              user is not logged on): the same store files, Kalvera.ini (the import date), status texts and
              exit code 0 as the Linux program's one-argument run; then a package it cannot read: exit 1 and
              the same message on both.
  scaling     the window test displays_test.exe on a virtual X display (Xvfb with the window manager
              openbox) with Windows' own scale setting (the prefix's LogPixels 96, 120 and 144 for 100 %,
              125 % and 150 %): every text whole, the glyphs' strokes kept, every picture drawn for the
              screen's pixels; the window's pictures at each stay in WORKDIR (before-SCALE.png,
              after-SCALE.png, message-SCALE.png).
  portable    the portable folder (WINDOWS_BUILD/portable, scripts/windows_portable.sh) copied into a generated
              folder and its Kalvera.exe started there normally, in a fresh Wine prefix that has none of the
              build's DLLs, on such a display: a click on the ribbon's button "Рассчитать OLAP" performs a
              run whose store files are the Linux program's (nothing the folder brings is read as a package),
              and the window, taken from the display with xwd before and after the run, is compared with the
              Linux build's offscreen render of the same state for gross failure: not empty or black, its
              texts drawn where the render has them. The pictures stay in WORKDIR (wine-before.png,
              wine-after.png).
Exits non-zero with a description on the first failure.
"""

import os
import re
import shutil
import struct
import subprocess
import sys
import time

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
from wine_support import FOLDER, PACKAGE_TIME, Failure, check, read, same_file, share, windows_path

MODE, LINUX, WINBUILD, WORK = sys.argv[1:5]
WINE_RUN = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "wine_run.sh")
LINES, SEED = "6000", "11"
WIDTH, HEIGHT = 1030, 791  # the window's design size


def env(**extra):
    e = dict(os.environ, TZ="MSK-3", **extra)
    e.setdefault("LANG", "C.UTF-8")  # Wine reads the environment's texts in the locale's encoding
    for name in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "QT_SCALE_FACTOR"):
        if name not in extra:
            e.pop(name, None)
    return e


def wine(prefix, args, environment, timeout=300, **kw):
    e = dict(environment, KV_WINEPREFIX=prefix)
    return subprocess.run([WINE_RUN] + args, env=e, timeout=timeout, **kw)


def generate(folder):
    os.makedirs(folder, exist_ok=True)
    r = subprocess.run([os.path.join(LINUX, "tools", "kalvera-gen"), folder, "--lines", LINES, "--seed", SEED],
                       capture_output=True, timeout=300)
    check(r.returncode == 0, "kalvera-gen failed: %r" % r.stderr)
    for name in ("A.txt", "B.txt"):
        os.utime(os.path.join(folder, name), (PACKAGE_TIME, PACKAGE_TIME))
    shutil.copy(os.path.join(LINUX, "app", "Skin.skinres"), folder)


def prefix_of(name):
    """A Wine prefix of this test's own, made once and kept in the Windows build folder."""
    prefix = os.path.join(WINBUILD, "wine-prefix-" + name)
    if not os.path.isfile(os.path.join(prefix, "system.reg")):
        r = subprocess.run([WINE_RUN, "--start", WINBUILD], env=dict(os.environ, KV_WINEPREFIX=prefix),
                           capture_output=True, timeout=300)
        check(r.returncode == 0, "the Wine prefix %s could not be made: %r" % (prefix, r.stderr))
        # The server made it without an X display and keeps its screen of 1024 x 768 for every later
        # program: the window's would be that, not the display's.
        stop(prefix)
    return prefix


def stop(prefix):
    subprocess.run([WINE_RUN, "--stop", WINBUILD], env=dict(os.environ, KV_WINEPREFIX=prefix),
                   capture_output=True, timeout=120)


def same_files(a, b, names, what):
    for name in names:
        same_file(os.path.join(a, name), os.path.join(b, name), what)


def status_lines(text, folder):
    """The status texts a run echoes, its own folder and the clock's readings left out."""
    out = []
    for line in text.replace("\r\n", "\n").split("\n"):
        if not line.strip() or re.match(r"(QStandardPaths|This plugin does not support)", line):
            continue  # Qt's own remarks on Linux
        line = line.replace(folder, "<folder>")
        line = re.sub(r"\d?\d:\d\d:\d\d", "<time>", line)
        out.append(line)
    return out


def kalvera_exe():
    return os.path.join(WINBUILD, "app", "Kalvera.exe")


# ---- unattended

def unattended():
    prefix = prefix_of("window")
    try:
        linux_dir = os.path.join(WORK, "linux", FOLDER)
        share_root = os.path.join(WORK, "share")
        windows_dir = os.path.join(share_root, FOLDER)
        for d in (linux_dir, windows_dir):
            shutil.rmtree(d, ignore_errors=True)
            generate(d)
        unc_dir = share(prefix, share_root)
        fonts = "C:\\windows\\Fonts"
        # the one argument starts the run, whatever it says; the folder is the program's or KALVERA_FOLDER
        linux_env = env(KALVERA_FOLDER=linux_dir)
        windows_env = env(KALVERA_FOLDER=unc_dir, QT_QPA_PLATFORM="offscreen", QT_QPA_FONTDIR=fonts)
        for attempt in ("first run: no store yet", "second run: the packages' date is new"):
            linux = subprocess.run([os.path.join(LINUX, "app", "Kalvera"), "unattended"], env=linux_env,
                                   capture_output=True, timeout=300)
            windows = wine(prefix, [kalvera_exe(), "unattended"], windows_env, capture_output=True)
            lerr, werr = linux.stderr.decode("utf-8", "replace"), windows.stderr.decode("utf-8", "replace")
            check(linux.returncode == 0, "%s: Kalvera on Linux exits %d: %s" % (attempt, linux.returncode, lerr))
            check(windows.returncode == 0, "%s: Kalvera.exe exits %d: %s" % (attempt, windows.returncode, werr))
            same_files(linux_dir, windows_dir, ("KvDB.wbz", "KvDI.wbz", "Kalvera.ini"), attempt)
            ltexts, wtexts = status_lines(lerr, linux_dir), status_lines(werr, unc_dir)
            check(ltexts and ltexts == wtexts,
                  "%s: the status texts differ:\n  Linux:   %s\n  Windows: %s" % (attempt, ltexts, wtexts))
            print("%s: exit 0, the same store files, Kalvera.ini and %d status texts, the last: %s"
                  % (attempt, len(wtexts), wtexts[-1]))
        ini = read(os.path.join(windows_dir, "Kalvera.ini"))
        check("05.03.2024 13:20:30".encode("cp1251") in ini, "Kalvera.ini holds the packages' date: %r" % ini)

        # a package it cannot read: exit 1 and the same message
        for d in (linux_dir, windows_dir):
            with open(os.path.join(d, "A1.txt"), "wb") as f:
                columns = [""] * 87
                columns[0], columns[41] = "01.03.2024", "двадцать"  # the VAT rate, no whole number
                f.write(("Дата\r\n" + "\t".join(columns) + "\r\n").encode("cp1251"))
        linux = subprocess.run([os.path.join(LINUX, "app", "Kalvera"), "unattended"], env=linux_env,
                               capture_output=True, timeout=300)
        windows = wine(prefix, [kalvera_exe(), "unattended"], windows_env, capture_output=True)
        lerr, werr = linux.stderr.decode("utf-8", "replace"), windows.stderr.decode("utf-8", "replace")
        check(linux.returncode == 1 and windows.returncode == 1,
              "a bad package: exit codes %d and %d, not 1:\n%s\n%s" % (linux.returncode, windows.returncode, lerr, werr))
        lmsg = [l for l in status_lines(lerr, linux_dir) if l.startswith("[")]
        wmsg = [l for l in status_lines(werr, unc_dir) if l.startswith("[")]
        check(lmsg and lmsg == wmsg, "a bad package: the messages differ:\n  %s\n  %s" % (lmsg, wmsg))
        print("a bad package: exit 1 and the same message: %s" % wmsg[0])
    finally:
        stop(prefix)


# ---- the display

class Display:
    """Xvfb with openbox; the display's name in .name."""

    def __init__(self, width, height):
        read_end, write_end = os.pipe()
        self.xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-nolisten", "tcp", "-screen", "0",
                                      "%dx%dx24" % (width, height)], pass_fds=(write_end,),
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        number = b""
        while not number.endswith(b"\n"):
            chunk = os.read(read_end, 16)
            check(chunk, "Xvfb did not start")
            number += chunk
        os.close(read_end)
        self.name = ":" + number.decode().strip()
        self.wm = subprocess.Popen(["openbox", "--sm-disable"], env=dict(os.environ, DISPLAY=self.name),
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(1)

    def close(self):
        for p in (self.wm, self.xvfb):
            p.terminate()
            try:
                p.wait(10)
            except subprocess.TimeoutExpired:
                p.kill()


def windows_titled(display, title):
    """The X windows with that title: (id, width, height)."""
    r = subprocess.run(["xwininfo", "-root", "-tree"], env=dict(os.environ, DISPLAY=display),
                       capture_output=True, encoding="utf-8", timeout=30)
    found = []
    for wid, name, geometry in re.findall(r'^\s+(0x[0-9a-f]+) "(.*)": \(.*\)\s+(\d+x\d+)\+', r.stdout, re.MULTILINE):
        if name == title:
            found.append((wid,) + tuple(map(int, geometry.split("x"))))
    return found


def window_id(display, title, timeout=90):
    """The X window of the top-level window with that title, once it is mapped."""
    end = time.time() + timeout
    while time.time() < end:
        for wid, w, h in windows_titled(display, title):
            if w > 500 and h > 400:
                return wid
        time.sleep(0.5)
    raise Failure("no window \"%s\" on the display within %d s" % (title, timeout))


def geometry(display, wid):
    r = subprocess.run(["xwininfo", "-id", wid], env=dict(os.environ, DISPLAY=display), capture_output=True,
                       encoding="utf-8", timeout=30)
    value = {k: int(v) for k, v in re.findall(r"^\s+(Absolute upper-left [XY]|Width|Height):\s+(-?\d+)", r.stdout,
                                              re.MULTILINE)}
    return value["Absolute upper-left X"], value["Absolute upper-left Y"], value["Width"], value["Height"]


def xwd_image(display, wid):
    """The window's pixels as a PIL image, read from xwd's dump (ZPixmap, 24 or 32 bits per pixel)."""
    from PIL import Image
    data = subprocess.run(["xwd", "-silent"] + (["-root"] if wid == "root" else ["-id", wid]), env=dict(os.environ, DISPLAY=display),
                          capture_output=True, timeout=60, check=True).stdout
    header = struct.unpack(">25I", data[:100])
    header_size, width, height = header[0], header[4], header[5]
    bits_per_pixel, line_bytes, ncolors = header[11], header[12], header[19]
    check(bits_per_pixel in (24, 32), "xwd gave %d bits per pixel" % bits_per_pixel)
    offset = header_size + ncolors * 12
    pixels = data[offset:offset + line_bytes * height]
    lsb_first = header[7] == 0
    raw = {(32, True): "BGRX", (32, False): "XRGB", (24, True): "BGR", (24, False): "RGB"}[bits_per_pixel, lsb_first]
    return Image.frombytes("RGB", (width, height), pixels, "raw", raw, line_bytes)


def linux_render(folder, path, after_run):
    """The Linux build's offscreen render of the window on a screen of the design size."""
    config = os.path.join(WORK, "screen.json")
    with open(config, "w") as f:
        f.write('{ "windowFrameMargins": false, "screens": [ { "name": "s", "x": 0, "y": 0, "width": %d, '
                '"height": %d, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1 } ] }' % (WIDTH, HEIGHT))
    extra = dict(QT_QPA_PLATFORM="offscreen:configfile=" + config, KALVERA_SCREENSHOT=path,
                 QT_QPA_FONTDIR="/usr/share/fonts/truetype/dejavu")
    if after_run:
        extra["KALVERA_SCREENSHOT_RUN"] = "1"
    r = subprocess.run([os.path.join(LINUX, "app", "Kalvera")], env=env(KALVERA_FOLDER=folder, **extra),
                       capture_output=True, timeout=300)
    check(r.returncode == 0 and os.path.isfile(path), "the Linux render failed: %r" % r.stderr)


def ink(image, box):
    """The share of pixels in the box that are much darker than the box's median: drawn text and lines."""
    region = image.crop(box).convert("L")
    values = sorted(region.getdata())
    median = values[len(values) // 2]
    return sum(1 for v in values if v < median - 60) / float(len(values))


def compare(render, shot, what, regions):
    """Gross failures of the window's picture against the render: an empty, black or one-coloured window,
    texts missing where the render has them."""
    from PIL import ImageStat
    shot = shot.resize(render.size)
    grey = shot.convert("L")
    stat = ImageStat.Stat(grey)
    check(stat.mean[0] > 60, "%s: the window is (nearly) black: mean brightness %.0f" % (what, stat.mean[0]))
    check(stat.stddev[0] > 12, "%s: the window is (nearly) one colour: deviation %.1f" % (what, stat.stddev[0]))
    for name, box in regions:
        want, got = ink(render, box), ink(shot, box)
        check(got >= 0.4 * want and got > 0.004,
              "%s: %s: drawn texts and lines cover %.2f %% of it, in the offscreen render %.2f %%"
              % (what, name, 100 * got, 100 * want))
        print("%s: %s: drawn %.2f %% (render %.2f %%)" % (what, name, 100 * got, 100 * want))


def portable():
    """The window of the portable folder on the display, the folder copied into the generated program
    folder and its Kalvera.exe started there in a fresh Wine prefix, with nothing but the folder's own DLLs."""
    from PIL import Image
    for tool in ("Xvfb", "openbox", "xwininfo", "xwd", "xdotool"):
        check(shutil.which(tool), tool + " is missing (scripts/deps.sh --tests installs it)")
    shipped = os.path.join(WINBUILD, "portable")
    check(os.path.isfile(os.path.join(shipped, "Kalvera.exe")), "%s holds no Kalvera.exe" % shipped)
    shutil.rmtree(os.path.join(WINBUILD, "wine-prefix-portable"), ignore_errors=True)
    prefix = prefix_of("portable")
    display = Display(WIDTH, HEIGHT + 60)
    program = None
    try:
        folder = os.path.join(WORK, "program", FOLDER)
        linux_folder = os.path.join(WORK, "linux-program", FOLDER)
        for d in (folder, linux_folder):
            shutil.rmtree(d, ignore_errors=True)
            generate(d)
        for name in os.listdir(shipped):
            source = os.path.join(shipped, name)
            (shutil.copytree if os.path.isdir(source) else shutil.copy)(source, os.path.join(folder, name))
        e = dict(env(DISPLAY=display.name), KV_WINEPREFIX=prefix, WINEPATH="C:\\windows")
        command = [WINE_RUN, os.path.join(folder, "Kalvera.exe")]
        log = open(os.path.join(WORK, "kalvera-output.txt"), "wb")
        program = subprocess.Popen(command, env=e, stdout=log, stderr=subprocess.STDOUT)
        wid = window_id(display.name, "Тальвеко")
        time.sleep(3)
        x, y, w, h = geometry(display.name, wid)
        check(w >= WIDTH - 10, "the window is %dx%d on a screen %d wide: not maximised" % (w, h, WIDTH))
        before = xwd_image(display.name, wid)
        before.save(os.path.join(WORK, "wine-before.png"))
        # "Рассчитать OLAP": the first large button of the ribbon's first group
        subprocess.run(["xdotool", "mousemove", str(x + 120), str(y + 88), "click", "1"],
                       env=dict(os.environ, DISPLAY=display.name), check=True, timeout=30)
        # the question of the new packages ("Обнаружены новые данные для импорта!") answered with its
        # default button, "Да", from the keyboard
        end = time.time() + 60
        answered = 0
        while time.time() < end and not os.path.isfile(os.path.join(folder, "KvDI.wbz")):
            if program.poll() is not None:
                raise Failure("Kalvera.exe ended: %r" % read(os.path.join(WORK, "kalvera-output.txt")))
            for box, w, h in windows_titled(display.name, "Тальвеко"):
                if w < 700 and h < 500 and answered < 3:
                    answered += 1
                    subprocess.run(["xdotool", "windowactivate", "--sync", box, "key", "Return"],
                                   env=dict(os.environ, DISPLAY=display.name), timeout=30)
                    time.sleep(1)
            time.sleep(0.5)
        if not os.path.isfile(os.path.join(folder, "KvDI.wbz")):
            xwd_image(display.name, "root").save(os.path.join(WORK, "wine-no-run.png"))
            raise Failure("the click performed no run within 180 s (the screen: wine-no-run.png)")
        # whatever the run then asks or tells is answered with its default button, until no box is left
        quiet_since = time.time()
        end = time.time() + 60
        while time.time() < end and time.time() - quiet_since < 4:
            boxes = [b for b, w, h in windows_titled(display.name, "Тальвеко") if w < 700 and h < 500]
            if boxes:
                time.sleep(1.5)  # drawn first, as a user sees it
                subprocess.run(["xdotool", "windowactivate", "--sync", boxes[0], "key", "Return"],
                               env=dict(os.environ, DISPLAY=display.name), timeout=30)
                quiet_since = time.time()
            time.sleep(0.5)
        time.sleep(3)
        after = xwd_image(display.name, wid)
        after.save(os.path.join(WORK, "wine-after.png"))
        # the Linux build's render of both states, and its run's store files
        linux_render(linux_folder, os.path.join(WORK, "linux-before.png"), False)
        linux_render(linux_folder, os.path.join(WORK, "linux-after.png"), True)
        # nothing the folder brings is read as a package
        same_files(linux_folder, folder, ("KvDB.wbz", "KvDI.wbz"), "the run by the ribbon's button")
        ribbon = ("the ribbon", (0, 0, WIDTH, 160))
        compare(Image.open(os.path.join(WORK, "linux-before.png")).convert("RGB"), before, "before the run",
                [ribbon, ("the hint in the middle", (100, 380, WIDTH - 100, 540))])
        compare(Image.open(os.path.join(WORK, "linux-after.png")).convert("RGB"), after, "after the run",
                [ribbon, ("the grid's upper part", (0, 170, WIDTH, 420)), ("the status line", (0, HEIGHT - 24, WIDTH, HEIGHT))])
        subprocess.run(["xdotool", "key", "--window", wid, "alt+F4"], env=dict(os.environ, DISPLAY=display.name),
                       timeout=30)
        try:
            program.wait(60)
        except subprocess.TimeoutExpired:
            program.kill()
            raise Failure("Kalvera.exe did not close on Alt+F4")
    finally:
        if program and program.poll() is None:
            program.kill()
        stop(prefix)
        display.close()


def scaling():
    for tool in ("Xvfb", "openbox"):
        check(shutil.which(tool), tool + " is missing (scripts/deps.sh --tests installs it)")
    test = os.path.join(WINBUILD, "tests", "app", "displays_test.exe")
    check(os.path.isfile(test), "%s is not built" % test)
    prefix = prefix_of("scaling")
    try:
        for dpi, scale in ((96, "1"), (120, "1.25"), (144, "1.5")):
            stop(prefix)
            for key in ("HKCU\\Control Panel\\Desktop", "HKCC\\Software\\Fonts"):
                r = wine(prefix, ["reg", "add", key, "/v", "LogPixels", "/t", "REG_DWORD", "/d", str(dpi), "/f"], env(),
                         capture_output=True)
                check(r.returncode == 0, "reg add %s LogPixels failed: %r" % (key, r.stderr))
            display = Display(1700, 1300)
            try:
                out = os.path.join(WORK, "displays-%d.txt" % dpi)
                e = env(DISPLAY=display.name, KV_EXPECT_SCALE=scale, KV_DISPLAYS_PICTURES=windows_path(WORK))
                r = wine(prefix, [test, "-o", windows_path(out) + ",txt"], e, capture_output=True, timeout=300)
                text = read(out).decode("utf-8", "replace") if os.path.isfile(out) else r.stderr.decode("utf-8", "replace")
                check(r.returncode == 0, "at %d dpi (%s): displays_test.exe failed:\n%s" % (dpi, scale, text))
                print("at %d dpi (scale %s): every text whole and every picture sharp" % (dpi, scale))
            finally:
                stop(prefix)
                display.close()
    finally:
        stop(prefix)


if __name__ == "__main__":
    os.makedirs(WORK, exist_ok=True)
    try:
        {"unattended": unattended, "scaling": scaling, "portable": portable}[MODE]()
    except Failure as failure:
        print("FAIL: %s" % failure)
        sys.exit(1)
    print("ok")
