#!/usr/bin/env bash
# The project's two entry points:
#   ./dev.sh run [DIR]
#                  installs what is missing, builds, and starts the program on the database in DIR
#                  (~/Cinelda by default, made when missing; outside the source tree)
#   ./dev.sh test  installs what is missing, builds the test build and runs every test
#   ./dev.sh fuzz [TARGET] [SECONDS]
#                  installs clang when missing, builds the libFuzzer targets of fuzz/ and runs one
#                  target (or every one in turn) for SECONDS each (60 by default); see docs/fuzzing.md
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
jobs="$(nproc 2>/dev/null || echo 2)"

packages=(build-essential cmake ninja-build ccache lld pkg-config
          libgtest-dev libgmock-dev libbenchmark-dev
          libicu-dev zlib1g-dev libzip-dev libtiff-dev libjpeg-dev libsqlite3-dev libssl-dev unzip python3
          libsane-dev qt6-base-dev qt6-translations-l10n xvfb xauth poppler-utils fonts-dejavu-core
          fonts-urw-base35 xdg-utils openbox libxcb1-dev libxcb-xtest0-dev)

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

# A fresh clone in another folder reuses what an earlier build on this machine compiled: ccache
# rewrites the clone's own paths to relative ones and leaves the working folder out of the hash.
# The cache itself stays in the user's cache folder, outside the clone.
export CCACHE_BASEDIR="$here" CCACHE_NOHASHDIR=true

configure_and_build() {  # <build dir> <cmake options...>
  local dir="$1"; shift
  cmake -S "$here" -B "$dir" -G Ninja "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
}

case "${1:-}" in
  run)
    install_missing
    configure_and_build "$here/build-release" -DCMAKE_BUILD_TYPE=Release -DDOZ_SANITIZE=OFF -DDOZ_TESTS=OFF
    # The program's working directory is its database: its table files and their lock files go there.
    data="${2:-$HOME/Cinelda}"
    mkdir -p "$data"
    cd "$data"
    echo "Database: $(pwd)"
    exec "$here/build-release/app/shell/cinelda"
    ;;
  test)
    install_missing
    # Line tables only: the sanitizers' reports still name every function, file and line, and
    # the build compiles and links faster than with full debugging information.
    configure_and_build "$here/build" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-g1 \
      -DDOZ_SANITIZE=ON -DDOZ_TESTS=ON
    # The storage layer's crash, power-cut and I/O-fault matrices (label "crash") replay thousands
    # of file states each; they run in an optimised build of their one test program without the
    # sanitizers, where they take a fifth of the time (docs/ci.md). The sanitizers still see that
    # code in the storage layer's other tests.
    cmake -S "$here" -B "$here/build-crash" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-O1 \
      -DDOZ_SANITIZE=OFF -DDOZ_TESTS=ON >/dev/null
    cmake --build "$here/build-crash" -j "$jobs" --target storage_tests
    cd "$here/build"
    # The user-level scenarios first (they are the longest); each drives the whole program through
    # an X server of its own, and one whose input a busy machine delayed past its waits runs once
    # more (the failed try stays in the log).
    ctest --output-on-failure -j "$jobs" -L user --repeat until-pass:2
    # The other tests, and the matrices even more, wait on their files' syncs a good part of
    # their time: twice as many run at a time as there are cores.
    ctest --output-on-failure -j "$((2 * jobs))" -LE '^(user|crash)$'
    cd "$here/build-crash"
    ctest --output-on-failure -j "$((2 * jobs))" -L '^crash$'
    ;;
  fuzz)
    packages+=(clang libclang-rt-dev)  # the compiler and its fuzzer and sanitizer runtimes
    install_missing
    target="${2:-all}"
    seconds="${3:-60}"
    fuzz_build="$here/build-fuzz"
    CC=clang CXX=clang++ configure_and_build "$fuzz_build" -DCMAKE_BUILD_TYPE=Debug \
      -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" -DDOZ_FUZZ=ON -DDOZ_TESTS=OFF
    if [ "$target" = all ]; then
      targets=()
      for f in "$here"/fuzz/targets/*.cpp; do targets+=("$(basename "$f" .cpp)"); done
    else
      targets=("$target")
    fi
    failed=()
    for t in "${targets[@]}"; do
      # New inputs go to a working corpus in the build folder; the seeds stay as they are.
      work="$fuzz_build/corpus/$t"
      artifacts="$fuzz_build/artifacts/$t"
      mkdir -p "$work" "$artifacts" "$here/fuzz/corpus/$t"
      echo "== fuzz $t for ${seconds}s"
      if ! "$fuzz_build/fuzz/fuzz_$t" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 \
          -print_final_stats=1 -artifact_prefix="$artifacts/" "$work" "$here/fuzz/corpus/$t" \
          > "$fuzz_build/fuzz-$t.log" 2>&1; then
        failed+=("$t")
        grep -E "ERROR|property failed|SUMMARY|Test unit written" "$fuzz_build/fuzz-$t.log" | head -5
      fi
    done
    if ((${#failed[@]})); then
      echo "failed: ${failed[*]} (inputs in $fuzz_build/artifacts/, logs in $fuzz_build/fuzz-*.log)" >&2
      exit 1
    fi
    echo "every target ran ${seconds}s without a failure"
    ;;
  *)
    echo "usage: $0 run [DIR] | test | fuzz [TARGET] [SECONDS]" >&2
    exit 2
    ;;
esac
