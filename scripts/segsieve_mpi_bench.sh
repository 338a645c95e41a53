#!/usr/bin/env bash
# Times segsieve_mpi against the serial engine (segsieve -t 1), the count alone and, apart,
# the count with --sum (which walks every prime to sum it and costs about twice the count).
# Runs are interleaved so that all forms see the same machine. Each is timed by the program's
# own --time (from the moment every rank is up: launcher start-up excluded), as a whole run
# (wall time of the command, mpirun included) and by processor seconds (user + system of every
# process of the run, which a loaded machine disturbs far less than wall time). Aims:
#   - `mpirun -np 1 segsieve_mpi -t 1` within 3 % of `segsieve -t 1`;
#   - `mpirun -np 2 segsieve_mpi -t 1` at least 1.90 times as fast as `segsieve -t 1` by the
#     programs' own --time, at least 1.85 as whole runs (launcher included), at 1e11 on two
#     free cores;
#   - imbalance (largest busy time over the mean, from --stats) at most 1.03.
# Each aim is printed beside its figure with a verdict, met or missed, judged on the figure as
# printed. Every run's result must agree with segsieve's. The load average is printed before
# and after:
# on a shared machine the wall times are only as good as the idle cores.
set -euo pipefail

prog=$(basename "$0")
usage() {
  cat <<USAGE
usage: $prog [-b BIN_DIR] [-n RUNS] [--no-sum] [BOUND]
Times the count of the primes up to BOUND with segsieve -t 1 and with mpirun
-np 1 and -np 2 segsieve_mpi -t 1, without --sum and with it, and prints each
row with its exact command and the ratios against segsieve -t 1.

Options:
  -b BIN_DIR  where segsieve and segsieve_mpi are (default: build/release/bin)
  -n RUNS     timed runs of each form, interleaved (default: 3; the median is
              shown)
  --no-sum    time the count alone, not also --sum
  -h, --help  print this help and exit
  BOUND       count the primes up to BOUND (default: 1e11)

Figures: own wall s = the program's --time (elapsed from the moment every rank
is up); whole wall s = elapsed time of the whole command, mpirun included; cpu
s = processor seconds (user + system) of every process of the run; imbalance =
the largest rank's busy time over the mean. Ratios (x) are against segsieve
-t 1; each aim says met or missed.

Example:
  scripts/segsieve_mpi_bench.sh -n 5 1e10
USAGE
}
fail() { echo "$prog: $*" >&2; exit 1; }
usage_error() { echo "$prog: $*" >&2; echo "Try '$prog --help'." >&2; exit 2; }

bin=build/release/bin runs=3 modes=(count sum) bound=""
while (($# > 0)); do
  case $1 in
    -h | --help) usage; exit 0 ;;
    -b) (($# >= 2)) || usage_error "-b needs a folder"; bin=$2; shift 2 ;;
    -n) (($# >= 2)) || usage_error "-n needs a number"; runs=$2; shift 2 ;;
    --no-sum) modes=(count); shift ;;
    -*) usage_error "unknown option '$1'" ;;
    *) [[ -z $bound ]] || usage_error "one BOUND only"; bound=$1; shift ;;
  esac
done
bound=${bound:-1e11}
[[ $runs =~ ^[1-9][0-9]*$ ]] || usage_error "-n takes a positive whole number, not '$runs'"
for p in segsieve segsieve_mpi; do
  [[ -x $bin/$p ]] || fail "$bin/$p not found (build with: cmake --workflow --preset test)"
done
command -v mpirun >/dev/null || fail "mpirun not found (sudo apt-get install openmpi-bin)"

# Open MPI refuses to run as root unless told; --bind-to none leaves each rank free to use
# any core, as segsieve's threads are (on a shared machine a bound rank cannot leave a busy
# core).
export OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1
mpi="mpirun --bind-to none"

out=$(mktemp) err=$(mktemp) times=$(mktemp)
trap 'rm -f "$out" "$err" "$times"' EXIT

# The exact command of a form in a mode.
command_of() {
  local form=$1 mode=$2 sum=""
  [[ $mode == sum ]] && sum=" --sum"
  case $form in
    serial) echo "$bin/segsieve $bound -t 1$sum --time" ;;
    np1) echo "$mpi -np 1 $bin/segsieve_mpi $bound -t 1$sum --time --stats" ;;
    np2) echo "$mpi -np 2 $bin/segsieve_mpi $bound -t 1$sum --time --stats" ;;
  esac
}

# Runs a command line once; sets whole (wall seconds), cpu (processor seconds of every process
# of the run), own (its --time), imbalance (from --stats, "" without) and result.
run() {
  local TIMEFORMAT='%R %U %S'
  # shellcheck disable=SC2086  # the command line is split on purpose
  { time $1 >"$out" 2>"$err" || fail "failed: $1 ($(head -c 300 "$err"))"; } 2>"$times"
  whole=$(awk '{printf "%.3f", $1}' "$times")
  cpu=$(awk '{printf "%.3f", $2 + $3}' "$times")
  own=$(awk '/^[0-9.]+ s$/ {print $1}' "$err" | tail -1)
  imbalance=$(awk '/^imbalance:/ {print $2}' "$err")
  result=$(cat "$out")
}
median() { printf '%s\n' "$@" | sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.3f", a / b}'; }
# Figure $1 with aim $2 $3 (<= or >=, then the bound) and the verdict, met or missed, judged
# on the figure as printed: "1.012x (aim <= 1.03x, met)". "-" (no figure) has no verdict.
aimed() {
  [[ $1 == - ]] && { echo "- (aim $2 ${3}x, no figure)"; return; }
  echo "${1}x (aim $2 ${3}x, $(awk -v x="$1" -v op="$2" -v aim="$3" \
    'BEGIN {print ((op == "<=") ? x <= aim : x >= aim) ? "met" : "missed"}'))"
}

echo "segsieve_mpi against segsieve -t 1, primes up to $bound, $runs interleaved runs each"
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
declare -A own_t whole_t cpu_t imb expected
forms=(serial np1 np2)
for ((i = 0; i < runs; i++)); do
  for mode in "${modes[@]}"; do
    for form in "${forms[@]}"; do
      run "$(command_of "$form" "$mode")"
      if [[ -z ${expected[$mode]:-} ]]; then
        expected[$mode]=$result
      elif [[ $result != "${expected[$mode]}" ]]; then
        fail "'$(command_of "$form" "$mode")' printed '$result', segsieve printed '${expected[$mode]}'"
      fi
      key=$mode.$form
      own_t[$key]+="$own " whole_t[$key]+="$whole " cpu_t[$key]+="$cpu "
      imb[$key]+="${imbalance:-} "
    done
  done
done
echo "load after:  $(cut -d' ' -f1-3 /proc/loadavg)"

declare -A own_m whole_m cpu_m imb_m
for mode in "${modes[@]}"; do
  echo
  echo "${mode}: ${expected[$mode]} (every run agreed); medians of $runs runs"
  printf '%10s %12s %9s %9s  %s\n' "own wall s" "whole wall s" "cpu s" imbalance command
  for form in "${forms[@]}"; do
    key=$mode.$form
    # shellcheck disable=SC2086
    own_m[$key]=$(median ${own_t[$key]})
    # shellcheck disable=SC2086
    whole_m[$key]=$(median ${whole_t[$key]})
    # shellcheck disable=SC2086
    cpu_m[$key]=$(median ${cpu_t[$key]})
    imb_m[$key]="-"
    # shellcheck disable=SC2086
    [[ -n ${imb[$key]// /} ]] && imb_m[$key]=$(median ${imb[$key]})
    printf '%10s %12s %9s %9s  %s\n' "${own_m[$key]}" "${whole_m[$key]}" "${cpu_m[$key]}" \
      "${imb_m[$key]}" "$(command_of "$form" "$mode")"
  done
  s=$mode.serial n1=$mode.np1 n2=$mode.np2
  echo "  -np 1 time over segsieve -t 1:  own wall" \
    "$(aimed "$(ratio "${own_m[$n1]}" "${own_m[$s]}")" "<=" 1.03)," \
    "cpu $(ratio "${cpu_m[$n1]}" "${cpu_m[$s]}")x (mpirun's own processes included)"
  echo "  -np 2 speed-up over segsieve -t 1: own wall" \
    "$(aimed "$(ratio "${own_m[$s]}" "${own_m[$n2]}")" ">=" 1.90)," \
    "whole wall $(aimed "$(ratio "${whole_m[$s]}" "${whole_m[$n2]}")" ">=" 1.85)"
  echo "  -np 2 processor time over segsieve -t 1: cpu $(ratio "${cpu_m[$n2]}" "${cpu_m[$s]}")x" \
    "(1.000x: distributing adds no work)"
  echo "  -np 2 imbalance: $(aimed "${imb_m[$n2]}" "<=" 1.03)"
done
if [[ " ${modes[*]} " == *" sum "* ]]; then
  echo
  echo "--sum over the count alone, segsieve -t 1: own wall" \
    "$(ratio "${own_m[sum.serial]}" "${own_m[count.serial]}")x"
fi
