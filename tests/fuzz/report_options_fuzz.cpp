// Fuzz test of speedup_report's command line (parse_options in
// speedup_report/cli/option_parser.h). The input is the logical core count (its first byte) and
// the arguments, separated by NUL bytes as in a process's argument block. Properties: every
// command line either throws UsageError or gives options that hold up - thread counts
// ascending, each once, from 1 to kMaxThreads; a count of timed runs (--runs, --repeat) from 1
// to kMaxRepeat and of warm-up runs from 0 to kMaxWarmup; baseline names of the safe set; at
// least one pair, each with a bound - and nothing else is thrown.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "cli/option_parser.h"
#include "compare/baselines.h"
#include "fuzz_check.h"
#include "model/catalogue.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using parprimes::report::Options;
  if (size == 0) return 0;
  const int cores = data[0];
  const std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::vector<std::string> args;
  for (size_t start = 0; start <= rest.size();) {
    const size_t end = std::min(rest.find('\0', start), rest.size());
    args.push_back(rest.substr(start, end - start));
    start = end + 1;
  }
  if (rest.empty()) args.clear();

  std::string shown = "cores " + std::to_string(cores) + ":";
  for (const auto& a : args) shown += " [" + a + "]";

  Options options;
  try {
    options = parprimes::report::parse_options(args, cores);
  } catch (const parprimes::report::UsageError& e) {
    FUZZ_CHECK(e.what()[0] != '\0', shown);
    return 0;
  }

  FUZZ_CHECK(!options.threads.empty(), shown);
  FUZZ_CHECK(std::is_sorted(options.threads.begin(), options.threads.end()), shown);
  FUZZ_CHECK(
      std::adjacent_find(options.threads.begin(), options.threads.end()) == options.threads.end(),
      shown);
  FUZZ_CHECK(options.threads.front() >= 1 &&
                 options.threads.back() <= std::max(cores, parprimes::report::kMaxThreads),
             shown);
  FUZZ_CHECK(options.repeat >= 1 && options.repeat <= parprimes::report::kMaxRepeat, shown);
  FUZZ_CHECK(options.warmup >= 0 && options.warmup <= parprimes::report::kMaxWarmup, shown);
  for (const std::string* name : {&options.save_baseline, &options.baseline})
    FUZZ_CHECK(name->empty() || parprimes::report::baseline_name_problem(*name).empty(), shown);
  FUZZ_CHECK(!options.pairs.empty(), shown);
  for (const auto pair : options.pairs) {
    const auto bound = options.bounds.find(pair);
    FUZZ_CHECK(bound != options.bounds.end(), shown);
    FUZZ_CHECK(bound->second >= parprimes::report::kMinBound &&
                   bound->second <= parprimes::report::pair_info(pair).max_bound,
               shown);
  }
  return 0;
}
