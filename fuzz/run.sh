#!/usr/bin/env bash
# Runs the fuzz targets of a clang build folder (configured with LL_FUZZ=ON)
# for SECONDS each, one after another, and fails when any of them finds a
# crash, a sanitizer report, a leak or a time-out.
#
#   fuzz/run.sh BUILD_DIR SECONDS [TARGET...]
#
# Seeds are generated once into BUILD_DIR/fuzz-seeds (seeds.py); what each
# target learns is kept in BUILD_DIR/fuzz-corpus/<target> for the next run;
# a failing input lands in BUILD_DIR/fuzz-artifacts/<target>/, the log in
# BUILD_DIR/fuzz-logs/<target>.log.
set -euo pipefail

build=$(cd "$1" && pwd)
seconds=$2
shift 2
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

targets=("$@")
if [ "${#targets[@]}" -eq 0 ]; then
  for f in "$build"/fuzz/fuzz_*; do
    [ -x "$f" ] && targets+=("$(basename "$f" | sed 's/^fuzz_//')")
  done
fi
if [ "${#targets[@]}" -eq 0 ]; then
  echo "fuzz: no targets in $build/fuzz" >&2
  exit 1
fi

if [ ! -d "$build/fuzz-seeds" ]; then
  python3 "$here/seeds.py" "$build/fuzz-seeds.tmp"
  mv "$build/fuzz-seeds.tmp" "$build/fuzz-seeds"
fi

# Whole transcripts and multi-line inputs need room; the rest stay small.
max_len() {
  case $1 in
    line_reader | extract | session_parser) echo 16384 ;;
    *) echo 4096 ;;
  esac
}

export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0

failed=()
for t in "${targets[@]}"; do
  corpus=$build/fuzz-corpus/$t
  artifacts=$build/fuzz-artifacts/$t
  log=$build/fuzz-logs/$t.log
  mkdir -p "$corpus" "$artifacts" "$(dirname "$log")" "$build/fuzz-seeds/$t"
  status=0
  "$build/fuzz/fuzz_$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2560 \
    -max_len="$(max_len "$t")" -close_fd_mask=1 -print_final_stats=1 \
    -artifact_prefix="$artifacts/" "$corpus" "$build/fuzz-seeds/$t" >"$log" 2>&1 || status=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1) || true
  cov=$(grep -o 'cov: [0-9]*' "$log" | tail -1 | sed 's/cov: //') || true
  if [ "$status" -ne 0 ]; then
    failed+=("$t")
    echo "fuzz $t: FAILED (status $status) after ${runs:-?} runs; see $log" >&2
    grep -m1 -E 'ERROR: |invariant broken|runtime error|Timeout|out-of-memory' "$log" >&2 || tail -5 "$log" >&2
  else
    echo "fuzz $t: ok, ${runs:-?} runs in ${seconds}s, coverage ${cov:-?}, corpus $(ls "$corpus" | wc -l)"
  fi
done

if [ "${#failed[@]}" -gt 0 ]; then
  echo "fuzz: failures in ${failed[*]}" >&2
  exit 1
fi
