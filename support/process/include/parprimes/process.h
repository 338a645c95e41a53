/// @file  process.h
/// @brief Runs a program as a child process and collects what it did: the bytes it wrote to
///        standard output and standard error, how it ended, and the wall time it took.
///        Standard input is /dev/null. Used by the program tests and by speedup_report.
///
///        run_supervised adds what a long-running tool needs: the child in a process group of
///        its own (so that it and whatever it starts can be killed together), a time limit,
///        the time taken to the child's exit rather than to the end of its output, the
///        processor time it and the descendants it waited for used, and the most threads seen
///        at once in it and its descendants. kill_running_children ends every supervised
///        child from a signal handler.
#pragma once

#include <string>
#include <vector>

namespace parprimes {

struct ProcessResult {
  std::string out;      ///< everything written to standard output, byte for byte
  std::string err;      ///< everything written to standard error
  int exit_status = 0;  ///< exit status, or -1 when a signal ended the process
  int term_signal = 0;  ///< the signal that ended the process, 0 when it exited
  double seconds = 0;   ///< wall time from spawn to exit (monotonic clock)

  // Filled by run_supervised only.
  bool timed_out = false;         ///< killed at the time limit
  bool output_left_open = false;  ///< a process it left behind still held its output
  bool left_processes = false;    ///< processes of its group were still running (killed)
  double cpu_seconds = 0;         ///< user + system time of the child and its waited-for
                                  ///< descendants
  int peak_threads = 0;           ///< most threads seen at once; 0 when never sampled
  int thread_samples = 0;         ///< how often the threads were counted

  bool exited_with(int status) const { return term_signal == 0 && exit_status == status; }
};

/// Runs `path` with the arguments `args` (argv[0] is `path` itself) in the current
/// environment changed by `env`: "NAME=VALUE" sets a variable, a bare "NAME" removes it.
/// Returns once the child has exited and its output has ended: output that a process it
/// started writes after its exit is kept, and such a process holding the output open keeps
/// this waiting. Throws std::system_error when the program cannot be started.
ProcessResult run_process(const std::string& path, const std::vector<std::string>& args,
                          const std::vector<std::string>& env = {});

struct Supervision {
  std::vector<std::string> env;  ///< as for run_process
  double timeout_seconds = 0;    ///< 0: no limit; past it the child's group is killed
  bool count_threads = false;    ///< sample the threads of the child and its descendants
};

/// As run_process, with the child in its own process group. The run's time ends when the
/// child exits; output still open a moment later (a descendant holds the pipe) is given up
/// and flagged. Whatever of the group is left after the child's exit is killed and flagged.
/// At most 16 supervised children run at once (from any threads): one more is killed at
/// once and throws std::system_error, as does a failure while waiting, neither leaving a
/// child running or unreaped.
ProcessResult run_supervised(const std::string& path, const std::vector<std::string>& args,
                             const Supervision& supervision);

/// Sends SIGKILL to the process group of every child run_supervised is waiting for, and of
/// every child it starts from then on. Async-signal-safe: meant for SIGINT/SIGTERM/SIGHUP
/// handlers, on whichever thread the signal lands.
void kill_running_children() noexcept;

}  // namespace parprimes
