#!/usr/bin/env bash
# scripts/gles_frames.sh [build dir] [rounds]: the frame time of the real game walking the
# station on OpenGL ES 3.0 against desktop OpenGL 3.3, same machine, same run: 854x480,
# Mesa's software rasteriser on 2 threads, the page bot walking from the start with the
# same seed and time step, so both APIs draw the same frames. The runs alternate (GL, ES,
# GL, ES ...) so that a machine busy with something else weighs on both alike; the
# figures are the p50 and p95 of every frame after the first 100 (the level's load).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
rounds=${2:-3}
game="$build/app/spooker"
out=$(mktemp -d /tmp/spooker-gles-frames.XXXXXX)
cat > "$out/walk.json" <<'JSON'
[{"wait": 0.5}, {"collect_pages": 3, "walk": true, "timeout": 240}]
JSON
# ES held to 3.0, the level phones have (Mesa offers 3.2).
export LP_NUM_THREADS=2 SPOOKER_PING_ADDRESS=127.0.0.1 MESA_GLES_VERSION_OVERRIDE=3.0
for round in $(seq "$rounds"); do
  for api in gl gles; do
    flag=""
    [ "$api" = gles ] && flag="--gles"
    rm -rf "$out/data"
    # The bot may not reach every page in time; the frames walked count all the same.
    # The process's CPU time too (the game's thread and the rasteriser's): on a machine
    # that others share it moves far less than the frames' real lengths do.
    TIMEFORMAT="%U %S"
    { time xvfb-run -a -s "-screen 0 1280x720x24" "$game" $flag --data-dir "$out/data" --scene GameMode --seed 5 \
      --fixed-dt 0.0222 --window 854x480 --frames 2400 --script "$out/walk.json" \
      --frame-stats "$out/$api-$round.tsv" > "$out/$api-$round.out" 2> "$out/$api-$round.log" || true; } \
      2> "$out/$api-$round.cpu"
    grep -m1 "RENDER: " "$out/$api-$round.log" | sed "s/^/$api: /" || true
  done
done
# Column 2 of the stats is the frame's real length in milliseconds: "frames p50 p95".
percentiles() {
  cat "$out/$1"-*.tsv | awk '!/^#/ && $1 > 100 { print $2 }' | sort -g |
    awk '{ v[NR] = $1 } END { if (NR) printf "%d %.2f %.2f\n", NR, v[int(NR * 0.50) + 1], v[int(NR * 0.95) + 1] }'
}
read -r glN gl50 gl95 <<< "$(percentiles gl)"
read -r esN es50 es95 <<< "$(percentiles gles)"
cpu() { cat "$out/$1"-*.cpu | awk '{ s += $1 + $2; n++ } END { printf "%.1f", s / n }'; }
glCpu=$(cpu gl)
esCpu=$(cpu gles)
echo "OpenGL 3.3: $glN frames, p50 $gl50 ms, p95 $gl95 ms; CPU $glCpu s a run"
echo "OpenGL ES 3.0: $esN frames, p50 $es50 ms, p95 $es95 ms; CPU $esCpu s a run"
awk -v a="$gl50" -v b="$es50" -v c="$gl95" -v d="$es95" \
  -v e="$glCpu" -v f="$esCpu" 'BEGIN {
    printf "ES against GL: p50 %+.1f %%, p95 %+.1f %%, CPU %+.1f %%\n", (b / a - 1) * 100, (d / c - 1) * 100, (f / e - 1) * 100
  }'
echo "runs kept in $out"
