/*
 * Gets a reference count from the known values or from a supervised child, and gathers over a
 * row's runs what they showed about threads and leftover processes. note() must see every run
 * before granted() or add_warnings() is asked.
 */
#include "pairs/child_runs.h"

#include <algorithm>
#include <cstdio>

#include "check/row_check.h"
#include "measure/interrupt.h"
#include <parprimes/numbers.h>

namespace parprimes::report {
namespace {

// A run sampled this often shows its team: OpenMP programs start their threads at their
// first parallel region and keep them to the end.
constexpr int kEnoughSamples = 3;

}  // namespace

std::optional<OracleCount> reference_prime_count(const RunContext& context, uint64_t x) {
  if (const auto known = known_prime_count(x)) return OracleCount{*known, "known value"};
  if (!primesieve_built_in()) return std::nullopt;
  const std::string what = "the reference count pi(" + short_count(x) + ") with primesieve";
  context.progress.show("counting pi(" + short_count(x) + ") with primesieve for the check");
  Supervision supervision;
  supervision.timeout_seconds = context.options.timeout_seconds;
  const ProcessResult run =
      run_supervised("/proc/self/exe", {kReferenceCountMode, std::to_string(x)}, supervision);
  // Comes before the result is judged, so a child ended by an interrupt is not reported as a
  // failed count.
  stop_if_interrupted();
  if (run.timed_out)
    throw ChildTimedOut(what + " did not finish within the time limit of " +
                        time_limit_text(context.options.timeout_seconds) + " and was stopped");
  unsigned long long count = 0;
  char end = 0;
  // Both conversions must succeed, so the number needs a newline right after it: "25\n" passes,
  // "25" alone does not.
  if (!run.exited_with(0) || std::sscanf(run.out.c_str(), "%llu%c", &count, &end) != 2 ||
      end != '\n')
    throw ChildFailed(what + " failed" +
                      (run.err.empty() ? std::string() : ": " + first_nonempty_line(run.err)));
  return OracleCount{count, "primesieve"};
}

void ChildWatch::note(const ProcessResult& run) {
  // The peak is kept across runs while samples add up, so three short runs with one sample each
  // are enough together.
  peak_threads_ = std::max(peak_threads_, run.peak_threads);
  samples_ += run.thread_samples;
  output_left_open_ = output_left_open_ || run.output_left_open;
  left_processes_ = left_processes_ || run.left_processes;
}

int ChildWatch::granted(int expected) const {
  if (samples_ < kEnoughSamples || peak_threads_ <= 0) return expected;
  // With 8 expected, a peak of 4 gives 4, and a peak of 9 still gives 8.
  return std::min(expected, peak_threads_);
}

void ChildWatch::add_warnings(Row& row) const {
  // At most one warning: a process holding the output open is already one left behind.
  if (output_left_open_)
    row.warnings.push_back("output still open after exit: a process it left held it");
  else if (left_processes_)
    row.warnings.push_back("left processes running after exit");
}

}  // namespace parprimes::report
