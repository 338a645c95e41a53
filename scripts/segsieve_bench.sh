#!/usr/bin/env bash
# Times segsieve against two primesieve CLIs used as black boxes: Debian's (/usr/bin/primesieve,
# or the first on PATH) and, when present, a primesieve 12.16 binary (-P). The 12.16 binary may
# fall back to a 256 KiB sieve where it cannot read the cache size, so it is timed at its default,
# at -s 512 and at -s 1024, and its best setting (lowest median wall time) stands for it.
# Every command runs in interleaved rounds: each round runs every command once, in turn (the
# order rotated by one from round to round), so all see the same machine when others use it.
# Every run goes through GNU time: wall seconds, processor seconds (user + system, all threads)
# and peak memory (max RSS). Each row, labelled with the exact segsieve command, prints the
# medians, the wall ratio to the faster peer and its target, met or missed. The blocks:
#   count     pi over five intervals, -t 1 and -t 2            target <= 0.95x
#   tuplets   -c2, -c3, -c6 to 1e10, -t 1 and -t 2              target <= 0.90x
#   print     1e9 -p (<= 0.95x) and -p2 (<= 1.00x) into files in the temporary folder
#   nth       the 10^9th prime (-n), -t 1 and -t 2             target <= 0.95x
#   memory    max RSS of 1e10 and 1e9 -p: <= 2x the smaller peer's; near 2^64: <= 1x
#   scaling   segsieve 1e10's 2-thread speed-up against two -t 1 processes started together
#             (2 x one alone's wall / the pair's wall): within 5 % of that bound
#   portable  the count rows with PARPRIMES_ISA=portable against segsieve's default path
# Every answer (count, nth prime, digest of a printed file) is checked against the peers'.
set -euo pipefail

prog=$(basename "$0")
root=$(cd "$(dirname "$0")/.." && pwd)
peer_rel=shared/peers/primesieve-12.16/primesieve

# The 12.16 peer by default: beside this tree, or beside the main repository when this tree is
# one of its git worktrees.
default_peer() {
  local common
  if [[ -x $root/../$peer_rel ]]; then
    echo "$root/../$peer_rel"
    return
  fi
  common=$(git -C "$root" rev-parse --path-format=absolute --git-common-dir 2>/dev/null) || true
  if [[ -n $common && -x $common/../../$peer_rel ]]; then
    echo "$(cd "$common/../.." && pwd)/$peer_rel"
    return
  fi
  echo "$root/../$peer_rel"
}

all_blocks=count,tuplets,print,nth,memory,scaling,portable
usage() {
  cat <<USAGE
usage: $prog [-b BIN_DIR] [-P PEER] [-n ROUNDS] [-q] [-r BLOCKS]
Times segsieve against Debian's primesieve and primesieve 12.16 in interleaved
rounds under GNU time. Each row prints the medians and segsieve's wall ratio to
the faster peer, with its target, met or missed. Every answer is checked
against the peers'; a difference ends with status 1.

Options:
  -b BIN_DIR  where segsieve is (default: build/release/bin)
  -P PEER     the primesieve 12.16 binary, timed at its default, at -s 512 and
              at -s 1024, its best taken (default: the one in ../shared/peers
              beside this repository; skipped with a note when absent)
  -n ROUNDS   interleaved rounds, one run of each command each (default: 3)
  -q          quick: 1 round, without 3e10 and 1e19 1e19+1e10
  -r BLOCKS   the blocks to run, separated by commas (default: all)
  -h, --help  print this help and exit

Blocks (a block also runs the rows it draws on: memory, scaling and portable
use count rows):
  count     1e10, 3e10, 1e12 1e12+1e10, 1e19 1e19+1e10, 2^64-1e9 2^64-1,
            at -t 1 and -t 2; target <= 0.95x
  tuplets   1e10 -c2, -c3, -c6 at -t 1 and -t 2; target <= 0.90x
  print     1e9 -p (target <= 0.95x) and 1e9 -p2 (<= 1.00x) at -t 1 and
            -t 2, written to files in a temporary folder
  nth       1e9 -n, the 10^9th prime, at -t 1 and -t 2; target <= 0.95x
  memory    max RSS of 1e10 and 1e9 -p: <= 2x the smaller peer's; of
            2^64-1e9 2^64-1: <= the smaller peer's
  scaling   speed-up of segsieve 1e10 from -t 1 to -t 2 against the bound
            that two segsieve 1e10 -t 1 started together give; target:
            within 5 % of it
  portable  the count rows with PARPRIMES_ISA=portable, against segsieve's
            default path (no target)

Figures: wall s = elapsed seconds; cpu s = processor seconds (user + system,
every thread); RSS MiB = peak resident memory; medians over the rounds. A round
takes about 6 minutes on an idle 2-core machine. Needs primesieve, python3,
md5sum and GNU time (/usr/bin/time).

Exit status: 0 when every answer agrees, 1 on a difference or a failed run, 2
for bad usage, 129, 130 or 143 when stopped by SIGHUP, SIGINT or SIGTERM (the
running command is stopped too, and the temporary folder removed).

Examples:
  scripts/segsieve_bench.sh -q              one quick round of every block
  scripts/segsieve_bench.sh -n 5 -r count   five rounds of the count rows
USAGE
}
fail() { echo "$prog: $*" >&2; echo "Try '$prog --help'." >&2; exit 2; }

bin=build/release/bin rounds=3 quick=0 peer="" blocks=$all_blocks
[[ ${1-} == --help ]] && { usage; exit 0; }
while getopts ":b:n:P:qr:h" opt; do
  case $opt in
    b) bin=$OPTARG ;;
    n) rounds=$OPTARG ;;
    P) peer=$OPTARG ;;
    q) quick=1 ;;
    r) blocks=$OPTARG ;;
    h) usage; exit 0 ;;
    :) fail "-$OPTARG needs a value" ;;
    *) fail "unknown option: -$OPTARG" ;;
  esac
done
shift $((OPTIND - 1))
[[ $# -eq 0 ]] || fail "unexpected argument: $1"
[[ $rounds =~ ^[1-9][0-9]*$ ]] || fail "ROUNDS must be a positive whole number: $rounds"
((quick)) && rounds=1
declare -A want=()
IFS=, read -ra picked <<<"$blocks"
((${#picked[@]})) || fail "-r needs at least one block ($all_blocks)"
for b in "${picked[@]}"; do
  [[ ,$all_blocks, == *,$b,* ]] || fail "unknown block: '$b' (blocks: $all_blocks)"
  want[$b]=1
done
ours=$bin/segsieve
[[ -x $ours ]] || fail "no segsieve in $bin (build it: cmake --build build/release --target segsieve_cli)"
for tool in primesieve python3 md5sum; do
  command -v "$tool" >/dev/null || fail "$tool not found"
done
[[ -x /usr/bin/time ]] || fail "/usr/bin/time not found (apt-get install time)"
old=$(command -v primesieve)
peer_note=""
if [[ -z $peer ]]; then
  peer=$(default_peer)
  [[ -x $peer ]] || { peer_note="primesieve 12.16 not found at $peer: timed against $old alone"; peer=""; }
else
  [[ -x $peer ]] || fail "no executable primesieve 12.16 at $peer"
fi

# The rows. Each has an id, its block, its segsieve arguments (the label, as the command is run)
# and the peers' (the same numbers; 2^64 spelt out in digits, which the 12.16 CLI needs).
max=18446744073709551615
near=18446744072709551615  # 2^64 - 1 - 1e9
# name | segsieve's interval | the peers'
intervals=("1e10|1e10|1e10")
((quick)) || intervals+=("3e10|3e10|3e10")
intervals+=("1e12|1e12 1e12+1e10|1000000000000 1010000000000")
((quick)) || intervals+=("1e19|1e19 1e19+1e10|10000000000000000000 10000000010000000000")
intervals+=("near|2^64-1e9 2^64-1|$near $max")

rows=()       # id | block | segsieve arguments | peer arguments ("" for none)
add() { rows+=("$1|$2|$3|$4"); }
for iv in "${intervals[@]}"; do
  IFS='|' read -r name a p <<<"$iv"
  for t in 1 2; do add "c_${name}_t$t" count "$a -t $t" "$p -t $t"; done
done
for k in 2 3 6; do
  for t in 1 2; do add "k_c${k}_t$t" tuplets "1e10 -c$k -t $t" "1e10 -c$k -t $t"; done
done
for k in "" 2; do
  for t in 1 2; do add "p_p${k}_t$t" print "1e9 -p$k -t $t" "1e9 -p$k -t $t"; done
done
for t in 1 2; do add "n_t$t" nth "1e9 -n -t $t" "1e9 -n -t $t"; done
add pair scaling "1e10 -t 1" ""
for iv in "${intervals[@]}"; do
  IFS='|' read -r name a _ <<<"$iv"
  for t in 1 2; do add "i_${name}_t$t" portable "$a -t $t" ""; done
done

# The rows to run: those of the blocks asked for, and the rows these draw on.
declare -A need=()
for row in "${rows[@]}"; do
  IFS='|' read -r id block _ <<<"$row"
  [[ -n ${want[$block]-} ]] && need[$id]=1
  if [[ -n ${want[portable]-} && $block == count ]]; then need[$id]=1; fi
done
if [[ -n ${want[memory]-} ]]; then
  for id in c_1e10_t1 c_1e10_t2 c_near_t1 c_near_t2 p_p_t1 p_p_t2; do need[$id]=1; done
fi
if [[ -n ${want[scaling]-} ]]; then
  for id in c_1e10_t1 c_1e10_t2 pair; do need[$id]=1; done
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/segsieve_bench.XXXXXX")
child=""
# Ends the process group of a job of this shell: SIGTERM, then SIGKILL for what is still there
# 2 s after its leader ended (a program that ignores SIGTERM).
stop_group() {
  local leader=$1 tries=0
  kill -TERM -- "-$leader" 2>/dev/null || return 0
  wait "$leader" 2>/dev/null || true
  while kill -0 -- "-$leader" 2>/dev/null && ((tries++ < 20)); do sleep 0.1; done
  kill -KILL -- "-$leader" 2>/dev/null || true
}
# SIGHUP, Ctrl-C or SIGTERM: the running command's process group goes, then the temporary
# folder, and the script ends with 128 + the signal. A command started a moment before the
# signal may not be in $child yet: every job of this shell still running is stopped too.
on_signal() {
  local name=$1 number=$2 job
  trap - HUP INT TERM
  for job in $child $(jobs -p); do stop_group "$job"; done
  rm -rf "$work"
  echo "$prog: stopped by SIG$name; the temporary folder is removed" >&2
  exit $((128 + number))
}
trap 'rm -rf "$work"' EXIT
trap 'on_signal HUP 1' HUP
trap 'on_signal INT 2' INT
trap 'on_signal TERM 15' TERM

# The commands of the rows to run, written for the report: id | who | command line as shown.
# who: ours, old (Debian's peer), new, new_s512, new_s1024 (the 12.16 peer), pair, portable.
: >"$work/commands"
selected=()
for row in "${rows[@]}"; do
  IFS='|' read -r id block a p <<<"$row"
  [[ -n ${need[$id]-} ]] || continue
  selected+=("$row")
  case $block in
    scaling) echo "$id|pair|segsieve $a & segsieve $a" >>"$work/commands" ;;
    portable) echo "$id|portable|PARPRIMES_ISA=portable segsieve $a" >>"$work/commands" ;;
    *)
      {
        echo "$id|ours|segsieve $a"
        echo "$id|old|primesieve $p -q"
        if [[ -n $peer ]]; then
          echo "$id|new|primesieve-12.16 $p -q"
          echo "$id|new_s512|primesieve-12.16 $p -q -s 512"
          echo "$id|new_s1024|primesieve-12.16 $p -q -s 1024"
        fi
      } >>"$work/commands"
      ;;
  esac
done

# Runs "$@" under GNU time in a process group of its own (so that a signal can end it whole),
# its standard output into $out, its standard error into $err, its figures into $fig.
timed() {
  local status=0
  set -m
  /usr/bin/time -f '%e %U %S %M' -o "$fig" "$@" >"$out" 2>"$err" &
  child=$!
  set +m
  wait "$child" || status=$?
  child=""
  if ((status != 0)); then
    echo "$prog: failed (status $status): $*" >&2
    cat "$err" >&2
    exit 1
  fi
}

# Runs one command of a row; a printed output is replaced by its digest and line count.
run() {
  local id=$1 who=$2 a=$3 p=$4 r=$5 out fig err
  out=$work/out_${id}_${who}_$r fig=$work/fig_${id}_${who}_$r err=$work/err
  # shellcheck disable=SC2086  # the arguments split into words on purpose
  case $who in
    ours) timed "$ours" $a ;;
    old) timed "$old" $p -q ;;
    new) timed "$peer" $p -q ;;
    new_s512) timed "$peer" $p -q -s 512 ;;
    new_s1024) timed "$peer" $p -q -s 1024 ;;
    portable) timed env PARPRIMES_ISA=portable "$ours" $a ;;
    pair)
      # shellcheck disable=SC2016  # expanded by the inner shell
      timed bash -c '"$1" 1e10 -t 1 >"$2.a" & pid=$!
                     "$1" 1e10 -t 1 >"$2.b"; s=$?; wait $pid || exit; exit $s' pair "$ours" "$out"
      cat "$out.a" "$out.b" >"$out"
      rm -f "$out.a" "$out.b"
      ;;
  esac
  if [[ $id == p_* ]]; then
    local digest lines
    digest=$(md5sum <"$out") lines=$(wc -l <"$out")
    echo "${digest%% *}:$lines" >"$out"
  fi
}

echo "segsieve: $ours ($("$ours" --version | head -n 1))"
echo "peer:     $old ($("$old" --version | head -n 1))"
if [[ -n $peer ]]; then
  echo "peer:     $peer ($("$peer" --version | head -n 1)), at its default, -s 512, -s 1024"
else
  echo "note:     $peer_note"
fi
echo "blocks:   $blocks; $rounds interleaved round(s), ${#selected[@]} rows;" \
  "load average at the start: $(cut -d' ' -f1-3 /proc/loadavg)"
for ((r = 1; r <= rounds; r++)); do
  echo "round $r/$rounds" >&2
  for row in "${selected[@]}"; do
    IFS='|' read -r id block a p <<<"$row"
    case $block in
      scaling) whos=(pair) ;;
      portable) whos=(portable) ;;
      *)
        whos=(ours old)
        if [[ -n $peer ]]; then whos+=(new new_s512 new_s1024); fi
        ;;
    esac
    # Each round starts one command further along, so no command always runs first.
    n=${#whos[@]}
    for ((j = 0; j < n; j++)); do
      run "$id" "${whos[(j + r - 1) % n]}" "$a" "$p" "$r"
    done
  done
done
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"

python3 - "$work" "$rounds" "$blocks" <<'PY'
import statistics, sys

work, rounds, blocks = sys.argv[1], int(sys.argv[2]), sys.argv[3].split(",")
commands = {}  # id -> {who: command line}
for line in open(f"{work}/commands"):
    rid, who, cmd = line.rstrip("\n").split("|", 2)
    commands.setdefault(rid, {})[who] = cmd
NEW = ("new", "new_s512", "new_s1024")
SETTING = {"new": "default", "new_s512": "-s 512", "new_s1024": "-s 1024"}

def med(rid, who):
    """Medians of (wall s, cpu s, RSS MiB) over the rounds."""
    figs = []
    for r in range(1, rounds + 1):
        e, u, s, m = open(f"{work}/fig_{rid}_{who}_{r}").read().split()[-4:]
        figs.append((float(e), float(u) + float(s), int(m) / 1024))
    return tuple(statistics.median(f[i] for f in figs) for i in range(3))

def answers(rid, who):
    return [open(f"{work}/out_{rid}_{who}_{r}").read().split() for r in range(1, rounds + 1)]

# Every answer against the Debian peer's of the same numbers: the portable rows' and the pair's
# against their count row's.
bad = []
for rid, whos in commands.items():
    ref_id = {"i": "c" + rid[1:], "pair": "c_1e10_t1"}.get(rid.split("_")[0], rid)
    ref = answers(ref_id, "old")[0] or ["(nothing)"]
    for who in whos:
        for got in answers(rid, who):
            if any(g != ref[0] for g in got) or not got:
                bad.append(f"{commands[rid].get('ours', commands[rid][who])}: "
                           f"{who} gave {' '.join(got)}, primesieve {' '.join(ref)}")

def div(a, b):  # a run too short for GNU time's hundredths reads 0.00 s
    return a / b if b else float("inf")

def verdict(ok):  # judged on the figure as printed
    return "met" if ok else "missed"

def peers(rid):
    """(name, wall, cpu, rss) of Debian's peer and of 12.16 at its best setting, if timed."""
    out = [("11.0",) + med(rid, "old")]
    if "new" in commands[rid]:
        best = min(NEW, key=lambda w: med(rid, w)[0])
        out.append((f"12.16 {SETTING[best]}",) + med(rid, best))
    return out

def faster(ps):
    return min(ps, key=lambda p: p[1])

TARGET = {"count": 0.95, "tuplets": 0.90, "nth": 0.95}
def target(rid):
    if rid.startswith("p_p2"):
        return 1.00
    if rid.startswith("p_"):
        return 0.95
    return TARGET[{"c": "count", "k": "tuplets", "n": "nth"}[rid[0]]]

def speed_block(title, prefix):
    ids = [rid for rid in commands if rid.startswith(prefix)]
    if not ids:
        return
    print(f"\n{title}: median wall s; ratio = segsieve / the faster peer")
    print(f"{'segsieve command':34} {'segsieve':>8} {'ps 11.0':>8} {'ps 12.16':>8} {'(best)':8}"
          f" {'ratio':>6}  target")
    for rid in ids:
        o, ps = med(rid, "ours"), peers(rid)
        f = faster(ps)
        new = f"{ps[1][1]:8.3f} {ps[1][0][6:]:8}" if len(ps) > 1 else f"{'-':>8} {'':8}"
        ratio = div(o[0], f[1])
        aim = target(rid)
        label = commands[rid]["ours"] + (" > FILE" if rid.startswith("p_") else "")
        print(f"{label:34} {o[0]:8.3f} {ps[0][1]:8.3f} {new} {ratio:5.2f}x  <= {aim:.2f}x "
              f"{verdict(round(ratio, 2) <= aim)} (vs {f[0].split()[0]})")
        detail = ", ".join(f"{SETTING[w]} {med(rid, w)[0]:.3f}" for w in NEW if w in commands[rid])
        print(f"    cpu s: segsieve {o[1]:.3f}, 11.0 {ps[0][2]:.3f}"
              + (f", 12.16 {ps[1][2]:.3f}; 12.16 wall s: {detail}" if len(ps) > 1 else ""))

print("\npeers run with the same numbers (2^64 spelt out in digits), the same -t, and -q")
if "count" in blocks:
    speed_block("count", "c_")
if "tuplets" in blocks:
    speed_block("tuplets", "k_")
if "print" in blocks:
    speed_block("print (each output written to a file, then its digest compared)", "p_")
if "nth" in blocks:
    speed_block("nth prime", "n_")

if "memory" in blocks:
    print("\nmemory: median max RSS in MiB; ratio = segsieve / the smaller peer's")
    print(f"{'segsieve command':34} {'segsieve':>8} {'ps 11.0':>8} {'ps 12.16':>8} {'(best)':8}"
          f" {'ratio':>6}  target")
    for rid in ("c_1e10_t1", "c_1e10_t2", "p_p_t1", "p_p_t2", "c_near_t1", "c_near_t2"):
        o, ps = med(rid, "ours"), peers(rid)
        small = min(ps, key=lambda p: p[3])
        new = f"{ps[1][3]:8.1f} {ps[1][0][6:]:8}" if len(ps) > 1 else f"{'-':>8} {'':8}"
        aim = 1.00 if rid.startswith("c_near") else 2.00
        ratio = div(o[2], small[3])
        label = commands[rid]["ours"] + (" > FILE" if rid.startswith("p_") else "")
        print(f"{label:34} {o[2]:8.1f} {ps[0][3]:8.1f} {new} {ratio:5.2f}x  <= {aim:.2f}x "
              f"{verdict(round(ratio, 2) <= aim)}")

if "scaling" in blocks:
    one, two, pair = med("c_1e10_t1", "ours")[0], med("c_1e10_t2", "ours")[0], med("pair", "pair")[0]
    speedup, bound = div(one, two), div(2 * one, pair)
    share = round(div(speedup, bound), 2)
    print("\nscaling of segsieve 1e10 (median wall s):")
    print(f"  -t 1 {one:.3f}, -t 2 {two:.3f}: speed-up {speedup:.2f}x")
    print(f"  two 'segsieve 1e10 -t 1' started together: {pair:.3f} for the pair;"
          f" bound 2 x {one:.3f} / {pair:.3f} = {bound:.2f}x")
    print(f"  speed-up / bound = {share:.2f}; target >= 0.95 (within 5 %): {verdict(share >= 0.95)}")
    lines = []
    for rid in commands:
        if rid.startswith("c_") and rid.endswith("_t1") and rid[:-1] + "2" in commands:
            o1, o2 = med(rid, "ours"), med(rid[:-1] + "2", "ours")
            ps1, ps2 = peers(rid), peers(rid[:-1] + "2")
            theirs = ", ".join(f"{a[0].split()[0]} {div(a[1], b[1]):.2f}x" for a, b in zip(ps1, ps2))
            lines.append(f"  {commands[rid]['ours'][9:-5]:22} segsieve {div(o1[0], o2[0]):.2f}x,"
                         f" cpu growth {div(o2[1], o1[1]):.2f}x; primesieve {theirs}")
    if lines:
        print("2-thread speed-up of every count row (wall -t 1 / wall -t 2), for reference:")
        print("\n".join(lines))

if "portable" in blocks:
    print("\nportable: PARPRIMES_ISA=portable against segsieve's default path (median wall s;"
          " no target)")
    print(f"{'segsieve command':34} {'default':>8} {'portable':>8} {'ratio':>6}")
    for rid in commands:
        if rid.startswith("i_"):
            d, p = med("c" + rid[1:], "ours")[0], med(rid, "portable")[0]
            print(f"{commands['c' + rid[1:]]['ours']:34} {d:8.3f} {p:8.3f} {div(p, d):5.2f}x")

if bad:
    print("\nANSWERS DIFFER:\n  " + "\n  ".join(bad))
    sys.exit(1)
print("\nevery answer equal to primesieve's")
PY
