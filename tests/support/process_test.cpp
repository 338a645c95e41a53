// The process runner's contract, with /bin/sh scripts as children: how a child ended (an exit
// status, or the signal that killed it), its standard output and error kept apart and whole
// (also past a pipe buffer and when a process it started writes after its exit), programs that
// cannot be started, and what run_supervised adds: the time limit, output held by a process
// left behind, processes left in the group, thread samples and kill_running_children. Without
// /bin/sh the tests report themselves skipped.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "child_processes.h"
#include "temp_folder.h"
#include <parprimes/process.h>

namespace {

using parprimes::ProcessResult;
using parprimes::run_process;
using parprimes::run_supervised;
using parprimes::Supervision;
using namespace std::chrono_literals;

const std::string kShell = "/bin/sh";

// The two runners share the contract of run_process; the supervised one runs with a limit far
// beyond what any of these scripts needs, so that a hang in the runner still ends.
enum class Runner { kPlain, kSupervised };
constexpr Runner kRunners[] = {Runner::kPlain, Runner::kSupervised};

const char* name_of(Runner runner) {
  return runner == Runner::kPlain ? "run_process" : "run_supervised";
}

ProcessResult run(Runner runner, const std::vector<std::string>& args,
                  const std::vector<std::string>& env = {}) {
  if (runner == Runner::kPlain) return run_process(kShell, args, env);
  Supervision supervision;
  supervision.env = env;
  supervision.timeout_seconds = 60;
  return run_supervised(kShell, args, supervision);
}

// A script run with `sh -c script sh arg...`, so that the script sees `arg...` as $1...
std::vector<std::string> script_args(const std::string& script,
                                     const std::vector<std::string>& args = {}) {
  std::vector<std::string> all = {"-c", script, "sh"};
  all.insert(all.end(), args.begin(), args.end());
  return all;
}

// The pid a script wrote to `path`, 0 when there is none.
pid_t read_pid(const std::string& path) {
  std::ifstream in(path);
  long pid = 0;
  return in >> pid ? static_cast<pid_t>(pid) : 0;
}

// A process a script left running in the background, killed at the end of the test if the
// runner failed to end it.
class LeftBehind {
 public:
  explicit LeftBehind(const std::string& pid_file) : pid_file_(pid_file) {}
  ~LeftBehind() {
    if (pid_ > 0 && running(pid_)) kill(pid_, SIGKILL);
  }
  LeftBehind(const LeftBehind&) = delete;
  LeftBehind& operator=(const LeftBehind&) = delete;

  // Reads the pid the script wrote and expects the process to be gone within seconds.
  void expect_ended() {
    pid_ = read_pid(pid_file_);
    ASSERT_GT(pid_, 0) << "no pid in " << pid_file_;
    EXPECT_TRUE(eventually([&] { return !running(pid_); })) << "process " << pid_ << " runs on";
  }

 private:
  std::string pid_file_;
  pid_t pid_ = 0;
};

class ProcessRunners : public ::testing::Test {
 protected:
  void SetUp() override {
    if (access(kShell.c_str(), X_OK) != 0) GTEST_SKIP() << kShell << " missing: skipped";
  }
};

class ProcessSupervised : public ProcessRunners {};

struct EndCase {
  const char* name;
  std::string script;
  int exit_status;
  int term_signal;
  std::string out;
  std::string err;
};

// How a child ends, and what it wrote until then, through both runners.
TEST_F(ProcessRunners, ExitStatusSignalAndOutputOfEachCase) {
  // A variable of this environment that a child is to see removed.
  ASSERT_EQ(setenv("PARPRIMES_PROCESS_TEST_REMOVED", "present", 1), 0);
  const std::vector<std::string> env = {"PARPRIMES_PROCESS_TEST_SET=a=b",
                                        "PARPRIMES_PROCESS_TEST_REMOVED"};
  const EndCase cases[] = {
      {"exit 0, output apart", "echo out; echo err >&2; echo out2", 0, 0, "out\nout2\n", "err\n"},
      {"exit 3, no newline", "printf 'no newline'; printf 'e' >&2; exit 3", 3, 0, "no newline",
       "e"},
      {"exit 255, nothing written", "exit 255", 255, 0, "", ""},
      {"binary bytes", "printf 'a\\000b\\377'", 0, 0, std::string("a\0b\377", 4), ""},
      {"killed by SIGTERM", "echo before; kill -TERM $$; echo after", -1, SIGTERM, "before\n", ""},
      {"killed by SIGKILL", "echo before >&2; kill -KILL $$", -1, SIGKILL, "", "before\n"},
      {"standard input is empty", "cat; echo end", 0, 0, "end\n", ""},
      {"environment changed",
       "echo \"$PARPRIMES_PROCESS_TEST_SET ${PARPRIMES_PROCESS_TEST_REMOVED-removed}\"", 0, 0,
       "a=b removed\n", ""},
  };
  for (const Runner runner : kRunners) {
    for (const EndCase& c : cases) {
      SCOPED_TRACE(std::string(name_of(runner)) + ": " + c.name);
      const ProcessResult r = run(runner, script_args(c.script), env);
      EXPECT_EQ(r.exit_status, c.exit_status);
      EXPECT_EQ(r.term_signal, c.term_signal);
      EXPECT_EQ(r.exited_with(c.exit_status), c.term_signal == 0);
      EXPECT_EQ(r.out, c.out);
      EXPECT_EQ(r.err, c.err);
      EXPECT_GE(r.seconds, 0);
      if (runner == Runner::kSupervised) {
        EXPECT_FALSE(r.timed_out);
        EXPECT_FALSE(r.output_left_open);
        EXPECT_FALSE(r.left_processes);
        EXPECT_EQ(r.thread_samples, 0);  // not asked for
        EXPECT_EQ(r.peak_threads, 0);
      }
    }
  }
  unsetenv("PARPRIMES_PROCESS_TEST_REMOVED");
}

// Over a megabyte on each of standard output and error, written at the same time: a runner
// that reads one pipe to its end before the other would leave the child blocked on a full pipe.
TEST_F(ProcessRunners, OutputBeyondAPipeBufferKeptWholeAndApart) {
  constexpr int kLines = 120000;  // about 1.2 MB a stream
  const std::string script =
      "i=0; while [ $i -lt $1 ]; do echo \"out $i\"; i=$((i+1)); done &\n"
      "j=0; while [ $j -lt $1 ]; do echo \"err $j\" >&2; j=$((j+1)); done; wait";
  std::string out, err;
  for (int i = 0; i < kLines; ++i) {
    out += "out " + std::to_string(i) + "\n";
    err += "err " + std::to_string(i) + "\n";
  }
  ASSERT_GT(out.size(), 1u << 20);
  for (const Runner runner : kRunners) {
    SCOPED_TRACE(name_of(runner));
    const ProcessResult r = run(runner, script_args(script, {std::to_string(kLines)}));
    EXPECT_TRUE(r.exited_with(0));
    EXPECT_EQ(r.out.size(), out.size());
    EXPECT_TRUE(r.out == out) << "standard output differs";
    EXPECT_EQ(r.err.size(), err.size());
    EXPECT_TRUE(r.err == err) << "standard error differs";
    if (runner == Runner::kSupervised) {
      EXPECT_GT(r.cpu_seconds, 0);
    }
  }
}

// run_process waits for the output's end, so what a process the child started writes after
// the child's exit is kept.
TEST_F(ProcessRunners, PlainRunKeepsOutputWrittenAfterTheChildExited) {
  const ProcessResult r =
      run_process(kShell, script_args("echo early; (sleep 0.2; echo late; echo late-err >&2) &"));
  EXPECT_TRUE(r.exited_with(0));
  EXPECT_EQ(r.out, "early\nlate\n");
  EXPECT_EQ(r.err, "late-err\n");
}

// A program that cannot be started is an exception with the reason, from both runners.
TEST_F(ProcessRunners, ProgramThatCannotBeStartedThrows) {
  const TempFolder folder("process_test");
  const std::string not_executable = folder / "not_executable";
  std::ofstream(not_executable) << "#!/bin/sh\nexit 0\n";
  ASSERT_EQ(chmod(not_executable.c_str(), 0644), 0);
  const struct {
    const char* name;
    std::string path;
    int error;
  } cases[] = {
      {"missing", folder / "missing", ENOENT},
      {"in a missing folder", folder / "missing/program", ENOENT},
      {"not executable", not_executable, EACCES},
      {"a folder", folder.path(), EACCES},
  };
  for (const Runner runner : kRunners) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(name_of(runner)) + ": " + c.name);
      try {
        if (runner == Runner::kPlain)
          run_process(c.path, {});
        else
          run_supervised(c.path, {}, Supervision{});
        ADD_FAILURE() << "no exception";
      } catch (const std::system_error& e) {
        EXPECT_EQ(e.code().value(), c.error) << e.what();
        EXPECT_NE(std::string(e.what()).find(c.path), std::string::npos) << e.what();
      }
    }
  }
}

// At the time limit the child and what it started are killed, and what they wrote is kept.
TEST_F(ProcessSupervised, TimeLimitKillsTheChildAndItsGroup) {
  const TempFolder folder("process_test");
  LeftBehind sleeper(folder / "pid");
  Supervision supervision;
  supervision.timeout_seconds = 0.3;
  const ProcessResult r = run_supervised(
      kShell, script_args("sleep 60 & echo $! >\"$1\"; echo started; wait", {folder / "pid"}),
      supervision);
  EXPECT_TRUE(r.timed_out);
  EXPECT_EQ(r.term_signal, SIGKILL);
  EXPECT_EQ(r.exit_status, -1);
  EXPECT_EQ(r.out, "started\n");
  sleeper.expect_ended();
}

// A process left behind holding the output: the run ends at the child's exit with what was
// written until then, the output is flagged as given up, and the process is killed.
TEST_F(ProcessSupervised, OutputHeldByALeftBehindProcessIsGivenUp) {
  const TempFolder folder("process_test");
  LeftBehind sleeper(folder / "pid");
  const ProcessResult r = run(
      Runner::kSupervised,
      script_args("echo early; echo early-err >&2; sleep 60 & echo $! >\"$1\"", {folder / "pid"}));
  EXPECT_TRUE(r.exited_with(0));
  EXPECT_FALSE(r.timed_out);
  EXPECT_TRUE(r.output_left_open);
  EXPECT_EQ(r.out, "early\n");
  EXPECT_EQ(r.err, "early-err\n");
  sleeper.expect_ended();
}

// A process left behind with its output closed: the output ends normally, the process is
// flagged and killed.
TEST_F(ProcessSupervised, ProcessLeftInTheGroupIsFlaggedAndKilled) {
  const TempFolder folder("process_test");
  LeftBehind sleeper(folder / "pid");
  // The child exits only once the sleeper has closed its copies of the pipes.
  const ProcessResult r =
      run(Runner::kSupervised,
          script_args("sleep 60 >&- 2>&- & p=$!; echo $p >\"$1\"\n"
                      "while [ -e /proc/$p/fd/1 ] || [ -e /proc/$p/fd/2 ]; do sleep 0.01; done\n"
                      "echo done",
                      {folder / "pid"}));
  EXPECT_TRUE(r.exited_with(0));
  EXPECT_EQ(r.out, "done\n");
  EXPECT_FALSE(r.output_left_open);
  EXPECT_TRUE(r.left_processes);
  sleeper.expect_ended();
}

// Asked for, the threads are counted while the child runs (at the latest right after its
// start, so at least once, and at least its own thread).
// The pids of the children whose "started-PID" markers are in `folder`.
std::set<pid_t> started_children(const std::string& folder) {
  std::set<pid_t> pids;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with("started-")) pids.insert(static_cast<pid_t>(std::stol(name.substr(8))));
  }
  return pids;
}

// Sixteen supervised children at once are what kill_running_children can reach: of seventeen
// started together, one is refused with an error, and its child killed and reaped, never left
// running out of that reach; the sixteen run on undisturbed. Each child sleeps until the test
// ends it (or a minute has passed, should the test itself die).
TEST_F(ProcessSupervised, OneChildMoreThanTheMostAtOnceIsRefusedAndNotLeftRunning) {
  constexpr int kMostAtOnce = 16;
  const TempFolder folder("process_test");
  const std::vector<std::string> args =
      script_args(": >\"$1/started-$$\"; exec sleep 60", {folder.path()});
  Supervision supervision;
  supervision.timeout_seconds = 120;
  std::vector<ProcessResult> results(kMostAtOnce + 1);
  std::vector<std::string> refusals(kMostAtOnce + 1);
  std::atomic<int> refused{0};
  std::vector<std::thread> threads;
  for (size_t i = 0; i < results.size(); ++i)
    threads.emplace_back([&, i] {
      try {
        results[i] = run_supervised(kShell, args, supervision);
      } catch (const std::system_error& e) {
        refusals[i] = e.what();
        ++refused;
      }
    });
  // The refused run ends at once; then the sixteen children still run, and are ended.
  EXPECT_TRUE(eventually([&] { return refused.load() == 1; }, 30s));
  EXPECT_TRUE(eventually(
      [&] {
        int alive = 0;
        for (const pid_t pid : started_children(folder.path())) alive += running(pid) ? 1 : 0;
        return alive == kMostAtOnce;
      },
      30s));
  for (const pid_t pid : started_children(folder.path())) kill(pid, SIGTERM);
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(refused.load(), 1);
  for (size_t i = 0; i < results.size(); ++i) {
    if (!refusals[i].empty()) {
      EXPECT_NE(refusals[i].find("16 supervised children are running already"), std::string::npos)
          << refusals[i];
      continue;
    }
    EXPECT_EQ(results[i].term_signal, SIGTERM) << results[i].exit_status << " " << results[i].err;
    EXPECT_FALSE(results[i].timed_out);
  }
  // Every child, the refused one too, has been reaped.
  for (const pid_t pid : started_children(folder.path()))
    EXPECT_FALSE(std::filesystem::exists("/proc/" + std::to_string(pid))) << pid << " not reaped";
}

TEST_F(ProcessSupervised, ThreadsAreSampledWhenAskedFor) {
  Supervision supervision;
  supervision.timeout_seconds = 60;
  supervision.count_threads = true;
  const ProcessResult r = run_supervised(kShell, script_args("sleep 0.2"), supervision);
  EXPECT_TRUE(r.exited_with(0));
  EXPECT_GE(r.thread_samples, 1);
  EXPECT_GE(r.peak_threads, 1);
}

// kill_running_children, called from another thread as a signal handler may be, kills the
// child being waited for and every child started afterwards. It acts for good, so the test
// runs in a process of its own (a death test), which reports what it saw on standard error.
bool kill_running_children_ends_both() {
  const TempFolder folder("process_test");
  const std::string started = folder / "started";
  Supervision supervision;
  supervision.timeout_seconds = 30;
  std::thread killer([&] {
    eventually([&] { return std::filesystem::exists(started); });
    parprimes::kill_running_children();
  });
  const ProcessResult running =
      run_supervised(kShell, script_args(": >\"$1\"; sleep 60", {started}), supervision);
  killer.join();
  // Started after the call, the child is killed at once; one that would end on its own in a
  // moment might end before the signal lands, so this one would run on.
  const ProcessResult later = run_supervised(kShell, script_args("sleep 60"), supervision);
  std::fprintf(stderr, "running: signal %d%s; later: signal %d%s\n", running.term_signal,
               running.timed_out ? " (timed out)" : "", later.term_signal,
               later.timed_out ? " (timed out)" : "");
  return running.term_signal == SIGKILL && !running.timed_out && later.term_signal == SIGKILL &&
         !later.timed_out;
}

TEST_F(ProcessSupervised, KillRunningChildrenEndsRunningAndLaterChildren) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::exit(kill_running_children_ends_both() ? 0 : 1), ::testing::ExitedWithCode(0),
              "");
}

}  // namespace
