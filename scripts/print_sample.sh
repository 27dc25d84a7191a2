#!/usr/bin/env bash
# Prints the test chart on the sample printer through the four real
# libraries and turns the printer stream back into pictures:
#   1 installs missing packages (only the install stage of check.sh: no
#     tests run) and builds the Release tree (the tools, the four libraries,
#     and for the README's minimal job the job-file writer and the stand-in
#     modules),
#   2 writes the sample printer and the chart (vorn_sample_printer),
#   3 prints the chart with the sample host (spool type 0: printer data; the
#     chart's PNG carries its resolution),
#   4 decodes the stream into one PNG per ink (and layer, for the stacked
#     mode) and a composite preview (the model's preview_inks: each ink's
#     paint and the dot sizes' areas).
set -euo pipefail

usage() {
  cat <<'USAGE'
usage: scripts/print_sample.sh [OUTPUT_FOLDER] [MODEL] [PRINT_MODE]
       scripts/print_sample.sh --help | --version
  OUTPUT_FOLDER  default build/release/sample
  MODEL          cmyk4 (default) or cmyk6
  PRINT_MODE     0 720 dpi 2-bit, 1 720 dpi 1-bit, 2 360 dpi 2-bit (default),
                 3 360 dpi 1-bit, 4 720 dpi 2-bit in two stacked layers
Environment:
  JOBS              parallel build jobs (default: the cores this shell may use)
  VORN_BUILD_ROOT   the build folder (default: build in the source tree; a relative
                    one is taken in the source tree)
USAGE
}

top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

case "${1:-}" in
  -h | --help)
    usage
    exit 0
    ;;
  --version)
    version=$(sed -n 's/^project(vorn VERSION \([0-9.]*\).*/\1/p' "$top/CMakeLists.txt")
    echo "print_sample.sh ${version:-unknown}"
    exit 0
    ;;
  -*)
    echo "print_sample.sh: unknown option $1" >&2
    usage >&2
    exit 2
    ;;
esac
if [ $# -gt 3 ]; then
  echo "print_sample.sh: at most three arguments" >&2
  usage >&2
  exit 2
fi

cd "$top"
# The sample printer's INI files name the modules by absolute path, the only
# kind the core loads: a relative build folder is one of the source tree,
# as for check.sh.
root=${VORN_BUILD_ROOT:-$top/build}
case "$root" in
  /*) ;;
  *) root=$top/$root ;;
esac
# Written as the sample printer names it in the INI files, where a "//"
# starts a comment: no "." part and no doubled or trailing "/".
root=$root/
while [[ $root == *//* ]]; do root=${root//\/\//\/}; done
while [[ $root == */./* ]]; do root=${root//\/.\//\/}; done
root=${root%/}
root=${root:-/}
build=${root%/}/release
out=${1:-$build/sample}
model=${2:-cmyk4}
mode=${3:-2}
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}

# Everything the command line asks for is checked before anything is built.
case "$model" in
  cmyk4 | cmyk6) ;;
  *)
    echo "print_sample.sh: no model $model (cmyk4 or cmyk6)" >&2
    exit 2
    ;;
esac
case "$mode" in
  0 | 1 | 2 | 3)
    ini_name=printer.ini
    layers=()
    planes='plane-<colour byte>.png'
    ;;
  4)
    # The stacked mode has an INI file of its own; its two layers leave
    # through two weave instances, which the decoder keeps apart.
    ini_name=stacked.ini
    layers=(--layers 2)
    planes='plane-<colour byte>-L<layer>.png'
    ;;
  *)
    echo "print_sample.sh: no print mode $mode (0 to 4)" >&2
    exit 2
    ;;
esac
case "$jobs" in
  '' | *[!0-9]* | 0)
    echo "print_sample.sh: JOBS must be a positive number, not '$jobs'" >&2
    exit 2
    ;;
esac
# The output folder, or the nearest of its parents that exists, must be a
# folder (a regular file there would fail mkdir after the build).
there=$out
while [ ! -e "$there" ] && [ ! -L "$there" ]; do
  there=$(dirname "$there")
done
if [ ! -d "$there" ]; then
  if [ "$there" = "$out" ]; then
    echo "print_sample.sh: OUTPUT_FOLDER $out is no folder" >&2
  else
    echo "print_sample.sh: OUTPUT_FOLDER $out cannot be made: $there is no folder" >&2
  fi
  exit 2
fi
# The render core takes paths of at most 259 bytes: the INI file's and those
# of the files it names in the model folder (the longest name the sample
# printer writes there is printmode_stacked5.plx), and the modules' (the
# longest is libpeldapi.so.1).
model_dir=$(realpath -m -s -- "$out")/$model
for path in "$model_dir/$ini_name" "$model_dir/printmode_stacked5.plx" "$build/lib/libpeldapi.so.1"; do
  length=$(printf '%s' "$path" | wc -c)
  if [ "$length" -gt 259 ]; then
    if [ "$path" = "$build/lib/libpeldapi.so.1" ]; then
      echo "print_sample.sh: VORN_BUILD_ROOT $root is too deep: the module $path would be $length bytes long," \
        "longer than the 259 the render core takes" >&2
    else
      echo "print_sample.sh: OUTPUT_FOLDER $out is too deep: $path would be $length bytes long," \
        "longer than the 259 the render core takes" >&2
    fi
    exit 2
  fi
done
# Nor may the module paths hold what an INI line takes as its own.
case "$build/lib" in
  *=*) bad='"=", which ends the key of an INI line' ;;
  *\[*\]*) bad='"[" and then "]", which make an INI line a section header' ;;
  *$'\n'* | *$'\r'*) bad='a line end, which ends an INI line' ;;
  *) bad= ;;
esac
if [ -n "$bad" ]; then
  echo "print_sample.sh: VORN_BUILD_ROOT $root holds $bad: the INI files cannot name the modules in $build/lib" >&2
  exit 2
fi

echo "=== print_sample.sh: missing packages (check.sh's install stage only)"
# check.sh closes with a summary of the stages it ran ("all stages passed"),
# which here would claim the tests: its lines from there on are left out.
bash scripts/check.sh install | sed '/^=== all stages passed$/,$d'
echo "=== print_sample.sh: building the tools and the four libraries ($jobs jobs)"
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j "$jobs" --target \
  vorn_sample_printer vorn_sample_host vorn_stream_decode vornkg vornht peldapi zumod \
  vorn_sample_job_files vornht_standin peldapi_standin zumod_standin

echo "=== print_sample.sh: printing the chart on $model, print mode $mode"
mkdir -p "$out"
out=$(cd "$out" && pwd)
# The planes and the preview of an earlier run (another mode may have made
# other planes) go first; nothing else in the folder is touched.
# The decoder names them plane-<colour byte, two hex digits>[-L<layer>].png.
for old in "$out"/plane-*.png "$out/preview.png"; do
  if [[ ${old##*/} =~ ^(plane-[0123456789ABCDEF]{2}(-L[0123456789]+)?|preview)\.png$ ]] &&
    { [ -f "$old" ] || [ -L "$old" ]; }; then
    rm -f -- "$old"
  fi
done
"$build/bin/vorn_sample_printer" --lib "$build/lib" "$out"
ini="$out/$model/$ini_name"
"$build/bin/vorn_sample_host" --print-mode "$mode" "$ini" "$out/chart.png" "$out/chart.prn"
# shellcheck disable=SC2046
"$build/bin/vorn_stream_decode" "${layers[@]}" --png --preview "$out/preview.png" $(cat "$out/$model/preview_inks") \
  "$out/chart.prn" "$out/plane"
echo "sample printer: $out/$model ($ini_name)"
echo "chart:          $out/chart.png"
echo "printer stream: $out/chart.prn"
echo "ink planes:     $out/$planes"
echo "preview:        $out/preview.png"
echo "=== print_sample.sh: done (packages checked, tools built, chart printed and decoded; no tests were run:" \
  "bash scripts/check.sh runs them)"
