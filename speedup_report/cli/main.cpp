// speedup_report: times every serial/parallel pair of parprimes, checks that the parallel
// forms agree with their serial forms, and prints the speed-up per thread count. See
// `speedup_report --help`.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>
#include <utility>
#include <variant>
#include <vector>

#include "check/oracle.h"
#include "cli/help.h"
#include "cli/option_parser.h"
#include "compare/baselines.h"
#include "compare/comparison.h"
#include "measure/contention.h"
#include "measure/interrupt.h"
#include "measure/machine.h"
#include "output/comparison_table.h"
#include "output/formats.h"
#include "output/messages.h"
#include "output/progress_line.h"
#include "output/reporter.h"
#include "output/terminal_table.h"
#include "pairs/child_runs.h"
#include "pairs/pairs.h"
#include "pairs/programs.h"
#include <parprimes/text.h>

namespace {

using namespace parprimes::report;
using parprimes::text::escape_controls;

constexpr int kExitVerificationFailed = 1;
// --compare judged no row: none in common, or none of those comparable.
constexpr int kExitNothingCompared = 1;
constexpr int kExitUsage = 2;
constexpr int kExitCannotRun = 3;
// --help or --version whose text could not be written, as other command-line tools do.
constexpr int kExitInfoUnwritten = 1;

void error(const std::string& message) {
  say_error(message);
}

int usage_error(const std::string& message) {
  error(message);
  std::fprintf(stderr, "%s\n", kHelpHint);
  return kExitUsage;
}

std::vector<std::string_view> programs_needed(const Options& options) {
  std::vector<std::string_view> names;
  for (const PairId id : options.pairs) {
    for (std::string_view rest = pair_info(id).programs; !rest.empty();) {
      const size_t blank = std::min(rest.find(' '), rest.size());
      names.push_back(rest.substr(0, blank));
      rest.remove_prefix(std::min(blank + 1, rest.size()));
    }
  }
  return names;
}

// The whole of the file at `path` in `text`; false, with the reason in `why`, when it cannot
// be read.
bool read_whole(const std::string& path, std::string& text, std::string& why) {
  struct stat info {};
  if (stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
    why = "cannot read " + escape_controls(path) + ": it is a directory";
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    why = "cannot read " + escape_controls(path) + ": " + std::strerror(errno);
    return false;
  }
  std::ostringstream whole;
  whole << in.rdbuf();
  text = whole.str();
  return true;
}

// --compare OLD NEW: two saved reports compared, nothing timed. Reports that cannot be
// compared are bad input (status 2); an output that cannot be written, status 3; reports
// without a row that could be judged, status 1 once the table and JSON are written.
int compare_saved(const Options& options) {
  std::string old_text;
  std::string new_text;
  std::string why;
  if (!read_whole(options.compare_old, old_text, why) ||
      !read_whole(options.compare_new, new_text, why)) {
    error(why);
    return kExitUsage;
  }
  auto compared =
      compare_reports(old_text, options.compare_old, new_text, options.compare_new);
  if (const auto* mistake = std::get_if<std::string>(&compared)) {
    error(*mistake);
    return kExitUsage;
  }
  const Comparison& comparison = std::get<Comparison>(compared);
  // --json naming one of the two reports would replace it with the comparison.
  struct stat json_file {};
  if (!options.json_path.empty() && options.json_path != kStandardOutput &&
      stat(options.json_path.c_str(), &json_file) == 0) {
    for (const std::string* input : {&options.compare_old, &options.compare_new}) {
      struct stat info {};
      if (stat(input->c_str(), &info) == 0 && info.st_dev == json_file.st_dev &&
          info.st_ino == json_file.st_ino) {
        error("--json " + escape_controls(options.json_path) + " names the report " +
              escape_controls(*input) +
              ", which the comparison would replace; give it its own file");
        return kExitUsage;
      }
    }
  }
  std::ostream& table = table_stream(options);
  errno = 0;
  write_comparison(table, comparison, table_width(options, table));
  if (!flushed(table)) {
    error(stdout_failure(errno));
    return kExitCannotRun;
  }
  if (!options.json_path.empty()) {
    if (const std::string failure = write_output(
            options.json_path, [&](std::ostream& out) { write_comparison_json(out, comparison); });
        !failure.empty()) {
      error(failure);
      return kExitCannotRun;
    }
    if (options.json_path != kStandardOutput) say_written({escape_controls(options.json_path)});
  }
  if (const std::string nothing = nothing_compared(comparison); !nothing.empty()) {
    error(nothing);
    return kExitNothingCompared;
  }
  return 0;
}

// The name the report being timed has in a comparison.
constexpr const char* kThisRun = "this run";

// --help or --version: the text on standard output; nothing when neither was asked for.
std::optional<int> answer_info(const Options& options, int logical_cores) {
  if (!options.help && !options.version) return std::nullopt;
  errno = 0;
  std::fputs(options.help ? help_text(logical_cores).c_str() : (version_line() + "\n").c_str(),
             stdout);
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return 0;
  error(stdout_failure(errno));
  return kExitInfoUnwritten;
}

// The programs folder: --programs, checked, else where this program is; empty when
// --programs names no folder (said).
std::string find_programs_dir(const Options& options) {
  if (options.programs_dir.empty()) return self_directory();
  struct stat info {};
  const bool found = stat(options.programs_dir.c_str(), &info) == 0;
  if (found && S_ISDIR(info.st_mode)) return options.programs_dir;
  error("the programs folder " + escape_controls(options.programs_dir) + " given with --programs " +
        (found ? "is not a directory" : "does not exist"));
  return "";
}

// Without Open MPI the distributed pair is left out, with a note, not an error.
void leave_out_unavailable_pairs(Options& options, const std::string& programs_dir) {
  const auto at = std::find(options.pairs.begin(), options.pairs.end(), PairId::distributed);
  if (at == options.pairs.end()) return;
  if (const std::string why = distributed_pair_unavailable(programs_dir); !why.empty()) {
    std::fprintf(stderr, "speedup_report: the distributed pair is skipped: %s\n", why.c_str());
    options.pairs.erase(at);
  }
}

// --compare OLD: OLD must be a report from this machine with every run's time, known before
// anything is timed. Its text in `old_text`; false when it cannot be compared (said).
bool read_comparable_old(const Options& options, const std::string& old_name,
                         const Machine& machine, std::string& old_text) {
  if (options.compare_old.empty()) return true;
  std::string why;
  if (!read_whole(options.compare_old, old_text, why)) {
    error(why);
    return false;
  }
  Report empty;
  empty.machine = machine;
  std::ostringstream here;
  write_json(here, empty);
  const auto check = compare_reports(old_text, old_name, here.str(), kThisRun);
  if (const auto* mistake = std::get_if<std::string>(&check)) {
    error(*mistake);
    return false;
  }
  return true;
}

// The command line as a shell would take it back: each argument that holds anything but
// letters, digits and -_./=,:+@% in single quotes ('\'' for a quote). For the HTML page's foot.
std::string command_line(int argc, char** argv) {
  std::string line;
  for (int i = 0; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool plain = !arg.empty() && arg.find_first_not_of(
                                           "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                           "0123456789-_./=,:+@%") == std::string::npos;
    std::string quoted = "'";
    for (const char c : arg) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    line += (i == 0 ? "" : " ") + (plain ? arg : quoted + "'");
  }
  return line;
}

// How the pairs' run ended short of their end.
struct Stop {
  int status;
};

// Runs every pair into `report`, each shown and exported when it is done. A stop (a signal,
// a program past --timeout or one that cannot start, a table that cannot be written) is
// said, and its exit status returned; nothing when every pair ran.
std::optional<Stop> run_pairs(const Options& options, const std::string& programs_dir,
                              Report& report, ProgressLine& progress, Reporters& reporters) {
  SupervisedRunner runner(options.timeout_seconds);
  const RunContext context{options, programs_dir, progress, report.machine.logical_cores, runner};
  const int pair_count = static_cast<int>(options.pairs.size());
  for (int k = 0; k < pair_count; ++k) {
    const PairId id = options.pairs[static_cast<size_t>(k)];
    progress.begin_pair(k + 1, pair_count, pair_info(id).name);
    PairResult& pair = report.pairs.emplace_back();
    std::string failure;
    try {
      run_pair(id, context, pair);
    } catch (const Interrupted& e) {
      // What was measured stays, marked incomplete, on the screen and in the files; the
      // progress line goes before anything is said.
      progress.clear();
      report.interrupted_by = e.signal;
      if (pair.rows.empty()) report.pairs.pop_back();
      reporters.interrupted(report);
      return Stop{128 + e.signal};
    } catch (const ChildTimedOut& e) {
      failure = e.what();
    } catch (const ChildFailed& e) {
      failure = e.what();
    } catch (const std::system_error& e) {
      failure = e.what();
    }
    if (!failure.empty()) {
      progress.clear();
      error(failure);
      return Stop{kExitCannotRun};
    }
    if (!reporters.pair_done(report)) return Stop{kExitCannotRun};
  }
  return std::nullopt;
}

// --compare OLD: this run against OLD, shown after this run's own table. Nothing when OLD
// cannot be compared with it (said: `incomparable`) or without --compare.
std::optional<Comparison> compare_with_old(const Options& options, const std::string& old_name,
                                           const std::string& old_text, const Report& report,
                                           bool& incomparable) {
  if (options.compare_old.empty()) return std::nullopt;
  std::ostringstream now;
  write_json(now, report);
  auto compared = compare_reports(old_text, old_name, now.str(), kThisRun);
  if (const auto* mistake = std::get_if<std::string>(&compared)) {
    error(*mistake);
    incomparable = true;
    return std::nullopt;
  }
  return std::get<Comparison>(std::move(compared));
}

// --baseline NAME and --save-baseline NAME: the baselines folder, and --baseline as the
// report to compare with (options.compare_old) under the baseline's name (`old_name`). Before
// anything is timed, a baseline to compare with must be there (else status 2) and one to save
// must have a folder that takes it (else status 3); a baseline that would be another output's
// file is bad usage. The exit status when one of these fails (said), else nothing.
std::optional<int> resolve_baselines(Options& options, std::string& baseline_dir,
                                     std::string& old_name) {
  if (options.baseline.empty() && options.save_baseline.empty()) return std::nullopt;
  baseline_dir =
      options.baseline_dir.empty() ? default_baseline_dir(self_directory()) : options.baseline_dir;
  if (!options.baseline.empty()) {
    if (const std::string missing = missing_baseline(baseline_dir, options.baseline);
        !missing.empty()) {
      error(missing);
      return kExitUsage;
    }
    options.compare_old = baseline_path(baseline_dir, options.baseline);
    old_name = baseline_title(baseline_dir, options.baseline);
  }
  if (options.save_baseline.empty()) return std::nullopt;
  if (const std::string unusable = prepare_baseline(baseline_dir, options.save_baseline);
      !unusable.empty()) {
    error(unusable);
    return kExitCannotRun;
  }
  const std::pair<const char*, const std::string*> outputs[] = {
      {"--table", &options.table_path}, {"--json", &options.json_path},
      {"--csv", &options.csv_path},     {"--export-markdown", &options.markdown_path},
      {"--plot", &options.plot_path},   {"--html", &options.html_path}};
  for (const auto& [option, path] : outputs)
    if (!path->empty() && *path != kStandardOutput &&
        names_baseline(baseline_dir, options.save_baseline, *path))
      return usage_error(std::string(option) + " " + escape_controls(*path) +
                         " names the file of --save-baseline " + options.save_baseline +
                         "; give each output its own");
  return std::nullopt;
}

// --save-baseline NAME at the end of a whole report: this run's JSON kept as NAME when every
// result verified and no signal came (a failed report would replace a good baseline with one
// nothing can be compared with). False when it could not be written (said).
bool keep_baseline(const Options& options, const std::string& baseline_dir, const Report& report) {
  if (options.save_baseline.empty() || interrupt_signal() != 0) return true;
  if (!report.verified()) {
    error("the baseline " + options.save_baseline +
          " is not saved: not every result verified (a baseline of that name stays as it was)");
    return true;
  }
  std::ostringstream text;
  write_json(text, report);
  if (const std::string failure = save_baseline(baseline_dir, options.save_baseline, text.str());
      !failure.empty()) {
    error(failure);
    return false;
  }
  std::fprintf(stderr, "speedup_report: saved the baseline %s as %s\n",
               options.save_baseline.c_str(),
               escape_controls(baseline_path(baseline_dir, options.save_baseline)).c_str());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // The report's own child for a reference count of pi(x) (see pairs/child_runs.h).
  if (argc == 3 && std::strcmp(argv[1], kReferenceCountMode) == 0)
    return print_reference_count(argv[2]);

  // Read before anything in this process changes the OpenMP thread count.
  Report report;
  report.machine = describe_machine();
  report.machine.oracle = oracle_description();

  const std::vector<std::string> args(argv + 1, argv + argc);
  auto parsed = parse_arguments(args, report.machine.logical_cores);
  if (const auto* mistake = std::get_if<UsageError>(&parsed)) return usage_error(mistake->what());
  Options options = std::get<Options>(std::move(parsed));  // a pair that cannot run leaves it
  if (const auto status = answer_info(options, report.machine.logical_cores)) return *status;

  ProgressLine progress;
  Reporters reporters(options, progress);
  if (const std::string shared = reporters.shared_output(); !shared.empty())
    return usage_error(shared);
  if (compares_saved_reports(options)) return compare_saved(options);

  const std::string programs_dir = find_programs_dir(options);
  if (programs_dir.empty()) return kExitCannotRun;
  leave_out_unavailable_pairs(options, programs_dir);
  if (const std::string missing = missing_program(programs_dir, programs_needed(options));
      !missing.empty()) {
    error(missing);
    return kExitCannotRun;
  }
  if (const std::string unusable = reporters.unusable_output(); !unusable.empty()) {
    error(unusable);
    return kExitCannotRun;
  }
  std::string baseline_dir;
  std::string old_name = options.compare_old;
  if (const auto status = resolve_baselines(options, baseline_dir, old_name)) return *status;
  std::string old_text;
  if (!read_comparable_old(options, old_name, report.machine, old_text)) return kExitUsage;

  report.threads = options.threads;
  report.ranks = options.ranks;
  report.warmup = options.warmup;
  report.repeat = options.repeat;
  report.quick = options.quick;
  report.timeout_seconds = options.timeout_seconds;
  report.context = describe_context();
  report.context.command_line = command_line(argc, argv);
  install_interrupt_handlers();

  // The table comes as the pairs finish: header now, each pair's block when it is done.
  progress.plan(planned_work(options, report.machine.logical_cores),
                report.machine.logical_cores);
  if (!reporters.begin(report)) return kExitCannotRun;
  if (const auto stop = run_pairs(options, programs_dir, report, progress, reporters))
    return stop->status;
  if (!reporters.pairs_done(report)) return kExitCannotRun;
  for (const PairResult& pair : report.pairs)
    for (const std::string& failure : pair.failures) error(failure);
  report.context.load_at_end = load_average();

  bool incomparable = false;
  const auto comparison = compare_with_old(options, old_name, old_text, report, incomparable);
  if (comparison && !reporters.compared(*comparison)) return kExitCannotRun;
  bool written = reporters.end(report, comparison ? &*comparison : nullptr);
  if (!keep_baseline(options, baseline_dir, report)) written = false;
  const std::string nothing = comparison ? nothing_compared(*comparison) : "";
  if (!nothing.empty()) error(nothing);
  if (const int signal = interrupt_signal(); signal != 0) return 128 + signal;
  if (!report.verified()) return kExitVerificationFailed;
  if (incomparable) return kExitUsage;
  if (!written) return kExitCannotRun;
  return nothing.empty() ? 0 : kExitNothingCompared;
}
