#!/usr/bin/env bash
# Installs what is missing, builds every tree and runs its tests:
#   1 install   Debian packages that are not there yet
#   2 normal    Release build of everything (benchmarks built, not run), all tests
#   3 asan      clang tree with AddressSanitizer + UndefinedBehaviorSanitizer
#               and the fuzz targets' coverage, all tests
#   4 tsan      ThreadSanitizer, the tests labelled "threads"
#   5 fuzz      the fuzz targets of the asan tree, each replays its corpus
# Usage: scripts/check.sh [stage ...]   (default: all stages in order)
set -euo pipefail

top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$top"
jobs=$(nproc 2>/dev/null || echo 2)
build=${VORN_BUILD_ROOT:-$top/build}

packages=(
  build-essential cmake ninja-build pkg-config binutils
  clang libclang-rt-14-dev lld
  libgtest-dev libgmock-dev libbenchmark-dev
  libfmt-dev nettle-dev libpng-dev zlib1g-dev
  liblcms2-dev icc-profiles-free colord-data libgs-common
)

stage_install() {
  local missing=()
  for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$p")
    fi
  done
  if [ ${#missing[@]} -eq 0 ]; then
    echo "all packages present"
    return
  fi
  echo "installing: ${missing[*]}"
  local sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
}

configure_build() {  # dir, cmake args...
  local dir=$1; shift
  cmake -S "$top" -B "$dir" -G Ninja "$@" >/dev/null
}

run_ctest() {  # dir, ctest args...
  local dir=$1; shift
  ctest --test-dir "$dir" --output-on-failure --no-tests=error -j "$jobs" --timeout 600 "$@"
}

stage_normal() {
  configure_build "$build/release" -DCMAKE_BUILD_TYPE=Release
  cmake --build "$build/release" -j "$jobs"
  run_ctest "$build/release"
}

# One clang tree serves the sanitizer tests and the fuzz replays: the
# libraries are built once, with AddressSanitizer, UndefinedBehaviorSanitizer
# and the fuzz targets' coverage instrumentation.
sanitizer_tree=$build/asan
configure_sanitizer_tree() {
  CC=clang CXX=clang++ configure_build "$sanitizer_tree" -DCMAKE_BUILD_TYPE=None \
    -DCMAKE_C_FLAGS="-O1 -g1" -DCMAKE_CXX_FLAGS="-O1 -g1" \
    -DVORN_SANITIZE=address,undefined -DVORN_FUZZ=ON -DVORN_BUILD_BENCH=OFF
}

stage_asan() {
  configure_sanitizer_tree
  cmake --build "$sanitizer_tree" -j "$jobs"
  # intercept_tls_get_addr=0: clang 14's runtime takes the thread-local block
  # of a dlopen'ed module (the halftone module's) for glibc's older layout
  # when the block starts 16 bytes into a page, and its leak check at exit
  # then dies scanning a bogus range ("Tracer caught signal 11"), depending
  # only on where the allocator put the block. Leaks are still reported.
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1:intercept_tls_get_addr=0 \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    run_ctest "$sanitizer_tree" -LE fuzz
}

stage_tsan() {
  configure_build "$build/tsan" -DCMAKE_BUILD_TYPE=None \
    -DCMAKE_C_FLAGS="-O1 -g" -DCMAKE_CXX_FLAGS="-O1 -g" \
    -DVORN_SANITIZE=thread -DVORN_BUILD_BENCH=OFF -DVORN_THREADS_TESTS_ONLY=ON
  cmake --build "$build/tsan" -j "$jobs" --target vorn_threads_tests
  TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
    run_ctest "$build/tsan" -L threads
}

stage_fuzz() {
  configure_sanitizer_tree
  cmake --build "$sanitizer_tree" -j "$jobs" --target vorn_fuzz_targets
  run_ctest "$sanitizer_tree" -L fuzz
}

stages=("$@")
[ ${#stages[@]} -gt 0 ] || stages=(install normal asan tsan fuzz)

# Sets cpu_now to the CPU seconds (user + system) of every finished child
# process of this shell. (times runs in this shell, not in a subshell, whose
# children would be its own.)
times_file=$(mktemp)
trap 'rm -f "$times_file"' EXIT
cpu_mark() {
  times >"$times_file"
  cpu_now=$(awk 'NR == 2 { s = 0; for (i = 1; i <= 2; i++) { split($i, t, /[ms]/); s += t[1] * 60 + t[2] } printf "%d", s }' "$times_file")
}

summary=()
total_start=$SECONDS
cpu_mark
total_cpu=$cpu_now
for s in "${stages[@]}"; do
  if ! declare -F "stage_$s" >/dev/null; then
    echo "unknown stage: $s" >&2
    exit 2
  fi
  echo "=== stage $s"
  start=$SECONDS
  cpu_mark
  cpu=$cpu_now
  "stage_$s"
  cpu_mark
  cpu=$((cpu_now - cpu))
  summary+=("$(printf '%-8s %5ds %6d CPU-s' "$s" $((SECONDS - start)) "$cpu")")
  echo "=== stage $s passed in $((SECONDS - start))s ($cpu CPU-s)"
done
echo "=== all stages passed"
printf '  %s\n' "${summary[@]}"
cpu_mark
printf '  %-8s %5ds %6d CPU-s\n' total $((SECONDS - total_start)) $((cpu_now - total_cpu))
