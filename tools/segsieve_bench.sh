#!/usr/bin/env bash
# Times segsieve against Debian's primesieve CLI (the peer, used as a black box) on the
# issue's workloads, each at -t1 and -t2, in interleaved rounds (one hyperfine run of each
# command per round, so both see the same machine when others use it), then prints the
# median wall times, ours / primesieve ratios with their targets, each program's 2-thread
# speed-up, and the peak memory (max RSS, /usr/bin/time) at 10^10 with 2 threads.
#
#   tools/segsieve_bench.sh [-b BIN_DIR] [-n ROUNDS] [-q]
#
# Defaults: BIN_DIR build/release/bin, 5 rounds. -q: a quick run (3 rounds, without the
# 10^19 workload). Needs hyperfine, primesieve, python3 and /usr/bin/time (GNU time).
set -euo pipefail

prog=$(basename "$0")
usage() {
  cat <<USAGE
usage: $prog [-b BIN_DIR] [-n ROUNDS] [-q]
  -b BIN_DIR  where segsieve is                      (default: build/release/bin)
  -n ROUNDS   interleaved rounds, one run each       (default: 5)
  -q          quick: 3 rounds, no [1e19, 1e19+1e9]
USAGE
}
fail() { echo "$prog: $*" >&2; echo "Try '$prog -h'." >&2; exit 2; }

bin=build/release/bin rounds=5 quick=0
while getopts "b:n:qh" opt; do
  case $opt in
    b) bin=$OPTARG ;;
    n) rounds=$OPTARG ;;
    q) quick=1; rounds=3 ;;
    h) usage; exit 0 ;;
    *) fail "unknown option" ;;
  esac
done
shift $((OPTIND - 1))
[[ $# -eq 0 ]] || fail "unexpected argument: $1"
[[ $rounds =~ ^[1-9][0-9]*$ ]] || fail "ROUNDS must be a positive whole number: $rounds"
ours=$bin/segsieve
[[ -x $ours ]] || fail "no segsieve in $bin (build it: cmake --build build/release --target segsieve_cli)"
for tool in hyperfine primesieve python3; do
  command -v "$tool" >/dev/null || fail "$tool not found (apt-get install $tool)"
done
[[ -x /usr/bin/time ]] || fail "/usr/bin/time not found (apt-get install time)"

# name | our arguments | primesieve's arguments | target ratio
cases=(
  "count 1e10 -t1|1e10 -t1|1e10 -t1 -q|1.5"
  "count 1e10 -t2|1e10 -t2|1e10 -t2 -q|1.5"
  "print 1e9 -t1|1e9 -p -t1|1e9 -p -t1|1.5"
  "print 1e9 -t2|1e9 -p -t2|1e9 -p -t2|1.5"
)
if [[ $quick -eq 0 ]]; then
  cases+=(
    "[1e19, 1e19+1e9] -t1|1e19 10000000001000000000 -t1|1e19 -d 1e9 -t1 -q|2"
    "[1e19, 1e19+1e9] -t2|1e19 10000000001000000000 -t2|1e19 -d 1e9 -t2 -q|2"
  )
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

echo "segsieve: $("$ours" --version)   peer: $(primesieve --version | head -n 1)"
echo "$rounds interleaved rounds; load average now: $(cut -d' ' -f1-3 /proc/loadavg)"
for ((r = 1; r <= rounds; r++)); do
  echo "round $r/$rounds" >&2
  k=0
  for c in "${cases[@]}"; do
    IFS='|' read -r name mine theirs target <<<"$c"
    hyperfine -N --runs 1 --style none --export-json "$work/c${k}_r$r.json" \
      -n ours "$ours $mine" -n primesieve "primesieve $theirs" >"$work/hyperfine.log" 2>&1 ||
      { cat "$work/hyperfine.log" >&2; echo "$prog: '$name' failed in round $r" >&2; exit 1; }
    k=$((k + 1))
  done
  for who in ours primesieve; do
    if [[ $who == ours ]]; then cmd=("$ours" 1e10 -t2); else cmd=(primesieve 1e10 -t2 -q); fi
    /usr/bin/time -f %M -o "$work/rss_${who}_r$r" "${cmd[@]}" >/dev/null ||
      { echo "$prog: ${cmd[*]} failed in round $r" >&2; exit 1; }
  done
done

python3 - "$work" "$rounds" "${cases[@]}" <<'PY'
import json, statistics, sys
work, rounds, cases = sys.argv[1], int(sys.argv[2]), [c.split("|") for c in sys.argv[3:]]
med = {}
print(f"\n{'workload':24} {'segsieve':>10} {'primesieve':>11} {'ratio':>7} {'target':>7}")
for k, (name, _, _, target) in enumerate(cases):
    times = {"ours": [], "primesieve": []}
    for r in range(1, rounds + 1):
        for res in json.load(open(f"{work}/c{k}_r{r}.json"))["results"]:
            times[res["command"]].append(res["mean"])
    o, p = statistics.median(times["ours"]), statistics.median(times["primesieve"])
    med[name] = (o, p)
    ok = "ok" if o / p <= float(target) else "MISSED"
    print(f"{name:24} {o:9.3f}s {p:10.3f}s {o / p:6.2f}x {'<= ' + target + 'x':>7} {ok}")
for base in ("count 1e10", "[1e19, 1e19+1e9]"):
    if f"{base} -t1" in med:
        (o1, p1), (o2, p2) = med[f"{base} -t1"], med[f"{base} -t2"]
        print(f"2-thread speed-up, {base}: segsieve {o1 / o2:.2f}x, primesieve {p1 / p2:.2f}x"
              + ("  (target >= 1.85x)" if base == "count 1e10" else ""))
rss = {w: statistics.median(int(open(f"{work}/rss_{w}_r{r}").read().split()[-1])
                            for r in range(1, rounds + 1)) for w in ("ours", "primesieve")}
ratio = rss["ours"] / rss["primesieve"]
print(f"max RSS at 1e10 -t2: segsieve {rss['ours'] / 1024:.1f} MiB, primesieve "
      f"{rss['primesieve'] / 1024:.1f} MiB, ratio {ratio:.2f}x (target <= 2x) "
      + ("ok" if ratio <= 2 else "MISSED"))
PY
