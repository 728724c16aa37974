#!/usr/bin/env bash
# scripts/arm64_match.sh <arm64 build dir> [native build dir]: a headless scripted match
# (the page bot walking the station from a fixed seed and time step) run by the arm64
# game under qemu's user mode and, when a native build is given, by the native game. It
# fails when the arm64 game's script fails or the two matches end in different states
# (the same seed and steps must give the same match on both processors); it prints each
# one's engine CPU per frame (the frame-stats' third column, after the level's first 100
# frames) and their ratio.
set -euo pipefail
cd "$(dirname "$0")/.."
arm=${1:?usage: scripts/arm64_match.sh <arm64 build dir> [native build dir]}
native=${2:-}
out=$(mktemp -d /tmp/spooker-arm64-match.XXXXXX)
cat > "$out/match.json" <<'JSON'
[{"wait": 0.5}, {"collect_pages": 2, "walk": true, "timeout": 300}, {"wait": 1}, {"dump": ["match", "player"]}]
JSON
export SPOOKER_PING_ADDRESS=127.0.0.1
run() {
  local tag=$1
  shift
  rm -rf "$out/data-$tag"
  local start end
  start=$(date +%s.%N)
  if ! "$@" --headless --data-dir "$out/data-$tag" --scene GameMode --seed 9 --fixed-dt 0.0222 --frames 20000 \
    --script "$out/match.json" --frame-stats "$out/$tag.tsv" > "$out/$tag.out" 2> "$out/$tag.log"; then
    echo "$tag: the match's script failed:" >&2
    tail -3 "$out/$tag.out" "$out/$tag.log" >&2
    exit 1
  fi
  end=$(date +%s.%N)
  awk '!/^#/ && $1 > 100 { print $3 }' "$out/$tag.tsv" | sort -g | awk -v tag="$tag" -v s="$start" -v e="$end" '
    { v[NR] = $1; sum += $1 }
    END {
      printf "%s: %d frames, engine CPU per frame mean %.3f ms, p50 %.3f ms; the run took %.1f s\n",
             tag, NR, sum / NR, v[int(NR / 2) + 1], e - s
    }'
}
qemu=${SPOOKER_QEMU:-qemu-aarch64}
# shellcheck disable=SC2086
run arm64 $qemu "$arm/app/spooker"
tail -1 "$out/arm64.out"
if [ -n "$native" ]; then
  run native "$native/app/spooker"
  mean() { awk '!/^#/ && $1 > 100 { s += $3; n++ } END { print s / n }' "$1"; }
  awk -v a="$(mean "$out/arm64.tsv")" -v n="$(mean "$out/native.tsv")" \
    'BEGIN { printf "engine CPU per frame, arm64 under qemu against native: %.1f times\n", a / n }'
  # The dumps carry the state of the match and the player at the end: the same seed and
  # steps give the same match on both processors unless floating point parts ways.
  if diff <(grep '"dump"' "$out/arm64.out" | sed 's/"frame".*//') \
          <(grep '"dump"' "$out/native.out" | sed 's/"frame".*//') > /dev/null; then
    echo "the two matches ended in the same state"
  else
    echo "the two matches ended in different states (see $out/*.out)" >&2
    exit 1
  fi
fi
echo "runs kept in $out"
