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
  clang libclang-rt-14-dev clang-format
  redis-server libhiredis-dev prometheus-cpp-dev
  # OpenGL ES 3.0 (--gles) on the same Mesa as desktop GL: libepoxy loads its library.
  libgles-dev libegl-dev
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

# spooker_build <build dir> [-DNAME=VALUE ...]: configure (again only when a setting
# asked for differs from the build dir's cache), then build what changed. The default
# build type has -O2 -g with asserts kept.
spooker_build() {
  local dir=$1
  shift
  local settings=(-DCMAKE_BUILD_TYPE=RelWithDebInfo "$@")
  local configure=0
  if [ ! -f "$dir/build.ninja" ]; then
    configure=1
  else
    local s name value
    for s in "${settings[@]}"; do
      name=${s#-D}
      name=${name%%=*}
      value=${s#*=}
      if ! grep -Eq "^${name}(:[A-Z]+)?=${value}\$" "$dir/CMakeCache.txt"; then
        configure=1
      fi
    done
  fi
  if [ $configure -eq 1 ]; then
    cmake -S . -B "$dir" -G Ninja "${settings[@]}"
  fi
  cmake --build "$dir" --parallel "${SPOOKER_JOBS:-$(nproc)}"
}
