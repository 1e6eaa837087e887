#!/usr/bin/env bash
# The project's two entry points:
#   ./dev.sh run   installs what is missing, builds, and starts the program on the current directory
#   ./dev.sh test  installs what is missing, builds the test build and runs every test
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
jobs="$(nproc 2>/dev/null || echo 2)"

packages=(build-essential cmake ninja-build ccache pkg-config
          libgtest-dev libgmock-dev libbenchmark-dev
          libicu-dev zlib1g-dev libtiff-dev libjpeg-dev libsqlite3-dev libssl-dev)

install_missing() {
  local missing=()
  for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  if ((${#missing[@]})); then
    echo "Installing: ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
  fi
}

configure_and_build() {  # <build dir> <cmake options...>
  local dir="$1"; shift
  cmake -S "$here" -B "$dir" -G Ninja "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
}

case "${1:-}" in
  run)
    install_missing
    configure_and_build "$here/build-release" -DCMAKE_BUILD_TYPE=Release -DDOZ_SANITIZE=OFF -DDOZ_TESTS=OFF
    echo "The engine libraries are built. The desktop program does not exist yet; nothing to start."
    ;;
  test)
    install_missing
    configure_and_build "$here/build" -DCMAKE_BUILD_TYPE=Debug -DDOZ_SANITIZE=ON -DDOZ_TESTS=ON
    cd "$here/build"
    ctest --output-on-failure -j "$jobs"
    ;;
  *)
    echo "usage: $0 run|test" >&2
    exit 2
    ;;
esac
