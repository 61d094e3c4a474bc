#!/usr/bin/env bash
# Builds the libFuzzer programs of the readers with clang (build-fuzz/) and
# runs every one of them for the given number of seconds, or until it has
# made the given number of executions, a few programs at a time; then prints
# each program's executions, executions per second and features (coverage).
#
#   fuzz/run_all.sh SECONDS [MAX_EXECUTIONS] [PROGRAMS_AT_ONCE] [READERS]
#
# (defaults: no execution limit, 4 at once, every reader; READERS is a
# comma-separated list of names such as text_results,search_file). Each
# program starts from its committed corpus (fuzz/corpus/<reader>, never
# written) and keeps what it finds in build-fuzz/corpus/<reader>; an input
# that finds a fault (a sanitizer report, an abort, a leak, a run over 1 s
# or over 2 GB) is written to build-fuzz/findings/<reader>/, the program
# stops, and this script ends with status 1. Needs clang and libFuzzer: on Debian the packages clang and
# libclang-rt-14-dev (or the libclang-rt-dev of your clang).
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:?usage: fuzz/run_all.sh SECONDS [MAX_EXECUTIONS] [PROGRAMS_AT_ONCE] [READERS]}
max_runs=${2:-0}
at_once=${3:-4}
build=build-fuzz
targets=(header_file text_data binary_data model_file search_params report_params
         text_results binary_results search_file)
if [ -n "${4:-}" ]; then IFS=, read -r -a targets <<<"$4"; fi

command -v clang++ >/dev/null 2>&1 || { echo "fuzz/run_all.sh: clang++ not found" >&2; exit 1; }
CXX=clang++ cmake -S . -B "$build" -DVANDREL_FUZZ=ON -DVANDREL_TESTS=OFF -DVANDREL_BENCH=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$at_once" >/dev/null

run_one() {
  local name=$1
  mkdir -p "$build/corpus/$name" "$build/findings/$name"
  # libFuzzer may end the process without running its exit handlers: the
  # scratch folder of the entries goes under build-fuzz, emptied each time.
  rm -rf "$build/tmp/$name"
  mkdir -p "$build/tmp/$name"
  # The entries work in a scratch folder: the findings' folder is named whole.
  local options=(-max_total_time="$seconds" -timeout=1 -rss_limit_mb=2048 -malloc_limit_mb=2048
                 -close_fd_mask=3 -print_final_stats=1
                 -artifact_prefix="$PWD/$build/findings/$name/")
  if [ "$max_runs" -gt 0 ]; then options+=(-runs="$max_runs"); fi
  # One thread for the update cycle: the machine is shared by a few programs.
  OMP_NUM_THREADS=1 TMPDIR="$PWD/$build/tmp/$name" "$build/fuzz_$name" "${options[@]}" \
    "$build/corpus/$name" "fuzz/corpus/$name" \
    >"$build/fuzz_$name.log" 2>&1
}

status=0
pids=()
names=()
for name in "${targets[@]}"; do
  if [ ! -x "$build/fuzz_$name" ]; then
    echo "$name: no program (its reader is not built)"
    continue
  fi
  while [ "$(jobs -rp | wc -l)" -ge "$at_once" ]; do wait -n || true; done
  run_one "$name" &
  pids+=($!)
  names+=("$name")
done
for i in "${!pids[@]}"; do
  if ! wait "${pids[$i]}"; then status=1; fi
done

# Each log ends with libFuzzer's final statistics; features (ft) and
# coverage (cov) come from its last status line.
stat() { grep -E "^stat::$1:" "$2" | tail -1 | awk '{print $2}'; }
printf '%-16s %12s %8s %8s %8s %8s  %s\n' reader executions exec/s cov ft peak_MB finding
for name in "${names[@]}"; do
  log="$build/fuzz_$name.log"
  last=$(grep -E '^#[0-9]+' "$log" | tail -1 || true)
  runs=$(stat number_of_executed_units "$log")
  [ -n "$runs" ] || runs=$(sed -E 's/^#([0-9]+).*/\1/' <<<"$last")
  per_s=$(stat average_exec_per_sec "$log")
  rss=$(stat peak_rss_mb "$log")
  cov=$(grep -oE 'cov: [0-9]+' <<<"$last" | cut -d' ' -f2 || true)
  ft=$(grep -oE 'ft: [0-9]+' <<<"$last" | cut -d' ' -f2 || true)
  finding=$(ls "$build/findings/$name" 2>/dev/null | head -1 || true)
  printf '%-16s %12s %8s %8s %8s %8s  %s\n' "$name" "${runs:-?}" "${per_s:-?}" "${cov:-?}" \
    "${ft:-?}" "${rss:-?}" "${finding:-none}"
  if [ -n "$finding" ]; then status=1; fi
done
exit "$status"
