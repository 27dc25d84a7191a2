#!/usr/bin/env bash
# Runs scripts/print_sample.sh twice on a built tree into a folder that holds
# the planes of an earlier run of other modes and files of the user: the
# second run (its build root given with a trailing "/") must build nothing
# (no library relinked) and print, and afterwards the earlier planes are
# gone while the user's files are all there.
# Usage: rerun_test.sh SCRIPT BUILD_ROOT   (the tree is BUILD_ROOT/release)
set -euo pipefail
script=$1 root=$2

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
out=$work/out
mkdir -p "$out/plane-11.png"

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# Planes of the stacked mode and of the six-ink model (light cyan); the
# user's files look alike but are none of the decoder's names.
touch "$out"/plane-00-L0.png "$out"/plane-00-L1.png "$out"/plane-12.png "$out"/preview.png
touch "$out"/notes.txt "$out"/plane-0.png "$out"/plane-00-L.png "$out"/plane-00.png.orig \
  "$out"/plane-ab.png "$out"/plane-notes.png

# The second run names the build root with a trailing "/", which must reach
# no INI file as "//" (a comment there).
for run in 1 2; do
  given=$root
  [ "$run" = 2 ] && given=$root/
  JOBS=2 VORN_BUILD_ROOT=$given bash "$script" "$out" cmyk4 2 >"$work/run$run.log" 2>&1 ||
    { cat "$work/run$run.log" >&2; fail "run $run"; }
done
# What the second run's build step printed: between the two banners.
build=$(sed -n '/^=== print_sample.sh: building/,/^=== print_sample.sh: printing/p' "$work/run2.log")
if ! grep -qxF "ninja: no work to do." <<<"$build"; then
  echo "$build" >&2
  fail "the second run built something"
fi

# cmyk4's colour bytes: cyan 02, magenta 01, yellow 04, black 00.
expected="chart.png
chart.prn
cmyk4
cmyk6
notes.txt
plane-0.png
plane-00-L.png
plane-00.png
plane-00.png.orig
plane-01.png
plane-02.png
plane-04.png
plane-11.png
plane-ab.png
plane-notes.png
preview.png"
got=$(cd "$out" && LC_ALL=C ls -A)
if [ "$got" != "$expected" ]; then
  diff <(echo "$expected") <(echo "$got") >&2 || true
  fail "the output folder holds other files than expected"
fi
[ -d "$out/plane-11.png" ] || fail "the folder plane-11.png was touched"
[ -s "$out/preview.png" ] || fail "no new preview"
echo "two runs: the second built nothing; earlier planes removed, the user's files kept"
