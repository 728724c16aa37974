#!/usr/bin/env bash
# scripts/format.sh [--check] [file...]: formats the C++ files with the tree's .clang-format.
# Without files it takes the ones .clang-format-files names (git pathspecs, one a line).
#   --check   change nothing; list the files that are not formatted and exit 1 if any
set -euo pipefail
cd "$(dirname "$0")/.."

check=0
if [ "${1:-}" = "--check" ]; then
  check=1
  shift
fi
if ! command -v clang-format >/dev/null; then
  echo "format: clang-format is missing (Debian package clang-format; scripts/deps.sh installs it)" >&2
  exit 2
fi

files=("$@")
if [ ${#files[@]} -eq 0 ]; then
  mapfile -t specs < <(grep -v '^[[:space:]]*\(#\|$\)' .clang-format-files || true)
  if [ ${#specs[@]} -gt 0 ]; then
    if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
      mapfile -t files < <(git ls-files --cached --others --exclude-standard -- "${specs[@]}" | grep -E '\.(cpp|h)$' || true)
    else
      # A copy of the sources without git: the pathspecs are plain paths.
      for s in "${specs[@]}"; do [ -f "$s" ] && files+=("$s"); done
    fi
  fi
fi
if [ ${#files[@]} -eq 0 ]; then
  echo "format: no files to look at"
  exit 0
fi

if [ $check -eq 0 ]; then
  clang-format -i --style=file "${files[@]}"
  exit 0
fi
bad=0
for f in "${files[@]}"; do
  if ! clang-format --style=file --dry-run -Werror "$f" >/dev/null 2>&1; then
    echo "format: $f is not formatted (scripts/format.sh $f fixes it)"
    bad=1
  fi
done
[ $bad -eq 0 ] && echo "format: ${#files[@]} files formatted as .clang-format says"
exit $bad
