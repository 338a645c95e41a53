#!/usr/bin/env bash
# Times stepgen_serial against stepgen_omp, runs interleaved so that both see the same
# machine, and prints the median wall time (elapsed seconds) of each, the speed-up, and what
# printing costs (stepgen_serial writing to /dev/null against --no-print).
#
#   scripts/stepgen_bench.sh [-b BIN_DIR] [-n RUNS] [-t THREADS] [BOUND ...]
#
# Defaults: BIN_DIR build/release/bin, 5 runs, OMP_NUM_THREADS unset (the runtime's default),
# bounds 10000000 30000000 100000000.
set -euo pipefail

prog=$(basename "$0")
usage() {
  cat <<USAGE
usage: $prog [-b BIN_DIR] [-n RUNS] [-t THREADS] [BOUND ...]
Times stepgen_serial against stepgen_omp (both --no-print) at each BOUND in
interleaved runs, and stepgen_serial writing its primes to /dev/null; prints
the medians, the speed-up and what printing costs.

Options:
  -b BIN_DIR  where stepgen_serial and stepgen_omp are (default:
              build/release/bin)
  -n RUNS     timed runs per program and bound (default: 5)
  -t THREADS  OMP_NUM_THREADS for stepgen_omp (default: the runtime's default)
  BOUND ...   bounds to time (default: 10000000 30000000 100000000)
  -h, --help  print this help and exit

Figures: wall s = elapsed seconds, the median of the runs; speedup = serial
wall s / omp wall s; print_cost = what writing the primes to /dev/null adds to
serial wall s, in %.

Example:
  scripts/stepgen_bench.sh -n 3 -t 2 100000000
USAGE
}
fail() { echo "$prog: $*" >&2; echo "Try '$prog --help'." >&2; exit 2; }

bin=build/release/bin runs=5 threads=""
[[ ${1-} == --help ]] && { usage; exit 0; }
while getopts "b:n:t:h" opt; do
  case $opt in
    b) bin=$OPTARG ;;
    n) runs=$OPTARG ;;
    t) threads=$OPTARG ;;
    h) usage; exit 0 ;;
    *) fail "unknown option" ;;
  esac
done
shift $((OPTIND - 1))
bounds=("$@")
((${#bounds[@]})) || bounds=(10000000 30000000 100000000)
[[ $runs =~ ^[1-9][0-9]*$ ]] || fail "-n takes a positive whole number, not '$runs'"
[[ -z $threads || $threads =~ ^[1-9][0-9]*$ ]] || fail "-t takes a positive whole number"
for p in stepgen_serial stepgen_omp; do
  [[ -x $bin/$p ]] || fail "$bin/$p not found (build with: cmake --workflow --preset test)"
done
for b in "${bounds[@]}"; do [[ $b =~ ^[0-9]+$ ]] || fail "bound '$b' is not a whole number"; done

omp_env=()
[[ -n $threads ]] && omp_env=(env "OMP_NUM_THREADS=$threads")

# Wall nanoseconds of one run of "$@", output discarded.
nanoseconds() {
  local t0
  t0=$(date +%s%N)
  "$@" >/dev/null
  echo $(($(date +%s%N) - t0))
}
median() { printf '%s\n' "$@" | sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

echo "medians of $runs interleaved runs; wall s = elapsed seconds"
printf '%-12s %13s %11s %9s %19s %10s\n' bound "serial wall s" "omp wall s" speedup \
  "serial_print wall s" print_cost
for b in "${bounds[@]}"; do
  s=() o=() p=()
  for ((i = 0; i < runs; i++)); do
    s+=("$(nanoseconds "$bin/stepgen_serial" "$b" --no-print)")
    o+=("$(nanoseconds "${omp_env[@]}" "$bin/stepgen_omp" "$b" --no-print)")
    p+=("$(nanoseconds "$bin/stepgen_serial" "$b")")
  done
  ms=$(median "${s[@]}") mo=$(median "${o[@]}") mp=$(median "${p[@]}")
  awk -v b="$b" -v s="$ms" -v o="$mo" -v p="$mp" 'BEGIN {
    printf "%-12s %13.3f %11.3f %8.2fx %19.3f %+9.1f%%\n", b, s / 1e9, o / 1e9, s / o, p / 1e9, (p / s - 1) * 100 }'
done
