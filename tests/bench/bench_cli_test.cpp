// The four console benchmarks as a user runs them: exact line structure and bytes, silent
// standard error, exit status, and printed times that agree with the wall time of the run.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include <parprimes/process.h>

namespace {

using parprimes::ProcessResult;
using parprimes::run_process;

// The lines of an output in which every line, the last included, ends with a line feed.
std::vector<std::string> lines(const std::string& out) {
  std::vector<std::string> result;
  EXPECT_TRUE(!out.empty() && out.back() == '\n') << "output does not end with a line feed";
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) result.push_back(line);
  return result;
}

// How the output stream prints a double by default.
std::string streamed(double value) {
  std::ostringstream out;
  out << value;
  return out.str();
}

// The milliseconds behind a duration printed in seconds by the stream's default format; fails
// unless the text is exactly how the stream prints that whole number of milliseconds.
long long printedMilliseconds(const std::string& text) {
  const long long ms = std::llround(std::strtod(text.c_str(), nullptr) * 1000.0);
  EXPECT_EQ(text, streamed(static_cast<double>(ms) / 1000.0)) << "not a whole millisecond";
  return ms;
}

bool isDigits(const std::string& text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

// A decimal number as "%d" prints a non-negative value: no sign, no leading zero.
bool isPrintedCount(const std::string& text) {
  return isDigits(text) && (text == "0" || text[0] != '0');
}

// What "%.4f" prints for a non-negative value: digits, a point and exactly four digits.
bool isFourDecimals(const std::string& text) {
  const size_t point = text.find('.');
  return point != std::string::npos && isPrintedCount(text.substr(0, point)) &&
         text.size() - point - 1 == 4 && isDigits(text.substr(point + 1));
}

void expectCleanExit(const ProcessResult& r) {
  EXPECT_TRUE(r.exited_with(0)) << "status " << r.exit_status << " signal " << r.term_signal;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out.find('\r'), std::string::npos) << "carriage return in the output";
}

TEST(SpeedupCounter, PrintsBothCountsTheirTimesAndTheSpeedUpOnFiveLines) {
  const ProcessResult r = run_process(SPEEDUP_COUNTER, {"ignored", "arguments"});
  expectCleanExit(r);
  const std::vector<std::string> out = lines(r.out);
  ASSERT_EQ(out.size(), 5u) << r.out;
  EXPECT_EQ(out[0], "Serial:");
  EXPECT_EQ(out[2], "Parallel OpenMP:");

  const std::string count = "78498 ";
  ASSERT_EQ(out[1].substr(0, count.size()), count) << out[1];
  ASSERT_EQ(out[3].substr(0, count.size()), count) << out[3];
  const long long serialMs = printedMilliseconds(out[1].substr(count.size()));
  const long long parallelMs = printedMilliseconds(out[3].substr(count.size()));
  EXPECT_EQ(out[4], streamed((static_cast<double>(serialMs) / 1000.0) /
                             (static_cast<double>(parallelMs) / 1000.0)));

  // Wall time: both durations fit in the run. A clock of processor time would count the
  // parallel count once per busy core and overshoot.
  const double printed = static_cast<double>(serialMs + parallelMs) / 1000.0;
  EXPECT_LE(printed, r.seconds + 0.002);
  EXPECT_GE(printed, r.seconds / 10);
}

TEST(ParallelTally, PrintsTheStartLineTheCountAndTheMilliseconds) {
  const ProcessResult r = run_process(PARALLEL_TALLY, {"ignored"});
  expectCleanExit(r);
  const std::vector<std::string> out = lines(r.out);
  ASSERT_EQ(out.size(), 3u) << r.out;
  EXPECT_EQ(out[0], "Parallel calculate begins");
  EXPECT_EQ(out[1], "result is 664579");
  const std::string before = "costs ", after = " ms";
  ASSERT_GT(out[2].size(), before.size() + after.size()) << out[2];
  ASSERT_EQ(out[2].substr(0, before.size()), before) << out[2];
  ASSERT_EQ(out[2].substr(out[2].size() - after.size()), after) << out[2];
  const std::string ms = out[2].substr(before.size(), out[2].size() - before.size() - after.size());
  ASSERT_TRUE(isPrintedCount(ms)) << out[2];
  const double printed = std::stod(ms) / 1000.0;
  EXPECT_LE(printed, r.seconds + 0.001);
  EXPECT_GE(printed, r.seconds / 10);
}

struct ScanTimer {
  const char* path;
  std::string before;  // the message's bytes before the number
  std::vector<std::vector<std::string>> environments;
};

// "花费时间：" and "openMP程序花费时间为：" in GBK; both messages end with "秒" (C3 EB).
const std::string kSeconds = "\xC3\xEB";

std::vector<ScanTimer> scanTimers() {
  return {
      {DYNAMIC_SCAN_TIMER, "\xBB\xA8\xB7\xD1\xCA\xB1\xBC\xE4\xA3\xBA", {{}}},
      {STATIC_SCAN_TIMER,
       "openMP\xB3\xCC\xD0\xF2\xBB\xA8\xB7\xD1\xCA\xB1\xBC\xE4\xCE\xAA\xA3\xBA",
       {{"OMP_NUM_THREADS=1"},
        {"OMP_NUM_THREADS=2"},
        {"OMP_NUM_THREADS=3"},
        {"OMP_NUM_THREADS=64"},
        {"OMP_NUM_THREADS"}}},
  };
}

// The seconds in a scan timer's message, which must be the exact message with nothing after
// it; -1 when it is not.
double printedSeconds(const ScanTimer& timer, const ProcessResult& r) {
  const std::string& out = r.out;
  const size_t prefix = timer.before.size();
  if (out.size() < prefix + kSeconds.size() || out.compare(0, prefix, timer.before) != 0 ||
      out.compare(out.size() - kSeconds.size(), kSeconds.size(), kSeconds) != 0) {
    ADD_FAILURE() << "not the message: [" << out << "]";
    return -1;
  }
  const std::string number = out.substr(prefix, out.size() - prefix - kSeconds.size());
  if (!isFourDecimals(number)) {
    ADD_FAILURE() << "not a number with four decimals: [" << number << "]";
    return -1;
  }
  EXPECT_LE(std::stod(number), r.seconds + 0.001) << "more than the wall time of the run";
  return std::stod(number);
}

TEST(ScanTimers, PrintOnlyTheMessageAndExitWith0ForEveryCommandLine) {
  const std::vector<std::vector<std::string>> commandLines = {
      {},
      {""},
      {"   "},
      {"-5"},
      {"abc"},
      {"x5"},
      {"0"},
      {"1"},
      {"2"},
      {"3"},
      {"4"},
      {"100"},
      {"12abc"},
      {" +500"},
      {"1000", "extra"},
      {"-2147483648"},
      {"-99999999999999999999"},
  };
  for (const ScanTimer& timer : scanTimers()) {
    for (const auto& env : timer.environments) {
      for (const auto& args : commandLines) {
        std::string shown = timer.path;
        for (const auto& e : env) shown += " env " + e;
        for (const auto& a : args) shown += " [" + a + "]";
        SCOPED_TRACE(shown);
        const ProcessResult r = run_process(timer.path, args, env);
        expectCleanExit(r);
        printedSeconds(timer, r);
      }
    }
  }
}

// The answers of the scan are discarded; if the optimiser removed the tests, a long scan
// would print the time of an empty one. Each bound below takes a tenth of a second or more
// on this machine, so 0.01 s leaves a wide margin; a loaded machine only prints more.
TEST(ScanTimers, PrintTheTimeOfARealScan) {
  const std::vector<ScanTimer> timers = scanTimers();
  const ProcessResult dynamicScan = run_process(timers[0].path, {"300000"});
  expectCleanExit(dynamicScan);
  EXPECT_GE(printedSeconds(timers[0], dynamicScan), 0.01);

  const ProcessResult staticScan = run_process(timers[1].path, {"60000"}, {"OMP_NUM_THREADS=2"});
  expectCleanExit(staticScan);
  EXPECT_GE(printedSeconds(timers[1], staticScan), 0.01);
}

}  // namespace
