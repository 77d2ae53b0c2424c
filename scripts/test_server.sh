#!/usr/bin/env bash
# The server stage of ./test.sh: starts the two clickhouse-server processes of scripts/clickhouse.sh for
# the build, runs the tests labelled "server" against them and stops them, whatever happens.
#   scripts/test_server.sh BUILD_DIR
# Skipped, with a message, when the build has no server part or the machine no clickhouse-server.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(cd "${1:?usage: scripts/test_server.sh BUILD_DIR}" && pwd)

if ! grep -q '^KV_SERVER:BOOL=ON' "$build/CMakeCache.txt"; then
    echo "Server stage skipped: the build has no server part (KV_SERVER is off)"
    exit 0
fi
if ! command -v clickhouse-server >/dev/null && [ ! -x /usr/sbin/clickhouse-server ]; then
    echo "Server stage skipped: clickhouse-server could not be installed (scripts/deps.sh --tests installs it)"
    exit 0
fi

started=$(date +%s)
trap 'scripts/clickhouse.sh down "$build"' EXIT
scripts/clickhouse.sh up "$build" >/dev/null
set -a
# shellcheck disable=SC1091
. "$build/clickhouse/env"
set +a
(cd "$build" && ctest --output-on-failure -L server --timeout 600)
echo "Server stage: $(($(date +%s) - started)) s"
