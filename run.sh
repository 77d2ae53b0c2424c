#!/usr/bin/env bash
# Sets up what is missing, builds, makes the demo program folder demo/ and starts the window there.
# Without a display it performs one unattended analysis run instead and prints what it did.
set -euo pipefail
cd "$(dirname "$0")"
scripts/deps.sh
scripts/build.sh build -DKV_WITH_APP=ON

mkdir -p demo
cp build/app/Kalvera demo/
[ -f build/app/Skin.skinres ] && cp build/app/Skin.skinres demo/
[ -f build/app/Kalvera.html ] && cp build/app/Kalvera.html demo/
if [ ! -f demo/A.txt ] && [ -x build/tools/kalvera-gen ]; then
    echo "Generating the demo company's packages..."
    build/tools/kalvera-gen demo --lines 200000 --seed 1
fi

cd demo
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    exec ./Kalvera
else
    echo "No display: one unattended analysis run in $(pwd)"
    QT_QPA_PLATFORM=offscreen ./Kalvera unattended
fi
