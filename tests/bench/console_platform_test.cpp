// The benchmarks' platform layer: the wall clock and the reading of the bound argument.
#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <string>
#include <thread>
#include <vector>

#include "console_platform.h"

namespace {

using parprimes::console::clockTicks;
using parprimes::console::intArgument;
using parprimes::console::Ticks;

// A clock of processor time would stand still while the process sleeps.
TEST(ConsoleClock, CountsWholeMillisecondsOfWallTimeAlsoWhileTheProcessSleeps) {
  using std::chrono::steady_clock;
  // The outer readings enclose both tick readings, so outerMs bounds the tick difference from
  // above.
  const auto outerStart = steady_clock::now();
  const Ticks start = clockTicks();
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  const Ticks end = clockTicks();
  const auto outerEnd = steady_clock::now();
  const auto outerMs =
      std::chrono::duration_cast<std::chrono::milliseconds>(outerEnd - outerStart).count();

  EXPECT_GE(start, 0);
  EXPECT_GE(end - start, 59);  // two truncated readings at least 60 ms apart
  // Truncation can add one tick: readings at 0.9 and 61.0 ms differ by 61 ticks, though only 60.1
  // ms passed.
  EXPECT_LE(end - start, outerMs + 1);
}

// Many calls fall within the same millisecond, so equal readings must pass; only a decrease fails.
TEST(ConsoleClock, NeverGoesBack) {
  Ticks previous = clockTicks();
  for (int i = 0; i < 100000; ++i) {
    const Ticks now = clockTicks();
    ASSERT_GE(now, previous);
    previous = now;
  }
}

struct ArgumentCase {
  std::string text;
  int value;
};

TEST(IntArgument, ReadsLikeAtoiAndSaturatesOutOfRange) {
  // Reading stops at the first character that cannot continue the number, so "0x10" gives 0 and
  // "1e5" gives 1. The values one past INT_MAX and INT_MIN pin the exact edge of saturation.
  const std::vector<ArgumentCase> cases = {
      {"", 0},
      {"   ", 0},
      {"abc", 0},
      {"x5", 0},
      {"- 5", 0},
      {"+", 0},
      {"0x10", 0},
      {"42", 42},
      {"  42", 42},
      {"\t\n42", 42},
      {"+42", 42},
      {"-42", -42},
      {"12abc", 12},
      {"1e5", 1},
      {"007", 7},
      {"2147483647", INT_MAX},
      {"-2147483648", INT_MIN},
      {"2147483648", INT_MAX},
      {"-2147483649", INT_MIN},
      {"99999999999999999999999", INT_MAX},
      {"-99999999999999999999999", INT_MIN},
  };
  for (const ArgumentCase& c : cases) {
    // argv holds pointers to mutable char, so each case gets its own writable copies, ended by a
    // null pointer as in main.
    std::string program = "program";
    std::string argument = c.text;
    char* argv[] = {program.data(), argument.data(), nullptr};
    EXPECT_EQ(intArgument(2, argv, 1), c.value) << "argument [" << c.text << "]";
  }
}

TEST(IntArgument, AMissingArgumentReadsAsZero) {
  std::string program = "program";
  // Index 1 holds the null terminator here, so the 0 has to come without reading a string there.
  // An argc of 0 covers an empty command line.
  char* argv[] = {program.data(), nullptr};
  EXPECT_EQ(intArgument(1, argv, 1), 0);
  EXPECT_EQ(intArgument(0, argv, 1), 0);
}

}  // namespace
