#!/usr/bin/env bash
# bench/render/run.sh [build dir]: the render benchmark's figures at 1280x720 on all of
# the machine's cores, then at 854x480 with the software rasteriser on 2 threads.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build}
bench="$build/bench/render/render_bench"
xvfb-run -a -s "-screen 0 1280x720x24" "$bench" --width 1280 --height 720
echo
LP_NUM_THREADS=2 xvfb-run -a -s "-screen 0 1280x720x24" "$bench" --width 854 --height 480
