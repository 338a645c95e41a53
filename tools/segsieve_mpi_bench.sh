#!/usr/bin/env bash
# Times segsieve_mpi against the serial engine (segsieve -t 1), runs interleaved so that all
# see the same machine, each by the program's own --time (launcher start-up excluded) and as
# a whole run (wall time of the command, mpirun included):
#   - speed-up of `-np 2 -t 1` over `segsieve -t 1` (aim: at least 1.85 on 2 free cores);
#   - `-np 1 -t 1` against `segsieve -t 1` (aim: within 5 %);
#   - imbalance (largest busy time over the mean, from --stats) with -np 2 and with
#     -np 4 --oversubscribe (aim: at most 1.05);
#   - the launcher's start-up: whole run minus own time of -np 1, and a whole run of a tiny
#     interval.
# Every run's count and sum must agree with segsieve's. The load average is printed before
# and after: on a shared machine the figures are only as good as the idle cores.
#
#   tools/segsieve_mpi_bench.sh [-b BIN_DIR] [-n RUNS] [BOUND]
#
# Defaults: BIN_DIR build/release/bin, 3 runs, BOUND 1e11.
set -euo pipefail

prog=$(basename "$0")
usage() {
  cat <<USAGE
usage: $prog [-b BIN_DIR] [-n RUNS] [BOUND]
  -b BIN_DIR  where segsieve and segsieve_mpi are   (default: build/release/bin)
  -n RUNS     timed runs of each form               (default: 3)
  BOUND       count the primes up to BOUND          (default: 1e11)
USAGE
}
fail() { echo "$prog: $*" >&2; echo "Try '$prog -h'." >&2; exit 2; }

bin=build/release/bin runs=3
while getopts "b:n:h" opt; do
  case $opt in
    b) bin=$OPTARG ;;
    n) runs=$OPTARG ;;
    h) usage; exit 0 ;;
    *) fail "unknown option" ;;
  esac
done
shift $((OPTIND - 1))
bound=${1:-1e11}
[[ $runs =~ ^[1-9][0-9]*$ ]] || fail "-n takes a positive whole number, not '$runs'"
for p in segsieve segsieve_mpi; do
  [[ -x $bin/$p ]] || fail "$bin/$p not found (build with: cmake --workflow --preset test)"
done
command -v mpirun >/dev/null || fail "mpirun not found (sudo apt-get install openmpi-bin)"

# Open MPI refuses to run as root unless told; --bind-to none leaves each rank free to use
# any core, as segsieve's threads are.
export OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1
mpi=(mpirun --bind-to none)

out=$(mktemp) err=$(mktemp) times=$(mktemp)
trap 'rm -f "$out" "$err" "$times"' EXIT
expected=""

# Runs "$@" once; sets whole (wall seconds), cpu (processor seconds of every process of the
# run, which a loaded machine does not inflate), own (its --time), imbalance (from --stats).
run() {
  local TIMEFORMAT='%R %U %S'
  { time "$@" >"$out" 2>"$err" || fail "failed: $* ($(head -c 300 "$err"))"; } 2>"$times"
  whole=$(awk '{printf "%.3f", $1}' "$times")
  cpu=$(awk '{printf "%.3f", $2 + $3}' "$times")
  own=$(awk '/^[0-9.]+ s$/ {print $1}' "$err" | tail -1)
  imbalance=$(awk '/^imbalance:/ {print $2}' "$err")
  local result
  result=$(cat "$out")
  if [[ -z $expected ]]; then
    expected=$result
  elif [[ $result != "$expected" ]]; then
    fail "'$*' printed '$result', segsieve printed '$expected'"
  fi
}
median() { printf '%s\n' "$@" | sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.3f", a / b}'; }

echo "segsieve_mpi against segsieve -t 1, primes up to $bound, $runs interleaved runs each"
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
declare -A own_t whole_t cpu_t imb
forms=(serial np1 np2 np4)
for ((i = 0; i < runs; i++)); do
  for form in "${forms[@]}"; do
    case $form in
      serial) run "$bin/segsieve" "$bound" -t 1 --sum --time ;;
      np1) run "${mpi[@]}" -np 1 "$bin/segsieve_mpi" "$bound" -t 1 --sum --time --stats ;;
      np2) run "${mpi[@]}" -np 2 "$bin/segsieve_mpi" "$bound" -t 1 --sum --time --stats ;;
      np4) run "${mpi[@]}" -np 4 --oversubscribe "$bin/segsieve_mpi" "$bound" -t 1 --sum \
             --time --stats ;;
    esac
    own_t[$form]+="$own " whole_t[$form]+="$whole " cpu_t[$form]+="$cpu "
    imb[$form]+="${imbalance:-} "
  done
done
tiny=()
for ((i = 0; i < runs; i++)); do
  t0=$(date +%s%N)
  "${mpi[@]}" -np 1 "$bin/segsieve_mpi" 1000 -t 1 >/dev/null
  tiny+=("$(awk -v a="$t0" -v b="$(date +%s%N)" 'BEGIN {printf "%.3f", (b - a) / 1e9}')")
done
echo "load after:  $(cut -d' ' -f1-3 /proc/loadavg)"
echo "result: $expected (every run agreed)"
echo

printf '%-34s %10s %10s %10s %10s\n' form "own s" "whole s" "cpu s" imbalance
declare -A own_m whole_m cpu_m
for form in "${forms[@]}"; do
  # shellcheck disable=SC2086
  own_m[$form]=$(median ${own_t[$form]})
  # shellcheck disable=SC2086
  whole_m[$form]=$(median ${whole_t[$form]})
  # shellcheck disable=SC2086
  cpu_m[$form]=$(median ${cpu_t[$form]})
  im="-"
  # shellcheck disable=SC2086
  [[ -n ${imb[$form]// /} ]] && im=$(median ${imb[$form]})
  case $form in
    serial) label="segsieve -t 1" ;;
    np1) label="mpirun -np 1 segsieve_mpi -t 1" ;;
    np2) label="mpirun -np 2 segsieve_mpi -t 1" ;;
    np4) label="mpirun -np 4 --oversubscribe -t 1" ;;
  esac
  printf '%-34s %10s %10s %10s %10s\n' "$label" "${own_m[$form]}" "${whole_m[$form]}" \
    "${cpu_m[$form]}" "$im"
done
echo
echo "speed-up -np 2 over segsieve -t 1:  own $(ratio "${own_m[serial]}" "${own_m[np2]}")" \
  " whole $(ratio "${whole_m[serial]}" "${whole_m[np2]}")   (aim >= 1.85)"
echo "-np 1 over segsieve -t 1 (time):     own $(ratio "${own_m[np1]}" "${own_m[serial]}")" \
  " whole $(ratio "${whole_m[np1]}" "${whole_m[serial]}")   (aim <= 1.05)"
echo "processor time, -np 2 over segsieve -t 1: $(ratio "${cpu_m[np2]}" "${cpu_m[serial]}")" \
  "  (1.00 = no work added by distributing; a loaded machine leaves this ratio alone)"
echo "launcher start-up: -np 1 whole - own $(awk -v a="${whole_m[np1]}" -v b="${own_m[np1]}" \
  'BEGIN {printf "%.3f", a - b}') s; a whole -np 1 run to 1000: $(median "${tiny[@]}") s"
