"""What the Windows stage's comparisons under Wine share: the failure they report, the folder they run in
("Учет/Kalvera 2026", reached by the Windows programs as the network path \\\\kvserver\\share\\...), the
packages' last-write time, Windows paths through Wine's drive Z: and the comparison of files written by
the Linux and the Windows programs."""

import os

FOLDER = os.path.join("Учет", "Kalvera 2026")
SERVER, SHARE = "kvserver", "share"
PACKAGE_TIME = 1709634031  # 05.03.2024 10:20:31 UTC, 13:20:30 in the zone UTC+3 once rounded to two seconds


class Failure(Exception):
    pass


def check(condition, what):
    if not condition:
        raise Failure(what)


def windows_path(path):
    """The path as a Windows program under Wine names it: drive Z: is the root of the file system."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def read(path):
    with open(path, "rb") as f:
        return f.read()


def same_file(a, b, what):
    """The Windows program's file b holds the bytes of the Linux program's file a."""
    check(os.path.isfile(a), "%s: the Linux program wrote no %s" % (what, a))
    check(os.path.isfile(b), "%s: the Windows program wrote no %s" % (what, b))
    x, y = read(a), read(b)
    if x != y:
        at = next((i for i in range(min(len(x), len(y))) if x[i] != y[i]), min(len(x), len(y)))
        raise Failure("%s: %s differs from the Linux build's (%d and %d bytes, first difference at byte %d)"
                      % (what, os.path.basename(b), len(x), len(y), at))


def share(prefix, root):
    """Maps \\\\kvserver\\share to the folder root in the Wine prefix (a link in its dosdevices\\unc) and
    returns the network path of FOLDER in it."""
    unc = os.path.join(prefix, "dosdevices", "unc", SERVER)
    os.makedirs(unc, exist_ok=True)
    link = os.path.join(unc, SHARE)
    if os.path.islink(link) or os.path.exists(link):
        os.remove(link)
    os.symlink(os.path.abspath(root), link)
    return "\\\\%s\\%s\\%s" % (SERVER, SHARE, FOLDER.replace("/", "\\"))
