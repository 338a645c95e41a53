// Every generator and console benchmark run with its standard output lost: pointed at
// /dev/full (every write fails with "no space left") or closed. A program that printed
// something it could not write must exit with 3 and say nothing on standard error; the same
// command line with a working standard output still exits with 0.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <parprimes/process.h>

namespace {

using parprimes::ProcessResult;
using parprimes::run_process;

struct Program {
  const char* name;
  const char* path;
  std::vector<std::string> args;
};

struct Output {
  const char* name;
  const char* redirect;  // appended to the shell's exec line
  int status;
};

// Short runs: every program prints at least one byte.
const std::vector<Program>& programs() {
  static const std::vector<Program> list = {
      {"stepgen_serial", STEPGEN_SERIAL, {"100000"}},
      {"stepgen_serial", STEPGEN_SERIAL, {"2"}},  // prints "2" only
      {"stepgen_omp", STEPGEN_OMP, {"100000"}},
      {"speedup_counter", SPEEDUP_COUNTER, {}},
      {"parallel_tally", PARALLEL_TALLY, {}},
      {"dynamic_scan_timer", DYNAMIC_SCAN_TIMER, {"1000"}},
      {"static_scan_timer", STATIC_SCAN_TIMER, {"1000"}},
  };
  return list;
}

// Runs the program through the shell, which sets up its standard output as `redirect` says;
// standard error stays the runner's pipe.
ProcessResult runWithOutput(const Program& program, const char* redirect) {
  std::vector<std::string> args = {"-c", std::string("exec \"$0\" \"$@\" ") + redirect,
                                   program.path};
  args.insert(args.end(), program.args.begin(), program.args.end());
  return run_process("/bin/sh", args, {"OMP_NUM_THREADS=2"});
}

TEST(LostOutput, EveryProgramExitsWith3AndStaysSilentWhenItsOutputIsLost) {
  const Output outputs[] = {
      {"/dev/full", ">/dev/full", 3},
      {"closed", ">&-", 3},
      {"/dev/null", ">/dev/null", 0},  // control: the same run with a working output
  };
  for (const Program& program : programs()) {
    for (const Output& output : outputs) {
      std::string shown = program.name;
      for (const auto& a : program.args) shown += " " + a;
      SCOPED_TRACE(shown + ", standard output " + output.name);
      const ProcessResult r = runWithOutput(program, output.redirect);
      EXPECT_TRUE(r.exited_with(output.status))
          << "status " << r.exit_status << " signal " << r.term_signal;
      EXPECT_EQ(r.err, "");
    }
  }
}

// A generator run that prints nothing has lost nothing: its status is the usual one, whatever
// became of standard output.
TEST(LostOutput, GeneratorRunsThatPrintNothingKeepTheirStatus) {
  const struct {
    std::vector<std::string> args;
    int status;
  } cases[] = {
      {{"100000", "--no-print"}, 0}, {{"1"}, 0}, {{""}, 0}, {{"abc"}, 2}, {{}, 1},
  };
  for (const char* path : {STEPGEN_SERIAL, STEPGEN_OMP}) {
    for (const auto& c : cases) {
      for (const char* redirect : {">/dev/full", ">&-"}) {
        const Program program{path, path, c.args};
        std::string shown = path;
        for (const auto& a : c.args) shown += " [" + a + "]";
        SCOPED_TRACE(shown + " " + redirect);
        const ProcessResult r = runWithOutput(program, redirect);
        EXPECT_TRUE(r.exited_with(c.status))
            << "status " << r.exit_status << " signal " << r.term_signal;
        EXPECT_EQ(r.err, "");
      }
    }
  }
}

}  // namespace
