#!/usr/bin/env bash
# The phones' processor, tested on this machine: the game, the server and the tests built
# with Debian's aarch64 cross compiler against Debian's arm64 packages, then run under
# qemu's user mode. Too slow for every ./test on two cores, so it is its own script:
#   scripts/arm64.sh            install what is missing, build, run the suites and a match
#   scripts/arm64.sh install    only the packages (arm64 added to dpkg's architectures)
#   scripts/arm64.sh build      only the build, in build-arm64
#   scripts/arm64.sh test [ctest args]   the unit suites (-L unit unless told) under qemu
#   scripts/arm64.sh match      a headless scripted match under qemu and natively, with
#                               the frame CPU of each
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh

# Native tools that run the cross build, then the arm64 builds of every library the
# project links. Header-only packages (glm, nlohmann-json, CLI11) are for every
# architecture and come with the native list.
SPOOKER_ARM64_TOOLS=(crossbuild-essential-arm64 qemu-user)
SPOOKER_ARM64_LIBS=(
  libsdl2-dev libepoxy-dev libbullet-dev librecast-dev libopenal-dev libenet-dev
  libsqlite3-dev libfmt-dev libstb-dev libgtest-dev libgmock-dev libbenchmark-dev
  libhiredis-dev
  # prometheus-cpp-dev is not installable for two architectures at once (its files
  # clash); its headers are the native package's, and the build links these libraries
  # through the pkg-config files spooker_arm64_build writes.
  libprometheus-cpp-core1.0 libprometheus-cpp-pull1.0 zlib1g-dev
)

spooker_arm64_install() {
  spooker_install_packages
  local wanted=("${SPOOKER_ARM64_TOOLS[@]}")
  local p
  for p in "${SPOOKER_ARM64_LIBS[@]}"; do wanted+=("$p:arm64"); done
  local missing=()
  for p in "${wanted[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
      missing+=("$p")
    fi
  done
  local added=1
  dpkg --print-foreign-architectures | grep -qx arm64 || added=0
  [ ${#missing[@]} -eq 0 ] && [ $added -eq 1 ] && return 0
  if [ "$(id -u)" -ne 0 ]; then
    echo "spooker: the arm64 build needs these Debian packages: ${missing[*]}" >&2
    echo "spooker: install them with:" >&2
    [ $added -eq 0 ] && echo "  sudo dpkg --add-architecture arm64 && sudo apt-get update" >&2
    echo "  sudo apt-get install -y ${missing[*]}" >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  if [ $added -eq 0 ]; then
    echo "spooker: adding arm64 to dpkg's architectures"
    dpkg --add-architecture arm64
  fi
  echo "spooker: installing ${missing[*]}"
  # A new architecture has no package lists until the next update.
  if [ $added -eq 0 ] || ! apt-get install -y -q "${missing[@]}"; then
    apt-get update -q
    apt-get install -y -q "${missing[@]}"
  fi
}

spooker_arm64_build() {
  # The build's own flags as ./test has them; the toolchain file points CMake at the
  # cross compiler, the arm64 libraries and qemu (ctest runs every test through it).
  spooker_build build-arm64 -DSPOOKER_WERROR=ON -DSPOOKER_SANITIZE=OFF \
    -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/aarch64-linux-gnu.cmake"
}

# qemu's user mode runs a child process's start-up in a copy of the parent rather than in
# its memory, so posix_spawn cannot hear that the program it was to start is missing and
# reports success: the one test of that answer is left out (it passes natively).
SPOOKER_ARM64_QEMU_SKIPS='BrowserTest.AMissingOpenerIsALogLine'

spooker_arm64_test() {
  cd build-arm64
  local args=("$@")
  [ ${#args[@]} -eq 0 ] && args=(-L unit -E "$SPOOKER_ARM64_QEMU_SKIPS")
  ctest --output-on-failure --timeout 1800 -j "${SPOOKER_JOBS:-$(nproc)}" "${args[@]}"
}

spooker_arm64_match() {
  # Against the native game too when ./test or ./play has built it.
  if [ -x build/app/spooker ]; then
    bash scripts/arm64_match.sh build-arm64 build
  else
    bash scripts/arm64_match.sh build-arm64
  fi
}

case "${1:-all}" in
  install) spooker_arm64_install ;;
  build) spooker_arm64_build ;;
  test)
    shift
    spooker_arm64_test "$@"
    ;;
  match) spooker_arm64_match ;;
  all)
    spooker_arm64_install
    start=$(date +%s)
    spooker_arm64_build
    built=$(date +%s)
    (spooker_arm64_test)
    tested=$(date +%s)
    spooker_arm64_match
    echo "arm64: build $((built - start)) s, unit suites under qemu $((tested - built)) s"
    ;;
  *)
    echo "usage: scripts/arm64.sh [install|build|test [ctest args]|match]" >&2
    exit 2
    ;;
esac
