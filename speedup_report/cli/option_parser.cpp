#include "cli/option_parser.h"

#include <algorithm>
#include <optional>
#include <string_view>

#include "model/printable.h"
#include "output/formats.h"
#include <parprimes/numbers.h>

namespace parprimes::report {
namespace {

std::vector<std::string_view> split_commas(std::string_view text) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (true) {
    const size_t comma = text.find(',', start);
    parts.push_back(text.substr(start, comma - start));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return parts;
}

// Text from the command line as a message echoes it: quoted, control characters escaped.
std::string quoted(std::string_view s) {
  return "'" + printable(s) + "'";
}

// The reason parse_count gives for a refused number, as a note after the quoted text:
// " (past 2^64 - 1)"; nothing for plain junk, where the quoted text says enough.
std::string why_refused(std::string_view refusal) {
  if (refusal.empty() || refusal == "not a number") return "";
  return " (" + std::string(refusal) + ")";
}

std::string pair_names() {
  std::string names;
  for (const PairInfo& p : pair_catalogue()) {
    if (!names.empty()) names += ", ";
    names += p.name;
  }
  return names;
}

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
  for (const std::string_view part : split_commas(text)) {
    const auto n = parse_count(part);
    if (!n || *n < 1 || *n > static_cast<uint64_t>(kMaxThreads))
      throw UsageError(std::string(option) + " expects a comma-separated list of " +
                       std::string(what) + " from 1 to " + std::to_string(kMaxThreads) + ", not " +
                       quoted(text));
    threads.push_back(static_cast<int>(*n));
  }
  std::sort(threads.begin(), threads.end());
  threads.erase(std::unique(threads.begin(), threads.end()), threads.end());
  return threads;
}

int parse_repeat(std::string_view text) {
  const auto n = parse_count(text);
  if (!n || *n < 1 || *n > static_cast<uint64_t>(kMaxRepeat))
    throw UsageError("--repeat expects a whole number from 1 to " + std::to_string(kMaxRepeat) +
                     ", not " + quoted(text));
  return static_cast<int>(*n);
}

double parse_timeout(std::string_view text) {
  const auto n = parse_count(text);
  if (!n || *n < 1 || *n > kMaxTimeout)
    throw UsageError("--timeout expects whole seconds from 1 to " + std::to_string(kMaxTimeout) +
                     ", not " + quoted(text));
  return static_cast<double>(*n);
}

std::vector<PairId> parse_only(std::string_view text) {
  std::vector<PairId> pairs;
  for (const std::string_view name : split_commas(text))
    pairs.push_back(known_pair(name, "--only").id);
  return pairs;
}

void parse_bounds(std::string_view text, std::map<PairId, uint64_t>& bounds) {
  for (const std::string_view item : split_commas(text)) {
    const size_t eq = item.find('=');
    if (eq == std::string_view::npos)
      throw UsageError("--bound expects PAIR=NUMBER (for example trial=2e6), not " + quoted(item));
    const PairInfo& info = known_pair(item.substr(0, eq), "--bound");
    const std::string_view value = item.substr(eq + 1);
    const CountParse bound = parse_count_explained(value);
    if (!bound.value || *bound.value < kMinBound || *bound.value > info.max_bound)
      throw UsageError("the bound of " + std::string(info.name) + " must be a whole number from " +
                       std::to_string(kMinBound) + " to " + std::to_string(info.max_bound) +
                       ", not " + quoted(value) + why_refused(bound.refusal));
    bounds[info.id] = *bound.value;
  }
}

std::string parse_path(std::string_view option, std::string_view text) {
  if (text.empty()) throw UsageError(std::string(option) + " needs a file name");
  return std::string(text);
}

}  // namespace

std::vector<int> default_threads(int logical_cores) {
  const int cores = std::max(1, logical_cores);
  std::vector<int> threads;
  for (int t = 1; t <= cores; t *= 2) threads.push_back(t);
  if (threads.back() != cores) threads.push_back(cores);
  return threads;
}

Options parse_options(std::span<const std::string> args, int logical_cores) {
  Options options;
  std::optional<std::vector<int>> threads;
  std::optional<int> repeat;
  std::optional<std::vector<PairId>> only;
  std::map<PairId, uint64_t> bounds;
  std::vector<std::string> timing_only;  // given options that --compare OLD NEW has no use for

  for (size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (arg == "--help" || arg == "-h") {
      options.help = true;
      continue;
    }
    if (arg == "--version") {
      options.version = true;
      continue;
    }
    if (arg == "--quick") {
      options.quick = true;
      timing_only.emplace_back(arg);
      continue;
    }
    if (arg.rfind("--", 0) != 0 || arg.size() == 2)
      throw UsageError("unexpected argument " + quoted(arg));

    // --name=value or --name value
    std::string_view name = arg;
    std::optional<std::string_view> value;
    if (const size_t eq = arg.find('='); eq != std::string_view::npos) {
      name = arg.substr(0, eq);
      value = arg.substr(eq + 1);
    }
    static constexpr std::string_view kValued[] = {"--threads",  "--repeat",  "--only", "--bound",
                                                   "--table",    "--json",    "--csv",  "--plot",
                                                   "--programs", "--timeout", "--ranks",
                                                   "--width",    "--compare"};
    if (std::find(std::begin(kValued), std::end(kValued), name) == std::end(kValued)) {
      if (name == "--help" || name == "--quick" || name == "--version")
        throw UsageError("option " + quoted(name) + " takes no value");
      throw UsageError("unknown option " + quoted(name));
    }
    if (!value) {
      if (i + 1 >= args.size()) throw UsageError("option " + quoted(name) + " needs a value");
      value = args[++i];
    }
    if (name != "--json" && name != "--width" && name != "--compare")
      timing_only.emplace_back(name);

    if (name == "--threads") {
      threads = parse_threads(*value);
    } else if (name == "--timeout") {
      options.timeout_seconds = parse_timeout(*value);
    } else if (name == "--width") {
      const auto n = parse_count(*value);
      if (!n || *n < kMinTableWidth || *n > kMaxTableWidth)
        throw UsageError("--width expects a whole number of columns from " +
                         std::to_string(kMinTableWidth) + " to " +
                         std::to_string(kMaxTableWidth) + ", not " + quoted(*value));
      options.width = static_cast<size_t>(*n);
    } else if (name == "--ranks") {
      options.ranks = parse_threads(*value, "--ranks", "rank counts");
    } else if (name == "--repeat") {
      repeat = parse_repeat(*value);
    } else if (name == "--only") {
      only = parse_only(*value);
    } else if (name == "--bound") {
      parse_bounds(*value, bounds);
    } else if (name == "--table") {
      options.table_path = parse_path(name, *value);
      if (options.table_path == kStandardOutput)
        throw UsageError("the table goes to standard output already; --table takes a file name");
    } else if (name == "--compare") {
      options.compare_old = parse_path(name, *value);
      options.compare_new.clear();
      // A second file name follows directly: --compare OLD NEW.
      if (i + 1 < args.size() && !args[i + 1].empty() && args[i + 1][0] != '-')
        options.compare_new = args[++i];
    } else if (name == "--json") {
      options.json_path = parse_path(name, *value);
    } else if (name == "--csv") {
      options.csv_path = parse_path(name, *value);
    } else if (name == "--plot") {
      options.plot_path = parse_path(name, *value);
      if (options.plot_path.size() < 5 ||
          options.plot_path.compare(options.plot_path.size() - 4, 4, ".svg") != 0)
        throw UsageError("--plot writes SVG: the file name must end in .svg, not " +
                         quoted(*value));
    } else {
      options.programs_dir = parse_path(name, *value);
    }
  }

  if (compares_saved_reports(options) && !timing_only.empty())
    throw UsageError("option " + quoted(timing_only.front()) +
                     " has no use with --compare OLD NEW, which times nothing and writes only "
                     "the table and --json");
  if (options.json_path == kStandardOutput && options.csv_path == kStandardOutput)
    throw UsageError("--json - and --csv - cannot both take standard output");
  options.threads = threads ? *threads : default_threads(logical_cores);
  options.repeat = repeat ? *repeat : (options.quick ? kQuickRepeat : kDefaultRepeat);
  for (const PairInfo& info : pair_catalogue()) {
    const bool selected = !only || std::find(only->begin(), only->end(), info.id) != only->end();
    if (!selected) continue;
    options.pairs.push_back(info.id);
    const auto given = bounds.find(info.id);
    options.bounds[info.id] = given != bounds.end()
                                  ? given->second
                                  : (options.quick ? info.quick_bound : info.default_bound);
  }
  return options;
}

std::variant<Options, UsageError> parse_arguments(std::span<const std::string> args,
                                                  int logical_cores) {
  try {
    return parse_options(args, logical_cores);
  } catch (const UsageError& e) {
    return e;
  }
}

}  // namespace parprimes::report
