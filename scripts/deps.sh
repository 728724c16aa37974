#!/usr/bin/env bash
# Installs the Debian packages the build, the game and the tests need, when any is missing.
# Sourced by ./play and ./test; safe to run again (does nothing when all are present).
set -euo pipefail

SPOOKER_PACKAGES=(
  cmake ninja-build g++ ccache pkg-config
  libsdl2-dev libepoxy-dev libglm-dev libbullet-dev librecast-dev libopenal-dev libenet-dev
  libsqlite3-dev nlohmann-json3-dev libfmt-dev libcli11-dev libstb-dev fonts-dejavu-core
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth libgl1-mesa-dri mesa-utils sox
  clang libclang-rt-14-dev
  redis-server libhiredis-dev prometheus-cpp-dev
)

spooker_missing_packages() {
  local missing=()
  for p in "${SPOOKER_PACKAGES[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
      missing+=("$p")
    fi
  done
  echo "${missing[@]:-}"
}

spooker_install_packages() {
  local missing
  missing=$(spooker_missing_packages)
  [ -z "$missing" ] && return 0
  if [ "$(id -u)" -ne 0 ]; then
    echo "spooker: these Debian packages are missing: $missing" >&2
    echo "spooker: install them with:" >&2
    echo "  sudo apt-get install -y $missing" >&2
    echo "spooker: then run this command again." >&2
    exit 1
  fi
  echo "spooker: installing $missing"
  export DEBIAN_FRONTEND=noninteractive
  # shellcheck disable=SC2086
  if ! apt-get install -y -q $missing; then
    apt-get update -q
    # shellcheck disable=SC2086
    apt-get install -y -q $missing
  fi
}

# spooker_build <build dir>: configure once, then build what changed.
spooker_build() {
  local dir=$1
  if [ ! -f "$dir/build.ninja" ]; then
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release
  fi
  cmake --build "$dir" --parallel "${SPOOKER_JOBS:-$(nproc)}"
}
