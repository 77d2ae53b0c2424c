#!/usr/bin/env python3
"""The Windows build's kalvera-cli.exe, run under Wine, on the two servers of scripts/clickhouse.sh.

Usage: server_wine.py LINUX_BUILD WINDOWS_CLI WINE_RUN CLICKHOUSE_SH SERVER_DIR WORKDIR

Starts the servers for SERVER_DIR (and stops them, whatever happens), generates a company with the Linux
kalvera-gen, and checks: the Linux program's publication gives the Windows program the same totals line and
report as the Linux one (run --server), the Windows program's own publication gives both the totals of the
local run, HTTPS through Windows' Schannel with the servers' certificate, and an absent server's message.
Exits 77 (skipped) where clickhouse-server is not installed, non-zero on the first difference.
"""

import os
import shutil
import subprocess
import sys

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
from wine_support import Failure, check, windows_path

LINUX, WIN_CLI, WINE, CLICKHOUSE, SERVERS, WORK = sys.argv[1:7]
PERIOD = ["--from", "01.01.2023", "--to", "30.09.2024"]
ENV = dict(os.environ, TZ="MSK-3")
LINUX_CLI = os.path.join(LINUX, "cli", "kalvera-cli")


def run(command):
    r = subprocess.run(command, env=ENV, capture_output=True, timeout=300)
    return r.returncode, r.stdout.decode("utf-8", "replace"), r.stderr.decode("utf-8", "replace")


def totals(line):
    return line.strip().rsplit(" / ", 1)[0]


def main():
    if not shutil.which("clickhouse-server") and not os.path.exists("/usr/sbin/clickhouse-server"):
        print("clickhouse-server is not installed: skipped")
        return 77
    shutil.rmtree(WORK, ignore_errors=True)
    os.makedirs(WORK)
    folder = os.path.join(WORK, "Предприятие Омега")
    code, _, err = run([os.path.join(LINUX, "tools", "kalvera-gen"), folder, "--lines", "3000", "--seed", "17"])
    check(code == 0, "kalvera-gen: " + err)
    subprocess.run([CLICKHOUSE, "up", SERVERS], check=True, capture_output=True, timeout=120)
    try:
        env = {}
        with open(os.path.join(SERVERS, "clickhouse", "env"), encoding="utf-8") as f:
            for line in f:
                key, _, value = line.strip().partition("=")
                env[key] = value.strip('"')
        urls = env["KV_CH_URLS"]
        win = [WINE, WIN_CLI]
        local = run([LINUX_CLI, "run", "--folder", folder, *PERIOD])
        check(local[0] == 0, "the local run: " + local[2])

        # published from Linux, read from Windows: the same totals line and report
        code, _, err = run([LINUX_CLI, "publish", "--folder", folder, "--server", urls, "--database", "kv_linux"])
        check(code == 0 and 'Опубликовано: предприятие "Предприятие Омега"' in err, "the Linux publish: " + err)
        report_linux, report_win = os.path.join(WORK, "linux.xls"), os.path.join(WORK, "windows.xls")
        lin = run([LINUX_CLI, "run", "--folder", folder, *PERIOD, "--server", urls, "--database", "kv_linux",
                   "--report", report_linux])
        got = run([*win, "run", "--folder", windows_path(folder), *PERIOD, "--server", urls, "--database",
                   "kv_linux", "--report", windows_path(report_win)])
        check(got[0] == 0 and totals(got[1]) == totals(lin[1]) == totals(local[1]),
              "run --server from Windows: %r, from Linux %r, locally %r\n%s" % (got[1], lin[1], local[1], got[2]))
        with open(report_linux, "rb") as a, open(report_win, "rb") as b:
            check(a.read() == b.read(), "the report from the server is the same workbook on both")

        # published from Windows: the same totals from the server as the local run's
        code, _, err = run([*win, "publish", "--folder", windows_path(folder), "--server", urls, "--database",
                            "kv_windows"])
        check(code == 0 and 'Опубликовано: предприятие "Предприятие Омега"' in err, "the Windows publish: " + err)
        lin = run([LINUX_CLI, "run", "--folder", folder, *PERIOD, "--server", urls, "--database", "kv_windows"])
        check(lin[0] == 0 and totals(lin[1]) == totals(local[1]), "the Windows publication: %r, locally %r" %
              (lin[1], local[1]))

        # HTTPS through Schannel, trusting the servers' certificate (by name: Schannel matches no address)
        if "KV_CH_HTTPS" in env:
            https = env["KV_CH_HTTPS"].replace("127.0.0.1", "localhost") + "," + urls.split(",")[1]
            got = run([*win, "run", "--folder", windows_path(folder), *PERIOD, "--server", https, "--database",
                       "kv_linux", "--ca-file", windows_path(env["KV_CH_CA"])])
            check(got[0] == 0 and totals(got[1]) == totals(local[1]), "HTTPS from Windows: %r\n%s" % (got[1], got[2]))

        # a server that is not there
        got = run([*win, "run", "--folder", windows_path(folder), *PERIOD, "--server", "http://127.0.0.1:9"])
        check(got[0] == 1 and got[1] == "" and "Сервер http://127.0.0.1:9 недоступен" in got[2],
              "an absent server from Windows: %r %r" % (got[1], got[2]))
    finally:
        subprocess.run([CLICKHOUSE, "down", SERVERS], capture_output=True, timeout=120)
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except Failure as failure:
        print("FAILED:", failure)
        sys.exit(1)
