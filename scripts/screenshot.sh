#!/usr/bin/env bash
# Takes the README's picture: the window on the sample log under a virtual X display.
# Usage: scripts/screenshot.sh [program] [picture]
set -euo pipefail
cd "$(dirname "$0")/.."
program=${1:-build/bin/corvex-decoder}
picture=${2:-docs/screenshot.png}
if [ ! -x "$program" ]; then
    scripts/deps.sh
    cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    cmake --build build -j"$(nproc)" >&2
fi
export program picture
# No window manager: the window is drawn on a black root a few seconds after the start, and
# the picture is trimmed to it.
xvfb-run --auto-servernum --server-args="-screen 0 1024x900x24 -br" bash -c '
    unset QT_QPA_PLATFORM
    "$program" samples/corvex-sample.kss &
    pid=$!
    sleep 4
    import -window root png:- | convert - -trim +repage "$picture"
    kill "$pid"
'
echo "$picture"
