#!/usr/bin/env bash
# Prints the test chart on the sample printer through the four real
# libraries and turns the printer stream back into pictures:
#   1 installs missing packages (only the install stage of check.sh: no
#     tests run) and builds the Release tree (the tools and the four
#     libraries only),
#   2 writes the sample printer and the chart (vorn_sample_printer),
#   3 prints the chart with the sample host (spool type 0: printer data; the
#     chart's PNG carries its resolution),
#   4 decodes the stream into one PNG per ink and a composite preview (the
#     model's preview_inks: each ink's paint and the dot sizes' areas).
# Usage: scripts/print_sample.sh [OUTPUT_FOLDER] [MODEL] [PRINT_MODE]
#   OUTPUT_FOLDER  default build/release/sample
#   MODEL          cmyk4 (default) or cmyk6
#   PRINT_MODE     0 720 dpi 2-bit, 1 720 dpi 1-bit, 2 360 dpi 2-bit
#                  (default), 3 360 dpi 1-bit
set -euo pipefail

top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$top"
build=${VORN_BUILD_ROOT:-$top/build}/release
out=${1:-$build/sample}
model=${2:-cmyk4}
mode=${3:-2}
jobs=$(nproc 2>/dev/null || echo 2)

echo "=== print_sample.sh: missing packages (check.sh's install stage only)"
# check.sh closes with a summary of the stages it ran ("all stages passed"),
# which here would claim the tests: its lines from there on are left out.
bash scripts/check.sh install | sed '/^=== all stages passed$/,$d'
echo "=== print_sample.sh: building the tools and the four libraries"
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j "$jobs" --target \
  vorn_sample_printer vorn_sample_host vorn_stream_decode vornkg vornht peldapi zumod

echo "=== print_sample.sh: printing the chart on $model, print mode $mode"
mkdir -p "$out"
out=$(cd "$out" && pwd)
"$build/bin/vorn_sample_printer" --lib "$build/lib" "$out"
ini="$out/$model/printer.ini"
[ -f "$ini" ] || { echo "print_sample.sh: no model $model" >&2; exit 2; }
"$build/bin/vorn_sample_host" --print-mode "$mode" "$ini" "$out/chart.png" "$out/chart.prn"
# shellcheck disable=SC2046
"$build/bin/vorn_stream_decode" --png --preview "$out/preview.png" $(cat "$out/$model/preview_inks") \
  "$out/chart.prn" "$out/plane"
echo "sample printer: $out/$model"
echo "chart:          $out/chart.png"
echo "printer stream: $out/chart.prn"
echo "ink planes:     $out/plane-<colour byte>.png"
echo "preview:        $out/preview.png"
echo "=== print_sample.sh: done (packages checked, tools built, chart printed and decoded; no tests were run:" \
  "bash scripts/check.sh runs them)"
