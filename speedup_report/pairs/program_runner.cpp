#include "pairs/program_runner.h"

#include "measure/interrupt.h"
#include <parprimes/text.h>

namespace parprimes::report {

using text::escape_controls;

namespace {

std::string with_args(const std::string& path, const std::vector<std::string>& args) {
  std::string text = escape_controls(path);
  for (const std::string& a : args) {
    text += ' ';
    text += escape_controls(a);
  }
  return text;
}

}  // namespace

std::string time_limit_text(double timeout_seconds) {
  return std::to_string(static_cast<long>(timeout_seconds)) + " s (--timeout)";
}

ProcessResult SupervisedRunner::run(const std::string& path, const std::vector<std::string>& args,
                                    const std::vector<std::string>& env) {
  Supervision supervision;
  supervision.env = env;
  supervision.timeout_seconds = timeout_seconds_;
  supervision.count_threads = true;
  ProcessResult run = run_supervised(path, args, supervision);
  // A child the signal's handler killed was cut short; one that exited on its own before the
  // kill came finished its run, which counts.
  if (run.term_signal != 0 || run.timed_out) stop_if_interrupted();
  if (run.timed_out)
    throw ChildTimedOut(with_args(path, args) + " did not exit within the time limit of " +
                        time_limit_text(timeout_seconds_) + " and was killed");
  return run;
}

}  // namespace parprimes::report
