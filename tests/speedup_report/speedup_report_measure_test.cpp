// How a row is timed (measure.h), with a fake run in place of a program: the warm-up runs
// are run but never kept, every timed run is kept in order, and a run that a signal cut short
// leaves the row with the runs that came before it, marked partial.
#include <gtest/gtest.h>

#include <system_error>
#include <vector>

#include "measure/interrupt.h"
#include "measure/measure.h"
#include "model/catalogue.h"
#include "no_progress.h"

namespace {

using namespace parprimes::report;

TEST(SpeedupReportMeasure, KeepsEveryTimedRunButTheWarmUp) {
  parprimes::testing::NoProgress progress;
  Row row = new_row("s", "form", 2, false);
  const std::vector<double> times = {9.0, 0.3, 0.1, 0.2};  // the warm-up first
  size_t calls = 0;
  measure_row(row, kDefaultWarmup, 3, progress, [&] { return times.at(calls++); });
  EXPECT_EQ(calls, 4u);
  EXPECT_EQ(row.timing.seconds, (std::vector<double>{0.3, 0.1, 0.2}));
  EXPECT_EQ(row.timing.median, 0.2);
  EXPECT_EQ(row.timing.max, 0.3);
  EXPECT_GE(row.others_cpu_seconds, 0);
  EXPECT_GE(row.total_run_seconds, 0);
}

// --warmup: as many untimed runs as asked before the timed ones, none at 0.
TEST(SpeedupReportMeasure, TheWarmUpRunsAreAsManyAsAskedAndNeverKept) {
  for (const int warmup : {0, 1, 3}) {
    SCOPED_TRACE(warmup);
    parprimes::testing::NoProgress progress;
    Row row = new_row("s", "form", 1, true);
    int calls = 0;
    measure_row(row, warmup, 2, progress, [&] { return static_cast<double>(++calls); });
    EXPECT_EQ(calls, warmup + 2);
    EXPECT_EQ(row.timing.seconds,
              (std::vector<double>{warmup + 1.0, warmup + 2.0}));  // the last two calls
    EXPECT_EQ(row.runs_planned, 2);
    EXPECT_FALSE(row.partial());
  }
}

TEST(SpeedupReportMeasure, ARunCutShortKeepsTheRunsBeforeIt) {
  struct Case {
    const char* what;
    size_t cut_at;  // the call that throws: 0 is the warm-up
    std::vector<double> kept;
  };
  for (const Case& c : std::vector<Case>{{"during the warm-up", 0, {}},
                                         {"during the first timed run", 1, {}},
                                         {"during the third timed run", 3, {0.5, 0.25}}}) {
    SCOPED_TRACE(c.what);
    parprimes::testing::NoProgress progress;
    Row row = new_row("s", "form", 1, true);
    size_t calls = 0;
    const std::vector<double> times = {1.0, 0.5, 0.25, 0.125, 0.0625};
    EXPECT_THROW(measure_row(row, kDefaultWarmup, 4, progress,
                             [&] {
                               if (calls == c.cut_at) throw Interrupted(2);
                               return times.at(calls++);
                             }),
                 Interrupted);
    EXPECT_EQ(row.timing.seconds, c.kept);
    // Stopped after some of its runs, the row is partial and says so; with none, it is not
    // a timed row at all.
    EXPECT_EQ(row.runs_planned, 4);
    EXPECT_EQ(row.partial(), !c.kept.empty());
    EXPECT_EQ(partial_mark(row), c.kept.empty() ? "" : "partial (2 of 4 runs)");
  }
}

TEST(SpeedupReportMeasure, AnotherFailureLeavesTheRowUntimed) {
  parprimes::testing::NoProgress progress;
  Row row = new_row("s", "form", 1, true);
  size_t calls = 0;
  EXPECT_THROW(measure_row(row, kDefaultWarmup, 3, progress,
                           [&]() -> double {
                             if (++calls == 3)
                               throw std::system_error(ENOENT, std::generic_category());
                             return 0.5;
                           }),
               std::system_error);
  EXPECT_TRUE(row.timing.seconds.empty());
}

}  // namespace
