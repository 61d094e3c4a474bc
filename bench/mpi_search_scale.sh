#!/usr/bin/env bash
# bench/mpi_search_scale.sh -- trials per second of one search spread over P
# MPI processes on this machine, one thread per process, against the search
# in one process: on the bundled example (1000 cases, 20 attributes) and on
# 100,000 generated cases (10 real and 10 discrete attributes, 5 hidden
# classes). THREADS=T gives each process T threads (OMP_NUM_THREADS) on T
# cores of its own. Every trial has J = 5 (fixed_j), so that the trials of runs of
# different lengths cost alike, and every trial runs exactly 30 cycles
# (rel_delta_range 0 never counts a cycle as converged, max_cycles 30 ends it):
# a trial converges after 5 to 200 cycles otherwise, and a few trials' rate
# would measure that spread, not the processes.
#
# The rate is marginal: the median time of a search of N2 trials minus that
# of one of N1 trials (R runs each), over N2 - N1, so that start-up (mpirun,
# reading the data, the input check) and the end cancel out. N2 - N1 is 600
# trials per process on the example and 12 on the generated cases, four to
# six seconds of trials, so that start-up weighs little: it varies by tens
# of milliseconds alone, and by more when 15 processes read the data at once.
#
# A second table runs P searches in one process each side by side, on cores
# of their own (the same trials, each on its own copy of the files): what
# this machine gives P processes that share nothing, its caches, memory
# bandwidth and clock against the MPI search's. TABLES=mpi (or side_by_side)
# gives one of the two. FIRST_CORE=C puts process i on the cores from
# C + i * T on (by default mpirun binds rank i to cores from i * T), to keep
# off cores that others use.
#
#   bench/mpi_search_scale.sh BUILD_DIR [P ...]     (BUILD_DIR: a Release build with -DVANDREL_MPI=ON)
#
# As root, set MPIRUN_ROOT=--allow-run-as-root.
set -euo pipefail
build=$(cd "${1:?usage: $0 BUILD_DIR [P ...]}" && pwd)
shift
counts=("$@")
((${#counts[@]} > 0)) || counts=(1 2 4 8 15)
repeats=${REPEATS:-3}
threads=${THREADS:-1}
first=${FIRST_CORE:-0}
here=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mkdir -p "$work/example" "$work/generated"
for ext in db2 hd2 mod; do cp "$here/examples/credit-g.$ext" "$work/example/s.$ext"; done
# 100,000 cases: real attribute a of class k = i % 5 lies around 3 ((7k + 3a) % 5);
# discrete attribute a takes (k + a) % 4 seven times in ten.
awk 'BEGIN {
  srand(987654321);
  for (i = 0; i < 100000; i++) {
    k = i % 5; line = "";
    for (a = 0; a < 10; a++) {
      z = sqrt(-2 * log(rand() + 1e-12)) * cos(6.283185307179586 * rand());
      line = line sprintf("%.3f ", 3 * ((k * 7 + a * 3) % 5) + z);
    }
    for (a = 0; a < 10; a++) {
      v = rand() < 0.7 ? (k + a) % 4 : int(rand() * 4) % 4;
      line = line "v" v (a < 9 ? " " : "");
    }
    print line;
  }
}' > "$work/generated/s.db2"
{
  echo "num_db2_format_defs 1"
  echo "number_of_attributes 20"
  for a in $(seq 0 9); do echo "$a real location r$a error 0.01"; done
  for a in $(seq 0 9); do echo "$((10 + a)) discrete nominal d$a range 4"; done
} > "$work/generated/s.hd2"
printf 'model_index 0 2\nsingle_normal_cn 0 1 2 3 4 5 6 7 8 9\nsingle_multinomial default\n' \
  > "$work/generated/s.mod"

# The search parameters of a search of n trials, in dir.
write_search_params() {
  printf 'fixed_j = 5\nrel_delta_range = 0\nmax_cycles = 30\nmax_n_tries = %d\nforce_new_search_p = true\ninteractive_p = false\nscreen_output_p = false\nmin_report_period = 1000000\nmin_save_period = 1000000\n' \
    "$2" > "$1/s.s-p"
}

# Seconds of one search of n trials with p processes; with side_by_side,
# of p one-process searches of n / p trials each, at once.
search_seconds() {
  local dir=$1 p=$2 n=$3
  local start end
  if [[ "$mode" == side_by_side ]]; then
    local i
    for ((i = 0; i < p; ++i)); do
      mkdir -p "$dir/side$i"
      cp "$dir/s.db2" "$dir/s.hd2" "$dir/s.mod" "$dir/side$i/"
      write_search_params "$dir/side$i" $((n / p))
    done
    start=$(date +%s.%N)
    for ((i = 0; i < p; ++i)); do
      (cd "$dir/side$i" && OMP_NUM_THREADS=$threads taskset -c "$((first + i * threads))-$((first + i * threads + threads - 1))" \
        "$build/vandrel" -search s.db2 s.hd2 s.mod s.s-p > /dev/null) &
    done
    wait
    end=$(date +%s.%N)
    echo "$end - $start" | bc -l
    return
  fi
  write_search_params "$dir" "$n"
  start=$(date +%s.%N)
  if ((p == 1)); then
    (cd "$dir" && OMP_NUM_THREADS=$threads taskset -c "$first-$((first + threads - 1))" \
      "$build/vandrel" -search s.db2 s.hd2 s.mod s.s-p > /dev/null)
  else
    local placing=(--map-by "slot:PE=$threads" --bind-to core)
    if [[ -n "${FIRST_CORE:-}" ]]; then
      # Open MPI gives each process its rank in OMPI_COMM_WORLD_RANK.
      placing=(--bind-to none -x FIRST_CORE -x "PIN_THREADS=$threads" sh -c \
        'c=$((FIRST_CORE + OMPI_COMM_WORLD_RANK * PIN_THREADS)); exec taskset -c "$c-$((c + PIN_THREADS - 1))" "$@"' pin)
    fi
    (cd "$dir" && OMP_NUM_THREADS=$threads mpirun ${MPIRUN_ROOT:-} -n "$p" -x OMP_NUM_THREADS \
      "${placing[@]}" "$build/vandrel" -search s.db2 s.hd2 s.mod s.s-p > /dev/null)
  fi
  end=$(date +%s.%N)
  echo "$end - $start" | bc -l
}

median_seconds() {
  local dir=$1 p=$2 n=$3 times=()
  for _ in $(seq "$repeats"); do times+=("$(search_seconds "$dir" "$p" "$n")"); done
  printf '%s\n' "${times[@]}" | sort -g | awk '{ t[NR] = $1 } END { print t[int((NR + 1) / 2)] }'
}

# name, directory, trials per process of the short and the long search
for mode in ${TABLES:-mpi side_by_side}; do
  for set in "example example 4 604" "100000-cases generated 1 13"; do
    read -r name dir k1 k2 <<< "$set"
    base=""
    if [[ "$mode" == mpi ]]; then
      echo "# $name, one search, $threads thread(s) per process: P, trials per second (median of $repeats), ratio to P = 1, ratio / P"
    else
      echo "# $name, P one-process searches side by side, $threads thread(s) each: P, trials per second (median of $repeats), ratio to P = 1, ratio / P"
    fi
    for p in "${counts[@]}"; do
      n1=$((k1 * p))
      n2=$((k2 * p))
      t1=$(median_seconds "$work/$dir" "$p" "$n1")
      t2=$(median_seconds "$work/$dir" "$p" "$n2")
      rate=$(echo "($n2 - $n1) / ($t2 - $t1)" | bc -l)
      [[ -n "$base" ]] || base=$rate
      printf '%3d %9.3f %6.2f %5.2f\n' "$p" "$rate" "$(echo "$rate / $base" | bc -l)" \
        "$(echo "$rate / $base / $p" | bc -l)"
    done
  done
done
