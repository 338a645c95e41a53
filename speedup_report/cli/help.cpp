#include "cli/help.h"

#include <algorithm>
#include <cstdio>

#include "cli/option_parser.h"
#include "cli/option_table.h"
#include "model/catalogue.h"
#include <parprimes/numbers.h>
#include <parprimes/text.h>
#include <parprimes/version_line.h>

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
  return text::pad_right(std::string(text), width);
}

// Every line of the help fits in this many columns.
constexpr size_t kHelpWidth = 80;
// Where the options' descriptions start.
constexpr size_t kOptionColumn = 19;

// The help's paragraphs, wrapped when shown.
constexpr const char* kAbout =
    "Times every serial/parallel pair of parprimes, checks that each parallel form gives the "
    "same result as its serial form, and prints the speed-up per thread count.";
constexpr const char* kNumbersAndFiles =
    "Numbers may be written 10000000, 1e7, 2.5e6 or 10^7, or as expressions of these with + - "
    "* / ^ ** and parentheses, computed exactly (2^20*10, 1e7+1, (2^32)/3). An output FILE "
    "that is a symbolic link is written to the file it leads to (created if missing), and the "
    "link stays; one that is not a regular file (a directory, FIFO or device) is refused.";
constexpr const char* kChecks =
    "Every run checks its results: finders element by element, the generator by the set of "
    "printed primes, counts by value and against pi(x) (known values or primesieve).";
constexpr const char* kRows =
    "Each row shows the threads it really ran (\"1 of 2\" when the OpenMP settings gave fewer) "
    "and is marked contended when other programs used the processor during its runs, and "
    "partial (2 of 5 runs) when a signal stopped the report before all its timed runs: a "
    "partial row gets no speed-up. The "
    "serial column is the Karp-Flatt serial fraction e = (1/S - 1/p) / (1 - 1/p) of a speed-up "
    "S on p threads. Read it across thread counts: growing with p means overhead or unequal "
    "work between threads; flat means a part of the work that runs serially. It is shown only "
    "where 1 < S <= p (else -): with no gain (S <= 1) it reads 1 or more and with a "
    "superlinear gain (S > p) below 0, and neither is a serial fraction. The distributed "
    "pair's MPI rows count ranks (processes), not threads.";

// A parenthesised group up to this long ("(2 threads)", "(1 - 1/p)") is kept on one line.
constexpr size_t kShortGroup = 16;

// The length of the word `text` starts with; a short parenthesised group counts as one word.
size_t word_length(std::string_view text) {
  const size_t blank = std::min(text.find(' '), text.size());
  if (text.front() != '(') return blank;
  const size_t close = text.find(')');
  if (close == std::string_view::npos || close < blank || close >= kShortGroup ||
      text.find('(', 1) < close)
    return blank;
  return std::min(text.find(' ', close), text.size());
}

// `text` filled into lines of at most kHelpWidth columns, broken at blanks, each line ended:
// the first starts with `first`, the others with `rest`. A word longer than a line stands
// alone on its line.
std::string wrapped(std::string_view text, const std::string& first, const std::string& rest) {
  std::string out = first;
  size_t column = first.size();
  bool words = false;  // the line holds a word already
  for (size_t start; (start = text.find_first_not_of(' ')) != std::string_view::npos;) {
    text.remove_prefix(start);
    const size_t length = word_length(text);
    if (words && column + 1 + length > kHelpWidth) {
      out += "\n" + rest;
      column = rest.size();
      words = false;
    }
    if (words) {
      out += ' ';
      ++column;
    }
    out.append(text.substr(0, length));
    column += length;
    words = true;
    text.remove_prefix(length);
  }
  return out + "\n";
}

std::string paragraph(std::string_view text) {
  return wrapped(text, "", "");
}

// An option's help with the defaults it names filled in (see option_table.h).
std::string expanded(std::string_view help, int logical_cores) {
  const std::pair<std::string_view, std::string> values[] = {
      {"{threads}", join(default_threads(logical_cores))},
      {"{cores}", std::to_string(logical_cores)},
      {"{repeat}", std::to_string(kDefaultRepeat)},
      {"{quick_repeat}", std::to_string(kQuickRepeat)},
      {"{max_runs}", std::to_string(kMaxRepeat)},
      {"{warmup}", std::to_string(kDefaultWarmup)},
      {"{max_warmup}", std::to_string(kMaxWarmup)},
      {"{timeout}", std::to_string(static_cast<int>(kDefaultTimeout))}};
  std::string text(help);
  for (const auto& [key, value] : values)
    for (size_t at; (at = text.find(key)) != std::string::npos;)
      text.replace(at, key.size(), value);
  return text;
}

// "  --name VALUE   help...", the help in its column; below the name when the name is too
// long to leave two blanks before the column.
std::string option_entry(const OptionSpec& option, int logical_cores) {
  // Appended a piece at a time: GCC 12 warns of an overlap (-Wrestrict, a false positive)
  // in "literal" + std::string.
  std::string label(2, ' ');
  label += option.name;
  if (!option.value.empty()) label.append(" ").append(option.value);
  const std::string indent(kOptionColumn, ' ');
  const std::string help = expanded(option.help, logical_cores);
  if (label.size() + 2 > kOptionColumn) return label + "\n" + wrapped(help, indent, indent);
  return wrapped(help, padded(label, kOptionColumn), indent);
}

// Each pair with its bounds, and its summary a line per "; "-separated part.
std::string pairs_section() {
  std::string text = "Pairs                 default bound  --quick bound\n";
  const std::string indent(6, ' ');
  const std::string continued(8, ' ');
  for (const PairInfo& p : pair_catalogue()) {
    text += "  " + padded(p.name, 20) + padded(short_count(p.default_bound), 15) +
            short_count(p.quick_bound) + "\n";
    for (std::string_view rest = p.summary; !rest.empty();) {
      const size_t end = std::min(rest.find("; "), rest.size());
      text += wrapped(rest.substr(0, end), indent, continued);
      rest.remove_prefix(std::min(end + 2, rest.size()));
    }
    if (p.id == PairId::generator)
      text += wrapped("(its printed primes are compared at " + short_count(kGeneratorCheckBound) +
                          ", or at its bound if smaller)",
                      indent, continued);
  }
  return text;
}

// "  N  what it means", the meaning wrapped under itself.
std::string exit_status(std::string_view status, std::string_view meaning) {
  return wrapped(meaning, "  " + padded(status, status.size() + 2), std::string(5, ' '));
}

std::string exit_statuses() {
  std::string text = "Exit status:\n";  // appended, as in option_entry
  return text + exit_status("0", "every result verified") +
         exit_status("1",
                     "a parallel form disagreed with its serial form, a count with pi(x), or a "
                     "program failed or printed something unexpected; or --help or --version "
                     "could not write standard output; or --compare judged no row: the reports "
                     "have none in common, or each is not comparable (contended, partial, "
                     "unverified, without runs, a run that is not a time, or duplicated in a "
                     "report)") +
         exit_status("2",
                     "bad usage, or --compare reports that cannot be compared (unreadable, "
                     "damaged, from another machine, other bounds for a pair, from before schema "
                     "5, or from a newer speedup_report), or a --baseline not saved") +
         exit_status("3",
                     "a program or an output file could not be found, run or written (standard "
                     "output included), or a program or a count of pi(x) ran past --timeout; "
                     "or --save-baseline could not save") +
         exit_status("129, 130, 143", "stopped by SIGHUP, SIGINT or SIGTERM (128 + the signal)");
}

// Command lines to start from, each with what it does under it.
std::string examples() {
  const std::pair<const char*, const char*> lines[] = {
      {"speedup_report --quick", "every pair at small bounds, 3 runs per row: a few seconds"},
      {"speedup_report --only trial,sieve --threads 1,2,4 --warmup 2 --runs 10",
       "two pairs, 2 warm-up and 10 timed runs per row"},
      {"speedup_report --quick --json run.json --export-markdown run.md --plot run.png",
       "the table, with the report as JSON, Markdown and a PNG plot"},
      {"speedup_report --only counting --json - | jq .pairs",
       "the JSON alone on standard output; the table goes to standard error"},
      {"speedup_report --json new.json --compare old.json",
       "time, then compare with a report saved before"},
      {"speedup_report --save-baseline main",
       "time, and keep the report as the baseline main if every result verified"},
      {"speedup_report --baseline main", "time, then compare with the baseline main"}};
  std::string text = "Examples:\n";  // appended, as in option_entry
  for (const auto& [command, what] : lines)
    text.append("  ").append(command).append("\n").append(wrapped(what, "      ", "      "));
  return text;
}

}  // namespace

std::string version_line() {
  return parprimes::version_line("speedup_report");
}

std::string help_text(int logical_cores) {
  // Appended a piece at a time, as in option_entry.
  std::string text =
      "Usage: speedup_report [OPTION]...\n"
      "       speedup_report --compare OLD.json NEW.json [--json FILE] [--width N]\n";
  text.append(paragraph(kAbout)).append("\nOptions:\n");
  for (const OptionSpec& option : option_table()) text += option_entry(option, logical_cores);
  for (const std::string& part : {paragraph(kNumbersAndFiles), pairs_section(), paragraph(kChecks),
                                  paragraph(kRows), exit_statuses(), examples()})
    text.append("\n").append(part);
  return text;
}

}  // namespace parprimes::report
