/// @file  program_runner.h
/// @brief How the pairs run a program: through a ProgramRunner that the run context
///        (pairs.h) hands them. The report's own is SupervisedRunner: each run supervised
///        (parprimes/process.h), in a process group of its own, with the --timeout limit and
///        its threads counted. A run past the limit throws ChildTimedOut naming the program;
///        a signal to the report throws Interrupted (measure/interrupt.h) once the child is
///        gone, when the signal cut it short (a child that exited on its own returns, and the
///        caller stops at its next check). A test gives the pairs a runner of its own and
///        runs their logic without any program.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include <parprimes/process.h>

namespace parprimes::report {

struct ChildTimedOut : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class ProgramRunner {
 public:
  virtual ~ProgramRunner() = default;
  /// Runs `path` with `args` in the environment changed by `env` (as run_process takes it)
  /// and returns how it ended. Throws std::system_error when it cannot be started.
  virtual ProcessResult run(const std::string& path, const std::vector<std::string>& args,
                            const std::vector<std::string>& env) = 0;
};

class SupervisedRunner final : public ProgramRunner {
 public:
  explicit SupervisedRunner(double timeout_seconds) : timeout_seconds_(timeout_seconds) {}
  ProcessResult run(const std::string& path, const std::vector<std::string>& args,
                    const std::vector<std::string>& env) override;

 private:
  double timeout_seconds_;
};

/// "600 s (--timeout)": the limit that messages about a child past it name.
std::string time_limit_text(double timeout_seconds);

}  // namespace parprimes::report
