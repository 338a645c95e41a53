/*
 * Turns the command line into a checked Options value, or a UsageError whose text names the option
 * and quotes the refused input. One table, kOptions, holds the name, help text and handler of each
 * option, so the parser here and callers of option_table() read the same entries. parse_options
 * walks the arguments with read_option, which finds the table entry, works out its value and calls
 * the handler on a shared ParseState. Handlers check what one option can decide alone. finish must
 * run after the last argument, because it checks options against each other and fills in defaults
 * that depend on --quick or --only.
 */
#include "cli/option_parser.h"

#include <algorithm>
#include <optional>
#include <string_view>

#include "cli/option_table.h"
#include "compare/baselines.h"
#include "output/formats.h"
#include "output/plot.h"
#include <parprimes/numbers.h>
#include <parprimes/text.h>

namespace parprimes::report {

using text::escape_controls;

namespace {

// Empty pieces are kept, so the callers' own checks see them: "1,,2" gives "1", "" and "2", and an
// empty text gives one empty piece rather than none. The pieces are views into `text` and must not
// outlive it.
std::vector<std::string_view> split_commas(std::string_view text) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (true) {
    const size_t comma = text.find(',', start);
    // At the last piece `comma` is npos, so the length is larger than what remains and substr cuts
    // it to the end of the text. That is why the piece is stored before the loop tests for npos.
    parts.push_back(text.substr(start, comma - start));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return parts;
}

// Text from the command line as a message echoes it: quoted, control characters escaped.
std::string quoted(std::string_view s) {
  return "'" + escape_controls(s) + "'";
}

// The reason parse_count gives for a refused number, as a note after the quoted text:
// " (past 2^64 - 1)"; nothing for plain junk, where the quoted text says enough.
std::string why_refused(std::string_view refusal) {
  // An empty refusal is the case of a number that parsed but fell outside the caller's range; the
  // caller's message already states that range.
  if (refusal.empty() || refusal == "not a number") return "";
  return " (" + std::string(refusal) + ")";
}

// Joins the names of the catalogue with ", " for an error message, in catalogue order. The
// separator goes in front of every name but the first, so there is none at the end.
std::string pair_names() {
  std::string names;
  for (const PairInfo& p : pair_catalogue()) {
    if (!names.empty()) names += ", ";
    names += p.name;
  }
  return names;
}

// Looks a pair up by name for --only and --bound. A null from find_pair becomes a UsageError that
// lists the valid names, so callers may use the returned reference without a check.
const PairInfo& known_pair(std::string_view name, std::string_view option) {
  const PairInfo* info = find_pair(name);
  if (info == nullptr)
    throw UsageError("unknown pair " + quoted(name) + " after " + std::string(option) +
                     " (pairs: " + pair_names() + ")");
  return *info;
}

// A list of thread (or rank) counts from 1 to kMaxThreads, ascending, each once.
std::vector<int> parse_threads(std::string_view text, std::string_view option = "--threads",
                               std::string_view what = "thread counts") {
  std::vector<int> threads;
  // One bad piece refuses the whole list, and the message quotes the whole text rather than the
  // piece. --ranks shares this code and passes its own option name and wording.
  for (const std::string_view part : split_commas(text)) {
    const auto n = parse_count(part);
    // The range is tested on the wide value before the cast to int below, so a huge number is
    // refused instead of being cut down to a small one.
    if (!n || *n < 1 || *n > static_cast<uint64_t>(kMaxThreads))
      throw UsageError(std::string(option) + " expects a comma-separated list of " +
                       std::string(what) + " from 1 to " + std::to_string(kMaxThreads) + ", not " +
                       quoted(text));
    threads.push_back(static_cast<int>(*n));
  }
  std::sort(threads.begin(), threads.end());
  // std::unique removes only neighbouring duplicates, so the sort has to come first: "4,1,4,2"
  // becomes 1,2,4,4 and then 1,2,4.
  threads.erase(std::unique(threads.begin(), threads.end()), threads.end());
  return threads;
}

// A whole number of runs from `least` to `most` after `option`.
int parse_runs(std::string_view option, std::string_view text, int least, int most) {
  // `least` and `most` are cast to unsigned for the comparison, so neither may be negative; a
  // least of -1 would turn into a huge minimum and refuse every number. The callers pass 0 or 1 as
  // the least.
  const auto n = parse_count(text);
  if (!n || *n < static_cast<uint64_t>(least) || *n > static_cast<uint64_t>(most))
    throw UsageError(std::string(option) + " expects a whole number from " + std::to_string(least) +
                     " to " + std::to_string(most) + ", not " + quoted(text));
  return static_cast<int>(*n);
}

// Takes whole seconds only, from 1 to kMaxTimeout, and returns them as a double for
// timeout_seconds. Zero is refused, so it cannot be used to mean "no limit".
double parse_timeout(std::string_view text) {
  const auto n = parse_count(text);
  if (!n || *n < 1 || *n > kMaxTimeout)
    throw UsageError("--timeout expects whole seconds from 1 to " + std::to_string(kMaxTimeout) +
                     ", not " + quoted(text));
  return static_cast<double>(*n);
}

// Returns the pairs in the order typed, duplicates included. Neither matters later, because finish
// only asks whether a pair is in the list and takes its order from the catalogue.
std::vector<PairId> parse_only(std::string_view text) {
  std::vector<PairId> pairs;
  for (const std::string_view name : split_commas(text))
    pairs.push_back(known_pair(name, "--only").id);
  return pairs;
}

// Adds to `bounds` instead of replacing it, so --bound may be repeated: "trial=1e6,sieve=1e7" and
// two separate options give the same map. When a pair is named twice, the later number wins.
void parse_bounds(std::string_view text, std::map<PairId, uint64_t>& bounds) {
  for (const std::string_view item : split_commas(text)) {
    // The item splits at its first '=', so any further '=' lands in the value, where the number
    // parser has to deal with it.
    const size_t eq = item.find('=');
    if (eq == std::string_view::npos)
      throw UsageError("--bound expects PAIR=NUMBER (for example trial=2e6), not " + quoted(item));
    const PairInfo& info = known_pair(item.substr(0, eq), "--bound");
    const std::string_view value = item.substr(eq + 1);
    // The explained form of the parser is used here so that why_refused can add the reason for a
    // refusal. The upper limit differs from pair to pair, which is why the pair is looked up
    // before its number is judged.
    const CountParse bound = parse_count_explained(value);
    if (!bound.value || *bound.value < kMinBound || *bound.value > info.max_bound)
      throw UsageError("the bound of " + std::string(info.name) + " must be a whole number from " +
                       std::to_string(kMinBound) + " to " + std::to_string(info.max_bound) +
                       ", not " + quoted(value) + why_refused(bound.refusal));
    bounds[info.id] = *bound.value;
  }
}

std::string parse_path(std::string_view option, std::string_view text) {
  // An empty value can arrive as "--json=" or as an empty argument. Refusing it lets finish treat
  // an empty compare_old or baseline_dir as an option that was not given.
  if (text.empty()) throw UsageError(std::string(option) + " needs a file name");
  return std::string(text);
}

}  // namespace

// What parse_options gathers as it reads: the options set directly, and those whose default
// depends on others (--quick changes the default bounds and repeat count wherever it stands).
struct ParseState {
  // A view of the caller's strings, not a copy: they must stay alive and unchanged until parsing
  // ends. What has to last longer is copied into `options`.
  std::span<const std::string> args;
  // read_option moves this past a value it takes from the next argument, and set_compare moves it
  // once more for a second file name. Whatever it has passed is not read as an option.
  size_t next = 0;          // the argument to read next
  std::string_view option;  // the option being read, as messages name it
  Options options;
  // Empty means the option was not given, which finish needs to know before it applies a default.
  // A repeated option overwrites the earlier value, so the last one wins.
  std::optional<std::vector<int>> threads;
  std::optional<int> repeat;  // --runs or --repeat
  std::optional<std::vector<PairId>> only;
  // Only the bounds typed with --bound; finish merges them with each pair's default.
  std::map<PairId, uint64_t> bounds;
  std::vector<std::string> timing_only;  // given options that --compare OLD NEW has no use for

  // Names the current option in the message, so it is right only after read_option has set
  // `option`.
  std::string path(std::string_view text) const { return parse_path(option, text); }
};

namespace {

void set_width(ParseState& s, std::string_view text) {
  // The number of columns is checked against both limits before it is narrowed to size_t.
  const auto n = parse_count(text);
  if (!n || *n < kMinTableWidth || *n > kMaxTableWidth)
    throw UsageError("--width expects a whole number of columns from " +
                     std::to_string(kMinTableWidth) + " to " + std::to_string(kMaxTableWidth) +
                     ", not " + quoted(text));
  s.options.width = static_cast<size_t>(*n);
}

void set_table(ParseState& s, std::string_view text) {
  // The path is stored before it is tested. A throw abandons the whole ParseState, so a refused
  // path never reaches a caller of parse_options.
  s.options.table_path = s.path(text);
  if (s.options.table_path == kStandardOutput)
    throw UsageError("the table goes to standard output already; --table takes a file name");
}

void set_plot(ParseState& s, std::string_view text) {
  // The file name's ending selects the drawing format, so a name plot_format does not recognise is
  // refused here, while the line is being read, rather than when the plot is drawn.
  s.options.plot_path = s.path(text);
  if (!plot_format(s.options.plot_path))
    throw UsageError("--plot draws SVG or PNG: the file name must end in .svg or .png, not " +
                     quoted(text));
}

void set_html(ParseState& s, std::string_view text) {
  // Unlike --json, --csv and --export-markdown, this option does not accept the standard output
  // name, so finish leaves it out of its check for two outputs sharing that stream.
  s.options.html_path = s.path(text);
  if (s.options.html_path == kStandardOutput)
    throw UsageError("--html takes a file name, not standard output");
}

// --compare OLD, or --compare OLD NEW when a file name follows directly.
void set_compare(ParseState& s, std::string_view text) {
  // read_option has already moved `next` past OLD, so args[next] is the argument after it. For
  // --compare a.json b.json, `next` is 2 here and 3 afterwards. The same holds for
  // --compare=a.json b.json, with 1 and 2.
  s.options.compare_old = s.path(text);
  // Without this, a second --compare that gives OLD alone would keep the NEW of the first.
  s.options.compare_new.clear();
  if (s.next < s.args.size() && !s.args[s.next].empty() && s.args[s.next][0] != '-')
    s.options.compare_new = s.args[s.next++];
}

// --save-baseline NAME and --baseline NAME: a name of the safe set (compare/baselines.h).
constexpr const char* kBaselineNames =
    " expects a name of letters, digits, '-', '_' and '.', not starting with '.' and without "
    "'..': ";
// baseline_name_problem returns an empty string for a usable name and otherwise the reason, which
// ends the message. Serves both --save-baseline and --baseline; s.option tells the user which one
// was wrong.
std::string baseline_name(const ParseState& s, std::string_view text) {
  if (const std::string problem = baseline_name_problem(text); !problem.empty())
    throw UsageError(std::string(s.option) + kBaselineNames + quoted(text) + " " + problem);
  return std::string(text);
}

// The one declaration of every option (see option_table.h); --help lists them in this order.
constexpr OptionSpec kOptions[] = {
    {"--threads", "", "LIST", false,
     "thread counts for the forms that take one (default: {threads}: 1,2,4,... up to the "
     "{cores} logical cores, and that count itself)",
     [](ParseState& s, std::string_view v) { s.threads = parse_threads(v); }},
    {"--warmup", "", "N", false,
     "runs of each row before its timed runs, not counted: caches, page faults, thread pools "
     "(0 to {max_warmup}; default: {warmup})",
     [](ParseState& s, std::string_view v) {
       // The least is 0, so the warm-up can be switched off, whereas --runs needs at least one
       // timed run.
       s.options.warmup = parse_runs(s.option, v, 0, kMaxWarmup);
     }},
    {"--runs", "", "N", false,
     "timed runs per row, after the warm-up (1 to {max_runs}; default: {repeat}, with --quick "
     "{quick_repeat})",
     [](ParseState& s, std::string_view v) { s.repeat = parse_runs(s.option, v, 1, kMaxRepeat); }},
    {"--repeat", "", "N", false,
     "the same as --runs N, its older name, kept for scripts (default: as --runs)",
     [](ParseState& s, std::string_view v) { s.repeat = parse_runs(s.option, v, 1, kMaxRepeat); }},
    {"--ranks", "", "LIST", false, "MPI rank counts of the distributed pair (default: 1,2)",
     [](ParseState& s, std::string_view v) {
       // Goes straight into options, unlike --threads, because its default does not depend on
       // anything worked out in finish.
       s.options.ranks = parse_threads(v, "--ranks", "rank counts");
     }},
    {"--only", "", "LIST", false, "run only these pairs (default: all)",
     [](ParseState& s, std::string_view v) { s.only = parse_only(v); }},
    {"--bound", "", "PAIR=N", false,
     "the bound of one pair; repeat it or list several: trial=1e6,sieve=1e7 (default: see the "
     "pairs below)",
     [](ParseState& s, std::string_view v) { parse_bounds(v, s.bounds); }},
    {"--quick", "", "", false, "small bounds and {quick_repeat} runs: a few seconds in all",
     [](ParseState& s, std::string_view) { s.options.quick = true; }},
    {"--table", "", "FILE", false, "also write the table to FILE (default: standard output only)",
     set_table},
    {"--json", "", "FILE", true,
     "also write the report as JSON; - for standard output, which then holds the JSON alone and "
     "the table goes to standard error (default: none); a file is rewritten after every pair, "
     "so a report stopped by a signal keeps the pairs it finished",
     [](ParseState& s, std::string_view v) { s.options.json_path = s.path(v); }},
    {"--csv", "", "FILE", false,
     "also write one line per row as CSV; - and files as for --json (default: none)",
     [](ParseState& s, std::string_view v) { s.options.csv_path = s.path(v); }},
    {"--export-markdown", "", "FILE", false,
     "also write the table as GitHub-flavoured Markdown, one table per pair with the same rows, "
     "marks and notes; - and files as for --json (default: none)",
     [](ParseState& s, std::string_view v) { s.options.markdown_path = s.path(v); }},
    {"--plot", "", "FILE.svg|FILE.png", false,
     "also draw speed-up against threads with gnuplot, as SVG or PNG by the name's ending (PNG "
     "needs gnuplot's pngcairo or png terminal); its script is written beside it as FILE.gp; "
     "drawn at the end of a whole report only (default: none)",
     set_plot},
    {"--html", "", "FILE", false,
     "also write the report as one self-contained HTML page: the verdict, a summary chart, "
     "each pair's charts (speed-up, every timed run) and table, the comparison with --compare "
     "or --baseline; rewritten after every pair like --json (default: none)",
     set_html},
    {"--programs", "", "DIR", false,
     "where stepgen_serial, stepgen_omp, static_scan_timer and dynamic_scan_timer are "
     "(default: the directory of speedup_report)",
     [](ParseState& s, std::string_view v) { s.options.programs_dir = s.path(v); }},
    {"--timeout", "", "SECONDS", false,
     "the longest one run of a program (or one count of pi(x) with primesieve for a check) may "
     "take; past it the program is killed and the report stops with status 3 (default: "
     "{timeout})",
     [](ParseState& s, std::string_view v) { s.options.timeout_seconds = parse_timeout(v); }},
    {"--width", "", "N", true,
     "the table's width in columns, from 40 (default: the terminal's width, or 80 when the "
     "table goes to a pipe or a file); beside form, threads, median, speed-up and check, "
     "these columns are kept while they fit, in this order: efficiency, mean ± σ, serial, "
     "min - max; narrower still, each form gets a line of its own",
     set_width},
    {"--compare", "", "OLD.json [NEW.json]", true,
     "compare with a saved --json report (default: none): alone, after timing as usual; with "
     "NEW.json (the next argument, when it does not start with -), two saved reports, timing "
     "nothing (then only --json and --width may be given). Per row in both (same pair, series, "
     "form and threads or ranks): the old and new median of its runs, the speed-ups, the "
     "change as the Hodges-Lehmann estimate (the median of every new - old difference between "
     "runs, over the old median) with its 95% interval from the Mann-Whitney distribution (too "
     "few runs, such as 3 in each report, give no finite bound), and the two-sided "
     "Mann-Whitney p. A row is faster or slower when its interval excludes 0 and the change "
     "is beyond 5% either way, else same; it is not comparable, with the reason, when in "
     "either report it is contended, partial (stopped by a signal), unverified, has no runs, has "
     "a run outside 1 ns to 1e9 s, or is listed twice. --json then holds a \"comparison\" object "
     "too",
     set_compare},
    {"--save-baseline", "", "NAME", false,
     "when the whole report ran and every result verified, keep its JSON as the baseline NAME "
     "(letters, digits, - _ and ., not starting with .), replacing one of that name (default: "
     "none)",
     [](ParseState& s, std::string_view v) { s.options.save_baseline = baseline_name(s, v); }},
    {"--baseline", "", "NAME", false,
     "compare this run with the baseline NAME, as --compare does with a file (default: none)",
     [](ParseState& s, std::string_view v) { s.options.baseline = baseline_name(s, v); }},
    {"--baseline-dir", "", "DIR", false,
     "where baselines are kept (default: report/baselines in the folder above the one "
     "speedup_report is in: build/release/report/baselines for build/release/bin)",
     [](ParseState& s, std::string_view v) { s.options.baseline_dir = s.path(v); }},
    {"--version", "", "", true, "show the version and the source's commit, and exit",
     [](ParseState& s, std::string_view) { s.options.version = true; }},
    {"--help", "-h", "", true,
     "show this text and exit (it wins over --version; the other options must still be valid, "
     "and are ignored)",
     [](ParseState& s, std::string_view) { s.options.help = true; }},
};

// Matches the long name exactly, with no abbreviations, and returns null when there is none. Short
// names are matched only in read_option's search for switches.
const OptionSpec* find_option(std::string_view name) {
  for (const OptionSpec& spec : kOptions)
    if (spec.name == name) return &spec;
  return nullptr;
}

// The option `arg` names (a switch alone, or --name=value, or --name with its value in the
// next argument), applied to `s`.
void read_option(ParseState& s, std::string_view arg) {
  // Switches are looked for first and must match the whole argument. "--quick=1" therefore fails
  // here, is found by name further down, and is refused there as taking no value.
  const OptionSpec* spec = nullptr;  // a switch, given alone
  for (const OptionSpec& o : kOptions)
    if (o.value.empty() && (arg == o.name || (!o.short_name.empty() && arg == o.short_name)))
      spec = &o;
  std::string_view value;
  if (spec == nullptr) {
    // Turns away plain words, a lone "--" and single-dash arguments such as "-x"; "-h" has already
    // matched above.
    if (arg.rfind("--", 0) != 0 || arg.size() == 2)
      throw UsageError("unexpected argument " + quoted(arg));
    // With no '=' present, `eq` is npos and substr(0, eq) is the whole argument. Only the first
    // '=' separates, so a value may contain more: --bound=trial=1e6 gives the value "trial=1e6".
    const size_t eq = arg.find('=');
    const std::string_view name = arg.substr(0, eq);
    spec = find_option(name);
    if (spec == nullptr) throw UsageError("unknown option " + quoted(name));
    if (spec->value.empty()) throw UsageError("option " + quoted(name) + " takes no value");
    if (eq != std::string_view::npos) {
      value = arg.substr(eq + 1);
    } else {
      // The next argument is taken as the value even when it starts with '-', which is what lets
      // "--json -" work. It also means that in "--threads --quick" the second word is read as the
      // thread list and refused.
      if (s.next >= s.args.size()) throw UsageError("option " + quoted(name) + " needs a value");
      value = s.args[s.next++];
    }
  }
  // Set before apply runs, since the handlers build their messages from it. The table's long name
  // is used, so -h is known as --help from here on.
  s.option = spec->name;
  // Only noted here, because a --compare OLD NEW later on the line can still make this option
  // useless; finish decides once everything has been read.
  if (!spec->compares) s.timing_only.emplace_back(spec->name);
  spec->apply(s, value);
}

// The options once the whole line is read: the checks between options, and the defaults.
Options finish(ParseState& s, int logical_cores) {
  Options& options = s.options;
  // front() is the first such option on the line, so --runs 5 --csv out.csv with two saved reports
  // names --runs.
  if (compares_saved_reports(options) && !s.timing_only.empty())
    throw UsageError("option " + quoted(s.timing_only.front()) +
                     " has no use with --compare OLD NEW, which times nothing and writes only "
                     "the table and --json");
  if (!options.baseline.empty() && !options.compare_old.empty())
    throw UsageError("--baseline and --compare both name the report to compare with; give one");
  if (!options.baseline_dir.empty() && options.baseline.empty() && options.save_baseline.empty())
    throw UsageError("--baseline-dir has no use without --save-baseline or --baseline");
  std::vector<std::string> to_stdout;
  // The first pair is spelled out to fix the element type, so the two after it can be plain
  // braces. An option that can write to standard output has to be listed here to take part in the
  // check.
  for (const auto& [name, path] : {std::pair{"--json", &options.json_path},
                                   {"--csv", &options.csv_path},
                                   {"--export-markdown", &options.markdown_path}})
    if (*path == kStandardOutput) to_stdout.push_back(std::string(name) + " -");
  // One stream can carry only one of these outputs. If all three ask for it, the message names the
  // first two.
  if (to_stdout.size() > 1)
    throw UsageError(to_stdout[0] + " and " + to_stdout[1] + " cannot both take standard output");
  // The defaults come last so that the position of --quick on the line does not matter, and a
  // value given explicitly always wins over it: --runs 7 --quick keeps 7 runs.
  options.threads = s.threads ? *s.threads : default_threads(logical_cores);
  options.repeat = s.repeat ? *s.repeat : (options.quick ? kQuickRepeat : kDefaultRepeat);
  // Going through the catalogue rather than the --only list gives catalogue order and each pair
  // once, whatever order or repetition was typed. Without --only every pair is selected.
  for (const PairInfo& info : pair_catalogue()) {
    const bool selected =
        !s.only || std::find(s.only->begin(), s.only->end(), info.id) != s.only->end();
    if (!selected) continue;
    options.pairs.push_back(info.id);
    // The bound is chosen in this order: the one given with --bound, then the quick bound under
    // --quick, then the normal default. Only selected pairs get an entry in options.bounds.
    const auto given = s.bounds.find(info.id);
    options.bounds[info.id] = given != s.bounds.end()
                                  ? given->second
                                  : (options.quick ? info.quick_bound : info.default_bound);
  }
  // `options` is a reference into `s`, so a plain return would copy it. After the move the
  // ParseState is spent and must not be finished again.
  return std::move(options);
}

}  // namespace

// The span refers to the constant table itself, which lasts as long as the program, so callers may
// keep it.
std::span<const OptionSpec> option_table() {
  return kOptions;
}

// Powers of two up to the core count, then the count itself when it is not one of them: 6 cores
// give 1,2,4,6 and 8 give 1,2,4,8. A count of zero or less is treated as 1, so the list is never
// empty and back() is valid.
std::vector<int> default_threads(int logical_cores) {
  const int cores = std::max(1, logical_cores);
  std::vector<int> threads;
  for (int t = 1; t <= cores; t *= 2) threads.push_back(t);
  if (threads.back() != cores) threads.push_back(cores);
  return threads;
}

Options parse_options(std::span<const std::string> args, int logical_cores) {
  ParseState state;
  // The loop below raises `next` before read_option is entered, so inside it `next` already points
  // at the argument after `arg`. The loop re-reads `next` on every turn because options that take
  // values move it further.
  state.args = args;
  while (state.next < args.size()) read_option(state, args[state.next++]);
  return finish(state, logical_cores);
}

// The same parse for callers that prefer a value to an exception. Only UsageError is turned into a
// result; anything else thrown, such as std::bad_alloc, passes through.
std::variant<Options, UsageError> parse_arguments(std::span<const std::string> args,
                                                  int logical_cores) {
  try {
    return parse_options(args, logical_cores);
  } catch (const UsageError& e) {
    return e;
  }
}

}  // namespace parprimes::report
