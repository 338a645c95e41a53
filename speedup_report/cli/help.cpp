#include "cli/help.h"

#include <algorithm>
#include <cstdio>

#include "cli/option_parser.h"
#include "model/catalogue.h"
#include "parprimes_version.h"
#include <parprimes/numbers.h>

namespace parprimes::report {
namespace {

std::string join(const std::vector<int>& values) {
  std::string text;
  for (const int v : values) {
    if (!text.empty()) text += ',';
    text += std::to_string(v);
  }
  return text;
}

std::string padded(std::string_view text, size_t width) {
  std::string s(text);
  if (s.size() < width) s.append(width - s.size(), ' ');
  return s;
}

}  // namespace

std::string version_line() {
  const std::string commit = PARPRIMES_COMMIT;
  return std::string("speedup_report ") + PARPRIMES_VERSION +
         (commit.empty() ? "" : " (commit " + commit + ")");
}

std::string help_text(int logical_cores) {
  std::string text =
      "Usage: speedup_report [OPTION]...\n"
      "       speedup_report --compare OLD.json NEW.json [--json FILE] [--width N]\n"
      "Times every serial/parallel pair of parprimes, checks that each parallel form gives\n"
      "the same result as its serial form, and prints the speed-up per thread count.\n"
      "\n"
      "Options:\n"
      "  --threads LIST   thread counts for the forms that take one (default: " +
      join(default_threads(logical_cores)) +
      ":\n"
      "                   1, 2, 4, ... up to the " +
      std::to_string(logical_cores) +
      " logical cores, and that count itself)\n"
      "  --repeat N       timed runs per row, after one warm-up run (default: " +
      std::to_string(kDefaultRepeat) + ", with --quick " + std::to_string(kQuickRepeat) +
      ")\n"
      "  --ranks LIST     MPI rank counts of the distributed pair (default: 1,2)\n"
      "  --only LIST      run only these pairs (default: all)\n"
      "  --bound PAIR=N   the bound of one pair; repeat it or list several: trial=1e6,sieve=1e7\n"
      "                   (default: see the pairs below)\n"
      "  --quick          small bounds and " +
      std::to_string(kQuickRepeat) +
      " runs: a few seconds in all\n"
      "  --table FILE     also write the table to FILE (default: standard output only)\n"
      "  --json FILE      also write the report as JSON; - for standard output, which then\n"
      "                   holds the JSON alone and the table goes to standard error\n"
      "                   (default: none); a file is rewritten after every pair, so a\n"
      "                   report stopped by a signal keeps the pairs it finished\n"
      "  --csv FILE       also write one line per row as CSV; - and files as for --json\n"
      "                   (default: none)\n"
      "  --plot FILE.svg  also draw speed-up against threads with gnuplot; its script is\n"
      "                   written beside it as FILE.gp; drawn at the end of a whole\n"
      "                   report only (default: none)\n"
      "  --programs DIR   where stepgen_serial, stepgen_omp, static_scan_timer and\n"
      "                   dynamic_scan_timer are (default: the directory of speedup_report)\n"
      "  --timeout SECONDS\n"
      "                   the longest one run of a program (or one count of pi(x) with\n"
      "                   primesieve for a check) may take; past it the program is\n"
      "                   killed and the report stops with status 3 (default: " +
      std::to_string(static_cast<int>(kDefaultTimeout)) +
      ")\n"
      "  --width N        the table's width in columns, from 40 (default: the terminal's\n"
      "                   width, or 80 when the table goes to a pipe or a file); columns\n"
      "                   that do not fit are left out in this order: min - max, serial,\n"
      "                   efficiency; narrower still, each form gets a line of its own\n"
      "  --compare OLD.json [NEW.json]\n"
      "                   compare with a saved --json report (default: none): alone,\n"
      "                   after timing as usual; with NEW.json (the next argument, when it\n"
      "                   does not start with -), two saved reports, timing nothing (then\n"
      "                   only --json and --width may be given). Per row in both (same\n"
      "                   pair, series, form and threads or ranks): the old and new median\n"
      "                   of its runs, the change in time and speed-up, and the two-sided\n"
      "                   Mann-Whitney p of the two lists of runs; a row is faster or\n"
      "                   slower when p < 0.05 and its median moved by more than 5%, else\n"
      "                   same; it is not comparable, with the reason, when in either\n"
      "                   report it is unverified, has no runs, has a run outside 1 ns to\n"
      "                   1e9 s, or is listed twice. --json then holds a \"comparison\"\n"
      "                   object too\n"
      "  --version        show the version and the source's commit, and exit\n"
      "  --help           show this text and exit (it wins over --version; the other\n"
      "                   options must still be valid, and are ignored)\n"
      "\n"
      "Numbers may be written 10000000, 1e7, 2.5e6 or 10^7, or as expressions of these\n"
      "with + - * / ^ ** and parentheses, computed exactly (2^20*10, 1e7+1, (2^32)/3). An\n"
      "output FILE that is a symbolic link is written to the file it leads to (created if\n"
      "missing), and the link stays; one that is not a regular file (a directory, FIFO or\n"
      "device) is refused.\n"
      "\n"
      "Pairs                 default bound  --quick bound\n";
  for (const PairInfo& p : pair_catalogue()) {
    text += "  " + padded(p.name, 20) + padded(short_count(p.default_bound), 15) +
            short_count(p.quick_bound) + "\n";
    for (std::string_view rest = p.summary; !rest.empty();) {
      const size_t end = std::min(rest.find("; "), rest.size());
      text += "      " + std::string(rest.substr(0, end)) + "\n";
      rest.remove_prefix(std::min(end + 2, rest.size()));
    }
    if (p.id == PairId::generator)
      text += "      (its printed primes are compared at " + short_count(kGeneratorCheckBound) +
              ", or at its bound if smaller)\n";
  }
  text +=
      "\n"
      "Every run checks its results: finders element by element, the generator by the set\n"
      "of printed primes, counts by value and against pi(x) (known values or primesieve).\n"
      "\n"
      "Each row shows the threads it really ran (\"1 of 2\" when the OpenMP settings gave\n"
      "fewer) and is marked contended when other programs used the processor during its runs.\n"
      "The serial column is the Karp-Flatt serial fraction e = (1/S - 1/p) / (1 - 1/p) of a\n"
      "speed-up S on p threads. Read it across thread counts: growing with p means overhead\n"
      "or unequal work between threads; flat means a part of the work that runs serially.\n"
      "It is shown only where 1 < S <= p (else -): with no gain (S <= 1) it reads 1 or more\n"
      "and with a superlinear gain (S > p) below 0, and neither is a serial fraction.\n"
      "The distributed pair's MPI rows count ranks (processes), not threads.\n"
      "\n"
      "Exit status:\n"
      "  0  every result verified\n"
      "  1  a parallel form disagreed with its serial form, a count with pi(x), or a\n"
      "     program failed or printed something unexpected; or --help or --version\n"
      "     could not write standard output; or --compare judged no row: the reports\n"
      "     have none in common, or each is not comparable (unverified, without runs,\n"
      "     a run that is not a time, or duplicated in a report)\n"
      "  2  bad usage, or --compare reports that cannot be compared (unreadable,\n"
      "     damaged, from another machine, other bounds for a pair, from before schema\n"
      "     5, or from a newer speedup_report)\n"
      "  3  a program or an output file could not be found, run or written (standard\n"
      "     output included), or a program or a count of pi(x) ran past --timeout\n"
      "  129, 130, 143  stopped by SIGHUP, SIGINT or SIGTERM (128 + the signal)\n";
  return text;
}

}  // namespace parprimes::report
