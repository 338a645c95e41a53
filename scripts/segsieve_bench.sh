#!/usr/bin/env bash
# Times segsieve against Debian's primesieve CLI (the peer, used as a black box): counts over a
# table of intervals, each at 1 and 2 threads, in interleaved rounds (each round runs every
# command once, ours and the peer's back to back, so both see the same machine when others use
# it). Every run goes through GNU time, which gives its wall seconds, its processor seconds
# (user + system, all threads) and its peak memory (max RSS). Prints, per row, the exact
# command lines, the medians over the rounds and our / primesieve ratios, the wall ratio's
# target with its verdict (met or missed); then each program's 2-thread speed-up; then
# segsieve's count with --sum (the checksum costs a pass over every segment) against its plain
# count; then the time to the first line of -p. Twins (-c2) to 1e10 are timed against
# primesieve -c2 like the counts.
# Every count is checked against primesieve's.
set -euo pipefail

prog=$(basename "$0")
usage() {
  cat <<USAGE
usage: $prog [-b BIN_DIR] [-n ROUNDS] [-q]
Times segsieve against primesieve, count only, at 1 and 2 threads, over:
  pi(1e10), pi(3e10), [1e12, 1e12+1e10], [1e19, 1e19+1e10], [2^64-1e9, 2^64-1]
then twins (-c2) to 1e10 at 1 and 2 threads against primesieve -c2, segsieve --sum
against its plain count, and -p's time to the first prime.
  -b BIN_DIR  where segsieve is                      (default: build/release/bin)
  -n ROUNDS   interleaved rounds, one run each       (default: 3)
  -q          quick: 1 round, without [1e19, 1e19+1e10]
  -h, --help  this help
Figures: wall s = elapsed seconds; cpu s = processor seconds (user + system, every thread);
RSS MiB = peak resident memory in MiB. Medians over the rounds. Each count row's wall ratio
has a target (segsieve no slower than primesieve; for twins, at most 1.10x), marked met or
missed. Takes about 2
minutes a round on an idle 2-core machine. Needs primesieve, python3 and GNU time
(/usr/bin/time).
USAGE
}
fail() { echo "$prog: $*" >&2; echo "Try '$prog --help'." >&2; exit 2; }

bin=build/release/bin rounds=3 quick=0
[[ ${1-} == --help ]] && { usage; exit 0; }
while getopts ":b:n:qh" opt; do
  case $opt in
    b) bin=$OPTARG ;;
    n) rounds=$OPTARG ;;
    q) quick=1; rounds=1 ;;
    h) usage; exit 0 ;;
    :) fail "-$OPTARG needs a value" ;;
    *) fail "unknown option: -$OPTARG" ;;
  esac
done
shift $((OPTIND - 1))
[[ $# -eq 0 ]] || fail "unexpected argument: $1"
[[ $rounds =~ ^[1-9][0-9]*$ ]] || fail "ROUNDS must be a positive whole number: $rounds"
ours=$bin/segsieve
[[ -x $ours ]] || fail "no segsieve in $bin (build it: cmake --build --preset release --target segsieve_cli)"
for tool in primesieve python3; do
  command -v "$tool" >/dev/null || fail "$tool not found (apt-get install $tool)"
done
[[ -x /usr/bin/time ]] || fail "/usr/bin/time not found (apt-get install time)"

max=18446744073709551615
near=18446744072709551615  # 2^64 - 1 - 1e9
# label | interval arguments, the same for both programs
intervals=(
  "pi(1e10)|1e10"
  "pi(3e10)|3e10"
  "[1e12, 1e12+1e10]|1000000000000 1010000000000"
)
[[ $quick -eq 1 ]] || intervals+=("[1e19, 1e19+1e10]|10000000000000000000 10000000010000000000")
intervals+=("[2^64-1e9, 2^64-1]|$near $max")

# Rows: label | our command | peer command ("" for none) | kind (count, twins, sum)
rows=()
for iv in "${intervals[@]}"; do
  IFS='|' read -r label args <<<"$iv"
  for t in 1 2; do
    rows+=("$label -t$t|$ours $args -t $t|primesieve $args -t $t -q|count")
  done
done
for t in 1 2; do
  rows+=("twins to 1e10 -t$t|$ours 1e10 -c2 -t $t|primesieve 1e10 -c2 -t $t -q|twins")
done
rows+=("pi(1e10) --sum -t2|$ours 1e10 -t 2 --sum|$ours 1e10 -t 2|sum")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Runs a command line under GNU time; its standard output goes to $2, the figures to $3.
timed() {
  local cmd=$1 out=$2 fig=$3
  # shellcheck disable=SC2086  # the command line splits into words on purpose
  /usr/bin/time -f '%e %U %S %M' -o "$fig" $cmd >"$out" ||
    { echo "$prog: failed: $cmd" >&2; exit 1; }
}

echo "segsieve: $("$ours" --version)   peer: $(primesieve --version | head -n 1)"
echo "$rounds interleaved round(s); load average at the start: $(cut -d' ' -f1-3 /proc/loadavg)"
for ((r = 1; r <= rounds; r++)); do
  echo "round $r/$rounds" >&2
  for k in "${!rows[@]}"; do
    IFS='|' read -r _ mine theirs _ <<<"${rows[$k]}"
    timed "$mine" "$work/out_${k}_ours_$r" "$work/fig_${k}_ours_$r"
    timed "$theirs" "$work/out_${k}_peer_$r" "$work/fig_${k}_peer_$r"
  done
  # Time to the first line of -p from 0 to 1e15, at 1 and 2 threads (the pipe closes after it).
  for t in 1 2; do
    /usr/bin/time -f '%e' -o "$work/first_t${t}_$r" bash -c "'$ours' 1e15 -p -t $t | head -n 1 >/dev/null"
  done
done
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"

python3 - "$work" "$rounds" "${rows[@]}" <<'PY'
import statistics, sys
work, rounds, rows = sys.argv[1], int(sys.argv[2]), [r.split("|") for r in sys.argv[3:]]

def runs(k, who):
    figs, outs = [], []
    for r in range(1, rounds + 1):
        e, u, s, m = open(f"{work}/fig_{k}_{who}_{r}").read().split()[-4:]
        figs.append((float(e), float(u) + float(s), int(m) / 1024))
        outs.append(open(f"{work}/out_{k}_{who}_{r}").read().split())
    return [statistics.median(f[i] for f in figs) for i in range(3)], outs

def verdict(ok):  # beside a target, judged on the figure as printed
    return "met" if ok else "missed"

med, bad = {}, []
print("\nmedians: wall and cpu in seconds (cpu = user + system over all threads), RSS in MiB")
print(f"{'row':26} {'who':10} {'wall s':>8} {'cpu s':>8} {'RSS MiB':>8}   command")
for k, (label, mine, theirs, kind) in enumerate(rows):
    o, oo = runs(k, "ours")
    p, po = runs(k, "peer")
    med[label] = (o, p)
    if any(a[0] != b[0] for a, b in zip(oo, po)):
        bad.append(label)
    peer = "plain" if kind == "sum" else "primesieve"
    print(f"{label:26} {'segsieve':10} {o[0]:8.3f} {o[1]:8.3f} {o[2]:8.1f}   {mine}")
    print(f"{'':26} {peer:10} {p[0]:8.3f} {p[1]:8.3f} {p[2]:8.1f}   {theirs}")
    if kind != "sum":
        aim = 1.00 if kind == "count" else 1.10
        met = verdict(round(o[0] / p[0], 2) <= aim)
        what = f"segsieve / primesieve; target: wall <= {aim:.2f}x, {met}"
    else:
        what = "--sum / plain count: what the checksum costs"
    print(f"{'':26} {'ratio':10} {o[0] / p[0]:7.2f}x {o[1] / p[1]:7.2f}x {o[2] / p[2]:7.2f}x   "
          f"({what})")

print("\n2-thread speed-up (wall s -t1 / wall s -t2) and cpu growth (cpu s -t2 / cpu s -t1);")
print("targets at pi(1e10) and pi(3e10): segsieve's speed-up >= 1.90x, its cpu growth <= 1.05x:")
for label, *_ in rows:
    if label.endswith("-t1"):
        base = label[:-4]
        (o1, p1), (o2, p2) = med[label], med[f"{base} -t2"]
        speedup, growth = round(o1[0] / o2[0], 2), round(o2[1] / o1[1], 2)
        aims = ""
        if base in ("pi(1e10)", "pi(3e10)"):
            aims = f" (speed-up {verdict(speedup >= 1.90)}, cpu {verdict(growth <= 1.05)})"
        print(f"  {base:24} segsieve {speedup:5.2f}x wall speed-up, cpu {growth:5.2f}x{aims};"
              f"  primesieve {p1[0] / p2[0]:5.2f}x wall speed-up, cpu {p2[1] / p1[1]:5.2f}x")

for t in (1, 2):
    first = statistics.median(float(open(f"{work}/first_t{t}_{r}").read().split()[-1])
                              for r in range(1, rounds + 1))
    print(f"-p 1e15 -t {t} | head -n 1: {first:.3f} wall s to the first prime (whole process)")
if bad:
    print("COUNTS DIFFER from the reference in: " + ", ".join(bad))
    sys.exit(1)
print("every count equal to primesieve's (and --sum's count to the plain count)")
PY
