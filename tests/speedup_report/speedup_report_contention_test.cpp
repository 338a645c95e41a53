// Contention from recorded /proc/stat samples: the machine's busy time less the report's own
// decides whether other programs disturbed a row, and the thread-count rule catches a small
// load on a row that needs every core.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "measure/contention.h"

namespace {

using namespace parprimes::report;

constexpr long kTicks = 100;  // USER_HZ
constexpr int kCores = 2;

// The first line of /proc/stat on a 2-core machine, a second apart (200 ticks in all).
const std::string kBefore = "cpu  55290 0 4068 74858 369 0 101 152 0 0\n";
const std::string kIdle = "cpu  55291 0 4069 75056 369 0 101 152 0 0\n";          // 2 busy
const std::string kOneCoreBusy = "cpu  55388 0 4070 74958 369 0 101 152 0 0\n";   // 100 busy
const std::string kBothBusy = "cpu  55483 0 4075 74858 369 0 101 152 0 0\n";      // 200 busy
const std::string kSlightlyBusy = "cpu  55398 0 4070 74948 369 0 101 152 0 0\n";  // 110 busy

CpuSample sample(const std::string& proc_stat, double own, double wall) {
  return {machine_busy_seconds(proc_stat, kTicks).value(), own, wall};
}

TEST(SpeedupReportContention, BusyTimeIsEveryFieldButIdleAndIowait) {
  // user 55290 + system 4068 + softirq 101 + steal 152, at 100 ticks a second
  EXPECT_DOUBLE_EQ(*machine_busy_seconds(kBefore, kTicks), 596.11);
  EXPECT_DOUBLE_EQ(*machine_busy_seconds(kBefore + "cpu0 1 2 3 4 5 6 7 8\n", 1000), 59.611);
  for (const std::string bad : {"", "cpu0 1 2 3 4 5 6 7 8", "cpu  1 2 3", "intr 5"})
    EXPECT_FALSE(machine_busy_seconds(bad, kTicks)) << bad;
}

TEST(SpeedupReportContention, OthersLoadMarksTheRowsItDisturbed) {
  struct Case {
    const std::string* after;
    double own;  // the report's processor seconds in that second
    int threads;
    double others;
    bool contended;
  };
  const std::vector<Case> cases = {
      {&kIdle, 0.0, 1, 0.02, false},         // an idle machine
      {&kOneCoreBusy, 1.0, 1, 0.0, false},   // the report's own thread is all that ran
      {&kBothBusy, 1.0, 1, 1.0, true},       // another program kept the second core busy
      {&kBothBusy, 1.0, 2, 1.0, true},       // two threads shared the cores with a program
      {&kBothBusy, 2.0, 2, 0.0, false},      // the report's two threads are all that ran
      {&kSlightlyBusy, 1.0, 1, 0.1, false},  // a tenth of a core beside one thread: room left
      {&kSlightlyBusy, 1.0, 2, 0.1, true},   // the same beside a row that needs every core
      {&kSlightlyBusy, 1.0, 8, 0.1, true},   // more threads than cores: as many as cores run
      {&kOneCoreBusy, 1.5, 1, 0.0, false},   // clock skew never gives a negative load
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(*c.after + " own " + std::to_string(c.own) + ", threads " +
                 std::to_string(c.threads));
    const double others =
        others_cpu_seconds(sample(kBefore, 10.0, 100.0), sample(*c.after, 10.0 + c.own, 101.0));
    EXPECT_NEAR(others, c.others, 1e-9);
    EXPECT_EQ(is_contended(others, 1.0, c.threads, kCores, 0.05), c.contended);
  }
}

TEST(SpeedupReportContention, NothingCountsBelowTheTicksNoiseFloor) {
  // 30 ms of others' time over 60 ms of runs is half a core, but within what the ticks blur.
  const double floor = contention_noise_floor(3, kCores);
  EXPECT_GT(floor, 0.03);
  EXPECT_FALSE(is_contended(0.03, 0.06, 1, kCores, floor));
  EXPECT_TRUE(is_contended(0.5, 1.0, 1, kCores, floor));
  EXPECT_FALSE(is_contended(0.5, 0.0, 1, kCores, floor));  // no runs measured
}

}  // namespace
