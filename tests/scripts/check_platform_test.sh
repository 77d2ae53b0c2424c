#!/usr/bin/env bash
# The platform check must catch a system header outside platform/, and pass the project's own tree:
# each case writes one source file into an otherwise empty tree and expects the check to pass or to fail
# naming that file and line.
#   tests/scripts/check_platform_test.sh SOURCE_DIR
set -euo pipefail
src=$1
check="$src/scripts/check_platform.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# file | its text | pass or the line that must be named
cases=(
    'store/movement.cpp|#include <vector>\n#include <cstring>\n#include "store/movement.h"|pass'
    'import/packages.cpp|#include <string>\n#include <immintrin.h>|pass'
    'platform/os_posix.cpp|#include <unistd.h>\n#include <sys/mman.h>|pass'
    'platform/os_win32.cpp|#include <windows.h>|pass'
    'app/formmain.cpp|#include <QWidget>\n#include <QtCore/QDir>\n#include <cstdio>|pass'
    'store/storefiles.cpp|#include <string>\n#include <unistd.h>|store/storefiles.cpp:2'
    'cli/commands.cpp|#include <cstdio>\n  #  include <sys/stat.h>|cli/commands.cpp:2'
    'tools/generator.cpp|#include <windows.h>|tools/generator.cpp:1'
    'xls/workbook.cpp|#include <io.h>|xls/workbook.cpp:1'
    'olap/fill.h|#include "windows.h"|olap/fill.h:1'
    'calc/sort.cpp|#include <pthread.h>|calc/sort.cpp:1'
    'app/formmain.cpp|#include <QFile>\n#include <fcntl.h>|app/formmain.cpp:2'
    'app/pivot/export.cpp|#include <shellapi.h>|app/pivot/export.cpp:1'
)
for entry in "${cases[@]}"; do
    IFS='|' read -r file text expect <<<"$entry"
    tree="$work/tree"
    rm -rf "$tree"
    mkdir -p "$tree/$(dirname "$file")" "$tree/store"
    printf '%b\n' "$text" >"$tree/$file"
    touch "$tree/store/movement.h"
    if [ "$expect" = pass ]; then
        "$check" "$tree" >/dev/null 2>"$work/err" || { echo "FAIL: $file was refused:"; cat "$work/err"; exit 1; }
    else
        if "$check" "$tree" >/dev/null 2>"$work/err"; then
            echo "FAIL: the check passed $file"; exit 1
        fi
        grep -q "^$expect: " "$work/err" || { echo "FAIL: the check did not name $expect:"; cat "$work/err"; exit 1; }
    fi
done
"$check" "$src" >/dev/null
echo "ok"
