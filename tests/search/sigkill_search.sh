#!/usr/bin/env bash
# Kills a search with SIGKILL at random moments and starts it again, over and
# over, then lets it finish; after every kill it checks what a start finds on
# disk, and every start must go on from the last whole save:
#   - the results a start reads and the search file are one pair (its
#     classification i has the score of trial i), or a save was cut between
#     its two renames and the previous results it kept make that pair;
#   - the search file's trial count never goes down;
#   - no start refuses its files or ends on its own with a fault: each run
#     ends by the kill, or (the last one) by its trial limit with status 0.
# The search saves whenever a trial ends in a new second (min_save_period 0)
# and writes checkpoints as often (min_checkpoint_period 0); a start that
# finds a checkpoint continues its trial (reconverge_type "chkpt"). Half the
# kills come at a random moment, the other half inside a save of the pair.
#
#   tests/search/sigkill_search.sh VANDREL PAIR_CHECK KILLS FORM [SEED]
#
# VANDREL is the program, PAIR_CHECK the checker built with the tests
# (vandrel_pair_check), KILLS the number of kills, FORM "text" or "binary"
# (the form of the results and checkpoint files) or "both" (one start in
# each form in turn), SEED that of the kill times (default 1). The data are the first 250 cases of the bundled example.
# Ends with status 0 and a summary line when every check held, else with
# status 1 and the check that failed.
set -euo pipefail

vandrel=${1:?usage: sigkill_search.sh VANDREL PAIR_CHECK KILLS FORM [SEED]}
check=${2:?}
kills=${3:?}
form=${4:?}
RANDOM=${5:-1}
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
absolute() { echo "$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"; }
vandrel=$(absolute "$vandrel")
check=$(absolute "$check")

work=$(mktemp -d "${TMPDIR:-/tmp}/vandrel-sigkill-XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
head -250 "$source_dir/examples/credit-g.db2" >k.db2
cp "$source_dir/examples/credit-g.hd2" k.hd2
cp "$source_dir/examples/credit-g.mod" k.mod
case "$form" in
  text | binary | both) ;;
  *) echo "sigkill_search.sh: FORM is text, binary or both" >&2; exit 2 ;;
esac
export OMP_NUM_THREADS=1  # one thread: the machine may be shared

fail() {
  echo "sigkill_search.sh: $*" >&2
  echo "files left:" >&2
  ls -l >&2
  exit 1
}

# The parameters of start $2: a long search, or a short one to end with.
write_params() {
  local compact=false
  if [ "$form" = binary ] || { [ "$form" = both ] && (($2 % 2 == 0)); }; then compact=true; fi
  cat >k.s-p <<EOF
max_n_tries = $1
fixed_j = 6
save_compact_p = $compact
interactive_p = false
screen_output_p = false
min_save_period = 0
min_report_period = 100000
n_save = 4
checkpoint_p = true
min_checkpoint_period = 0
EOF
  if [ -e k.chp ] || [ -e k.chb ]; then echo 'reconverge_type = "chkpt"' >>k.s-p; fi
}

# "trials T saved S pair P kept K kept_pair Q" from the checker.
field() { awk -v key="$1" '{for (i = 1; i < NF; i += 2) if ($i == key) print $(i + 1)}' <<<"$2"; }

most_trials=-1
in_window=0
in_save=0
for ((kill = 1; kill <= kills; kill++)); do
  write_params 1000000 "$kill"
  "$vandrel" -search k.db2 k.hd2 k.mod k.s-p </dev/null >run.out 2>run.err &
  pid=$!
  started=$SECONDS
  # A moment up to 2 s after the start: the start-up, a trial, a checkpoint
  # or a save. Every other kill then waits (up to 3 s more) for a save of
  # the pair to begin, seen by its previous results file appearing, and
  # lands inside it: a save is a few milliseconds in a second, which kills
  # at random moments alone would seldom hit.
  sleep "$(printf '%d.%03d' $((RANDOM % 2)) $((RANDOM % 1000)))"
  if ((kill % 2 == 0)); then
    until [ -e k.res.previous ] || [ -e k.reb.previous ] || ((SECONDS > started + 3)); do :; done
    sleep "0.0$((RANDOM % 10))"  # 0 to 9 ms on: the results rename, or the search file's
  fi
  if ! kill -0 "$pid" 2>/dev/null; then
    status=0
    wait "$pid" || status=$?
    fail "start $kill ended by itself with status $status: $(cat run.err)"
  fi
  kill -KILL "$pid"
  wait "$pid" 2>/dev/null || true
  if grep -q 'ERROR' run.err; then fail "start $kill: $(cat run.err)"; fi

  state=$("$check" k)
  trials=$(field trials "$state")
  pair=$(field pair "$state")
  kept=$(field kept "$state")
  kept_pair=$(field kept_pair "$state")
  if [ "$pair" != 1 ] && [ "$kept_pair" != 1 ]; then
    fail "after kill $kill no pair to go on from: $state"
  fi
  if [ "$trials" -lt "$most_trials" ]; then
    fail "after kill $kill the search file holds $trials trials, it held $most_trials"
  fi
  most_trials=$trials
  if [ "$kept" != 0 ]; then in_save=$((in_save + 1)); fi
  if [ "$pair" != 1 ]; then in_window=$((in_window + 1)); fi
done

# The last start runs to its trial limit: three trials after those on disk.
write_params 3 "$kill"
status=0
"$vandrel" -search k.db2 k.hd2 k.mod k.s-p </dev/null >run.out 2>run.err || status=$?
if [ "$status" != 0 ]; then fail "the last start ended with status $status: $(cat run.err)"; fi
state=$("$check" k)
if [ "$(field pair "$state")" != 1 ] || [ "$(field kept "$state")" != 0 ]; then
  fail "after the last start: $state"
fi
trials=$(field trials "$state")
if [ "$trials" -lt "$((most_trials + 3))" ]; then
  fail "the last start left $trials trials, after $most_trials"
fi
echo "$kills kills ($form): $in_save during a save of the pair, $in_window between its renames;" \
  "$trials trials at the end"
