#!/usr/bin/env bash
# The machine's ceiling beside the threaded page: N independent one-thread
# pages of sample_printer_bench (BM_SamplePrinterStrip/1), run side by side
# as N processes, against one page on N threads (BM_SamplePrinterStrip/N)
# run alone, in alternating rounds. Prints every round and the medians: the
# aggregate megapixels per second of the independent pages, the threaded
# page's, their ratio, and the threaded page's split of its wall time
# (after_halftone: the caller working alone after the halftone items;
# share_busy: how much of the halftone phase the threads spent on items).
# Each round also gives the slowest and the fastest of the independent
# pages, and N times the slowest over their aggregate: what a page cut into
# N equal fixed shares can reach at most on these cores, as each band waits
# for the share on the slowest one (cores of unequal speed, as on a shared
# VM, lower it).
#
#   bench/parallel_pages.sh [BENCH] [N] [ROUNDS] [MIN_TIME] [MODE]
#
# BENCH defaults to build/release/bin/sample_printer_bench, N to 8, ROUNDS
# to 3, MIN_TIME (seconds per benchmark) to 2, MODE (the sample printer's
# print mode: 0 plain, 4 stacked) to 0. The machine should be idle:
# `uptime` is printed before each round.
set -euo pipefail

bench=${1:-build/release/bin/sample_printer_bench}
n=${2:-8}
rounds=${3:-3}
min_time=${4:-2}
mode=${5:-0}
[ -x "$bench" ] || { echo "no benchmark program: $bench" >&2; exit 2; }
[[ "$n" =~ ^[1-9][0-9]*$ ]] || { echo "N must be a positive count: $n" >&2; exit 2; }
[[ "$mode" =~ ^[0-9]+$ ]] || { echo "MODE must be a print mode number: $mode" >&2; exit 2; }

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# The value of a counter of the JSON report in file $1 (the first benchmark's).
counter() {
  awk -v key="\"$2\":" '$1 == key { v = $2; sub(/,$/, "", v); print v; exit }' "$1"
}

# The median of the numbers on stdin.
median() {
  sort -g | awk '{ v[NR] = $1 } END { if (NR == 0) exit 1; print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

run() {  # run THREADS OUTPUT
  "$bench" --benchmark_filter="^BM_SamplePrinterStrip/threads:$1/mode:${mode}/" --benchmark_min_time="$min_time" \
    --benchmark_format=json >"$2" 2>/dev/null
}

: >"$tmp/aggregate" >"$tmp/threaded" >"$tmp/ratio" >"$tmp/alone" >"$tmp/busy" >"$tmp/bound"
for r in $(seq 1 "$rounds"); do
  echo "round $r: $(uptime)"
  pids=()
  for i in $(seq 1 "$n"); do
    run 1 "$tmp/one_$i.json" &
    pids+=($!)
  done
  for p in "${pids[@]}"; do wait "$p"; done
  sum=0
  : >"$tmp/pages"
  for i in $(seq 1 "$n"); do
    mp=$(counter "$tmp/one_$i.json" items_per_second)
    echo "$mp" >>"$tmp/pages"
    sum=$(awk -v a="$sum" -v b="$mp" 'BEGIN { printf "%.6g", a + b }')
  done
  slowest=$(sort -g "$tmp/pages" | head -n 1)
  fastest=$(sort -g "$tmp/pages" | tail -n 1)
  bound=$(awk -v m="$slowest" -v s="$sum" -v n="$n" 'BEGIN { printf "%.1f", 100 * n * m / s }')
  run "$n" "$tmp/threaded.json"
  hash=$(counter "$tmp/threaded.json" page_stream_hash)
  threaded=$(counter "$tmp/threaded.json" items_per_second)
  alone=$(counter "$tmp/threaded.json" after_halftone)
  busy=$(counter "$tmp/threaded.json" share_busy)
  ratio=$(awk -v a="$threaded" -v b="$sum" 'BEGIN { printf "%.1f", 100 * a / b }')
  awk -v s="$sum" -v t="$threaded" -v q="$ratio" -v a="$alone" -v b="$busy" -v h="$hash" -v n="$n" \
    -v lo="$slowest" -v hi="$fastest" -v e="$bound" 'BEGIN {
    printf "  %d independent pages: %.1f MP/s together (slowest %.1f, fastest %.1f; equal shares reach at most %s %%); one page on %d threads: %.1f MP/s (%s %%), after_halftone %.3f, share_busy %.3f, page_stream_hash %.0f\n",
           n, s / 1e6, lo / 1e6, hi / 1e6, e, n, t / 1e6, q, a, b, h }'
  echo "$sum" >>"$tmp/aggregate"
  echo "$threaded" >>"$tmp/threaded"
  echo "$ratio" >>"$tmp/ratio"
  echo "$alone" >>"$tmp/alone"
  echo "$busy" >>"$tmp/busy"
  echo "$bound" >>"$tmp/bound"
done
awk -v s="$(median <"$tmp/aggregate")" -v t="$(median <"$tmp/threaded")" -v q="$(median <"$tmp/ratio")" \
  -v a="$(median <"$tmp/alone")" -v b="$(median <"$tmp/busy")" -v e="$(median <"$tmp/bound")" -v n="$n" -v r="$rounds" 'BEGIN {
  printf "median of %d rounds: %d independent pages %.1f MP/s, one page on %d threads %.1f MP/s: %s %% of the independent pages (equal shares at most %s %%); after_halftone %.3f, share_busy %.3f\n",
         r, n, s / 1e6, n, t / 1e6, q, e, a, b }'
