// The pairs' logic with a program runner of the test's own (pairs/program_runner.h): what a
// pair makes of what its programs print and how they end, without any program. The program
// tests (speedup_report_runs_test) cannot make a real generator disagree or fail.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "measure/interrupt.h"
#include "model/report_options.h"
#include "no_progress.h"
#include "output/progress_line.h"
#include "pairs/pairs.h"

namespace {

using namespace parprimes::report;
using parprimes::ProcessResult;

// Answers every run from `answer`, given the program's file name, its arguments and its
// environment, and counts the runs.
class FakeRunner final : public ProgramRunner {
 public:
  using Answer =
      std::function<ProcessResult(const std::string& program, const std::vector<std::string>& args,
                                  const std::vector<std::string>& env)>;
  explicit FakeRunner(Answer answer) : answer_(std::move(answer)) {}
  ProcessResult run(const std::string& path, const std::vector<std::string>& args,
                    const std::vector<std::string>& env) override {
    ++runs;
    return answer_(path.substr(path.rfind('/') + 1), args, env);
  }
  int runs = 0;

 private:
  Answer answer_;
};

ProcessResult exited(int status, std::string out, std::string err = "") {
  ProcessResult run;
  run.exit_status = status;
  run.out = std::move(out);
  run.err = std::move(err);
  run.seconds = 0.01;
  return run;
}

Options options_for(PairId id, uint64_t bound) {
  Options options;
  options.pairs = {id};
  options.bounds[id] = bound;
  options.threads = {1, 2};
  options.repeat = 1;
  return options;
}

PairResult run_with(PairId id, const Options& options, FakeRunner& runner) {
  parprimes::testing::NoProgress progress;
  const RunContext context{options, "/nowhere", progress, 1, runner};
  PairResult pair;
  run_pair(id, context, pair);
  return pair;
}

// The generator's primes up to 100 as stepgen prints them, with `wrong` in place of 97.
std::string primes_to_100(const std::string& wrong = "97") {
  std::string out;
  for (int n = 2; n <= 100; ++n) {
    bool prime = true;
    for (int d = 2; d * d <= n; ++d) prime = prime && n % d != 0;
    if (prime) out += (out.empty() ? "" : " ") + (n == 97 ? wrong : std::to_string(n));
  }
  return out;
}

// A parallel form that prints other primes, and one whose timed runs fail, each leave their
// row unverified with one message naming why; the serial row and its timing stay.
TEST(SpeedupReportPairs, DisagreementsAndFailedRunsLeaveTheirRowsUnverified) {
  FakeRunner runner([](const std::string& program, const std::vector<std::string>& args,
                       const std::vector<std::string>& env) {
    const bool timed = args.size() == 2;  // BOUND --no-print
    const bool two = !env.empty() && env[0] == "OMP_NUM_THREADS=2";
    if (program == "stepgen_omp" && two && !timed) return exited(0, primes_to_100("91"));
    if (program == "stepgen_omp" && !two && timed) return exited(3, "", "out of memory\n");
    return exited(0, timed ? "" : primes_to_100());
  });
  const PairResult pair = run_with(PairId::generator, options_for(PairId::generator, 100), runner);

  ASSERT_EQ(pair.rows.size(), 3u);
  EXPECT_TRUE(pair.rows[0].verified);
  EXPECT_EQ(pair.rows[0].timing.seconds.size(), 1u);
  EXPECT_FALSE(pair.rows[1].verified);
  EXPECT_FALSE(pair.rows[2].verified);
  EXPECT_FALSE(pair.rows[1].speedup.has_value());
  EXPECT_FALSE(pair.verified());
  EXPECT_EQ(pair.failures,
            (std::vector<std::string>{
                "generator: stepgen_omp (2 threads) disagrees with stepgen_serial at bound 100: "
                "97 is missing and 91 is extra (expected 25 values, got 25)",
                "generator: stepgen_omp (1 thread) disagrees with a clean run at bound 100: "
                "exit status 3: out of memory"}));
}

// The progress estimate plans the runs a pair makes: with one core each run is one serial
// run's work, so the plan counts them. The distributed pair makes a row per rank count.
// --warmup reaches every pair, the distributed one too: the plan counts its warm-up runs.
TEST(SpeedupReportPairs, ThePlanCountsTheRunsOfEveryRankCount) {
  for (const int warmup : {0, 1, 3})
    for (const std::vector<int>& ranks : {std::vector<int>{1, 2}, std::vector<int>{1, 2, 4, 8}}) {
      SCOPED_TRACE(warmup);
      Options options = options_for(PairId::distributed, 100);
      options.ranks = ranks;
      options.warmup = warmup;
      FakeRunner runner([](const std::string&, const std::vector<std::string>&,
                           const std::vector<std::string>&) { return exited(0, "25 1060\n"); });
      const PairResult pair = run_with(PairId::distributed, options, runner);
      EXPECT_TRUE(pair.verified()) << testing::PrintToString(pair.failures);
      EXPECT_EQ(pair.rows.size(), ranks.size() + 1);
      EXPECT_EQ(planned_work(options, 1), std::vector<double>{static_cast<double>(runner.runs)})
          << ranks.size() << " rank counts";
    }
}

// Progress that raises SIGINT, as Ctrl-C would, just before timed run `run` of `form`'s
// first row.
class SignalBefore final : public RunProgress {
 public:
  SignalBefore(std::string form, int run) : form_(std::move(form)), run_(run) {}
  void show(std::string_view form, int, bool, int run, int) override {
    if (form == form_ && run == run_ && !raised_) {
      raised_ = true;
      raise(SIGINT);
    }
  }
  void show(std::string_view) override {}
  void run_done() override {}

 private:
  std::string form_;
  int run_;
  bool raised_ = false;
};

// Ctrl-C during a row's third of five runs, in the pairs that call their forms in-process
// (trial, counting) and in those that spawn programs (generator, distributed): the run under
// way ends and counts, and the row stays, partial with its 3 runs and no speed-up; the rows
// before it stay whole, the rows after it, never timed, go. The signal stays noted for the
// life of the process, so each case runs in a child of its own (as a death test does).
TEST(SpeedupReportPairs, ASignalDuringARowKeepsItPartialInEveryKindOfPair) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    PairId id;
    uint64_t bound;
    std::string form;  // the row the signal stops
    size_t row;        // its place in the pair
  };
  const std::vector<Case> cases = {{PairId::trial, 1000, "find_primes_multi_naive", 1},
                                   {PairId::counting, 1000, "countPrimeParallelOpenMP", 1},
                                   {PairId::generator, 100, "stepgen_omp", 1},
                                   {PairId::distributed, 100, "segsieve_mpi", 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.form);
    auto stop_a_row = [&] {
      install_interrupt_handlers();
      Options options = options_for(c.id, c.bound);
      options.repeat = 5;
      // The ranks' runs are told by the segsieve_mpi they start, not by mpirun's name: the
      // pair finds mpirun on PATH, and a machine without Open MPI has none.
      FakeRunner runner([](const std::string& program, const std::vector<std::string>& args,
                           const std::vector<std::string>&) {
        const bool ranks = std::any_of(args.begin(), args.end(), [](const std::string& arg) {
          return arg.ends_with("/segsieve_mpi");
        });
        if (program == "segsieve" || ranks) return exited(0, "25 1060\n");
        return exited(0, args.size() == 2 ? "" : primes_to_100());
      });
      SignalBefore progress(c.form, 3);
      const RunContext context{options, "/nowhere", progress, 1, runner};
      PairResult pair;
      EXPECT_THROW(run_pair(c.id, context, pair), Interrupted);
      EXPECT_TRUE(pair.incomplete);
      ASSERT_EQ(pair.rows.size(), c.row + 1);
      for (size_t r = 0; r < c.row; ++r) {
        EXPECT_FALSE(pair.rows[r].partial());
        EXPECT_EQ(pair.rows[r].timing.seconds.size(), 5u);
      }
      const Row& stopped = pair.rows[c.row];
      EXPECT_EQ(stopped.form, c.form);
      EXPECT_TRUE(stopped.partial());
      EXPECT_EQ(partial_mark(stopped), "partial (3 of 5 runs)");
      EXPECT_TRUE(stopped.verified);
      EXPECT_FALSE(stopped.speedup.has_value());
      EXPECT_TRUE(pair.rows[0].speedup.has_value());
    };
    EXPECT_EXIT(
        {
          stop_a_row();
          std::exit(::testing::Test::HasFailure() ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "");
  }
}

}  // namespace
