#!/bin/sh
# Benchmark: time from process start to the first painted frame, the sample
# window built from its skin against a bare Win32 window of the same size.
# Prints the medians and their ratio (the toolkit's goal is at most 1.3).
# Measures only; never fails on a time.
#   first_frame_bench.sh <wine-run> <arch> <kit_sample.exe> <bare_window.exe> <skin root> [runs]
set -u
RUN=$1; ARCH=$2; SAMPLE=$3; BARE=$4; SKIN=$5; RUNS=${6:-9}
winpath() { echo "Z:$1" | tr / '\\'; }
measure() {  # <program> [arguments]: the program's own report, in microseconds
  "$RUN" "$ARCH" "$@" 2>/dev/null | tr -d '\r' | sed -n 's/^first_frame_us //p'
}
median() { sort -n | awk '{ v[NR] = $1 } END { if (NR) print v[int((NR + 1) / 2)] }'; }

bare=""; sample=""
# Warm-up: the first Wine process of a prefix starts its services.
measure "$BARE" >/dev/null
for _ in $(seq "$RUNS"); do
  b=$(measure "$BARE"); s=$(measure "$SAMPLE" "$(winpath "$SKIN")\\" NUL --first-frame)
  [ -n "$b" ] && [ -n "$s" ] || { echo "FAIL: a program reported no first frame (bare '$b', sample '$s')"; exit 1; }
  bare="$bare $b"; sample="$sample $s"
done
mb=$(echo "$bare" | tr ' ' '\n' | grep . | median)
ms=$(echo "$sample" | tr ' ' '\n' | grep . | median)
awk -v b="$mb" -v s="$ms" -v n="$RUNS" 'BEGIN {
  printf "%-40s %8s\n", "first painted frame (median of " n ")", "ms"
  printf "%-40s %8.1f\n", "bare Win32 window", b / 1000
  printf "%-40s %8.1f\n", "sample window (skin, GDI+, layered)", s / 1000
  printf "%-40s %8.2f   (goal <= 1.30)\n", "ratio", s / b
}'
