#!/usr/bin/env bash
# scripts/level_bots.sh [levels] [seeds]: the careful bot plays every numbered level over
# several seeds, headless, and prints one row per level: wins, deaths and time-outs.
#   levels   which levels, e.g. "0 1 2" (default: 0 to 9)
#   seeds    how many seeds, 1 to N (default: 8)
# Environment: SPOOKER_BIN (default build/app/spooker), SPOOKER_ASSETS (a copy of the
# assets whose maps hold the values tried), BOT_JOBS (games at once, default 4),
# BOT_TIMEOUT (game seconds the bot has to reach the crewmate, default 420),
# BOT_KEEP (a directory to keep each run's output in).
#
# The bot waits for the briefing to fade, then walks to the crewmate minding the monster
# (docs/scripts.md, "walk_to" with "careful"), taking the pages it passes, and presses E
# there. A run's outcome is what the game itself reported: "WinLevel Level N" is a win,
# "Lose Level N" a death, neither a time-out.
set -euo pipefail
cd "$(dirname "$0")/.."

levels=${1:-"0 1 2 3 4 5 6 7 8 9"}
seeds=${2:-8}
bin=${SPOOKER_BIN:-build/app/spooker}
jobs=${BOT_JOBS:-4}
timeout=${BOT_TIMEOUT:-420}
export SPOOKER_PING_ADDRESS=127.0.0.1

if [ ! -x "$bin" ]; then
  echo "level_bots: no game at $bin (build it with ./test or set SPOOKER_BIN)" >&2
  exit 2
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cat >"$work/bot.json" <<EOF
[{"wait": 0.5},
 {"expect": "match.player.paused", "equals": false, "timeout": 15},
 {"walk_to": "Items/Crewmate", "careful": true, "trace": true, "reach": 5, "timeout": $timeout},
 {"key": "E", "action": "press"},
 {"expect": "match.player.won", "equals": true, "timeout": 3}]
EOF

# One run: prints "level seed outcome seconds".
run_one() {
  local level=$1 seed=$2 dir="$work/$1-$2" frames
  mkdir -p "$dir"
  # The frame budget outlasts the bot's own timeout, so the bot decides a time-out.
  frames=$(((timeout + 60) * 46))
  local rc=0
  "$bin" --headless --data-dir "$dir/data" --scene "Level $level" --fixed-dt 0.022 --seed "$seed" \
    --frames "$frames" --script "$work/bot.json" >"$dir/out" 2>"$dir/err" || rc=$?
  # 0: the bot won, 1: a step failed (death, time-out); anything else is the game's fault.
  if [ "$rc" -gt 1 ]; then
    echo "level_bots: Level $level, seed $seed: the game ended with status $rc; its log ends:" >&2
    tail -3 "$dir/err" >&2
  fi
  "$bin" --data-dir "$dir/data" --analytics >"$dir/events" 2>/dev/null || true
  local outcome=timeout
  if grep -q "\"WinLevel Level $level\"" "$dir/events"; then
    outcome=win
  elif grep -q "\"Lose Level $level\"" "$dir/events"; then
    outcome=death
  fi
  local seconds
  seconds=$(grep -o '"time":[0-9.]*' "$dir/out" | tail -1 | cut -d: -f2)
  echo "$level $seed $outcome ${seconds:-?}"
  if [ -n "${BOT_KEEP:-}" ]; then
    mkdir -p "$BOT_KEEP"
    cp "$dir/out" "$BOT_KEEP/level$level-seed$seed.out"
    cp "$dir/err" "$BOT_KEEP/level$level-seed$seed.err"
  fi
}
export -f run_one
export bin work timeout

for level in $levels; do
  for seed in $(seq 1 "$seeds"); do echo "$level $seed"; done
done | xargs -P "$jobs" -n 2 bash -c 'run_one "$0" "$1"' >"$work/results"

echo "| Level | Wins | Deaths | Time-outs |"
echo "|---|---|---|---|"
for level in $levels; do
  awk -v l="$level" '$1 == l { n[$3]++ }
    END { printf "| %s | %d | %d | %d |\n", l, n["win"], n["death"], n["timeout"] }' "$work/results"
done
