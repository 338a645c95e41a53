#!/usr/bin/env bash
# Runs segsieve_bench.sh on the stand-ins in SCRATCH, whose Debian peer sleeps (writing the pid
# of its sleep to SCRATCH/path/sleeper), sends the script SIGNAL once the peer runs, and
# prints "status N" with the script's exit status; exits non-zero when the peer's sleep is
# still there 10 s after the script ended (it is then killed), or never started.
#   segsieve_bench_signal.sh SCRIPT SCRATCH SIGNAL
set -u
script=$1 scratch=$2 signal=$3
rm -f "$scratch/path/sleeper"
set -m  # the script's own job: SIGINT is not ignored in it, as in a background job
PATH="$scratch/path:$PATH" TMPDIR="$scratch/tmp" \
  bash "$script" -q -b "$scratch/ours" -P "$scratch/new/primesieve" -r nth \
  >"$scratch/signal_out" 2>"$scratch/signal_err" &
bench=$!
for _ in $(seq 100); do
  [[ -s $scratch/path/sleeper ]] && break
  sleep 0.1
done
if [[ ! -s $scratch/path/sleeper ]]; then
  kill -KILL -- "-$bench" 2>/dev/null
  echo "the peer never started"
  exit 3
fi
kill "-$signal" "$bench"
wait "$bench"
status=$?
sleeper=$(<"$scratch/path/sleeper")
for _ in $(seq 100); do
  kill -0 "$sleeper" 2>/dev/null || break
  sleep 0.1
done
if kill -0 "$sleeper" 2>/dev/null; then
  kill -KILL "$sleeper"
  echo "status $status; the peer's sleep ($sleeper) was left behind"
  exit 4
fi
echo "status $status"
cat "$scratch/signal_err"
