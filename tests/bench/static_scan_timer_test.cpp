// The primality test and the block division of static_scan_timer. The program is one unit
// with its own main; compiled here without its entry point, its functions are called
// directly.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#define PARPRIMES_OMIT_MAIN
#include "static_scan_timer/main.cpp"

#include "reference_primes.h"

namespace {

struct PrimalityCase {
  int n;
  int answer;
};

TEST(StaticScanTimerIsPrimeNumber, AnswersTheTableOfKnownNumbers) {
  const std::vector<PrimalityCase> cases = {
      {2, 1},  {3, 1},  {5, 1},  {7, 1},   {999983, 1},  {4, 0},           {9, 0},
      {15, 0}, {25, 0}, {49, 0}, {961, 0}, {1000000, 0}, {INT_MAX - 1, 0},
  };
  for (const PrimalityCase& c : cases) EXPECT_EQ(IsPrimeNumber(c.n), c.answer) << c.n;
}

TEST(StaticScanTimerIsPrimeNumber, AgreesWithASieveFrom2To20000) {
  std::vector<int> expected(20001, 0);
  for (const uint64_t p : parprimes::testing::reference_primes(20000)) expected[p] = 1;
  for (int n = 2; n <= 20000; ++n)
    ASSERT_EQ(IsPrimeNumber(n), expected[static_cast<size_t>(n)]) << n;
}

struct BlockCase {
  int bound, team, thread;
  int64_t first, last;  // the numbers the thread tests; first > last for none
};

TEST(StaticScanTimerBlocks, GiveEachThreadTheCeilingSizedBlockOfItsNumber) {
  const std::vector<BlockCase> cases = {
      {100, 8, 0, 2, 14},
      {100, 8, 6, 80, 92},
      {100, 8, 7, 93, 100},
      {10, 8, 0, 2, 3},
      {10, 8, 3, 8, 9},
      {10, 8, 4, 10, 10},
      {10, 8, 5, 1, 0},
      {10, 8, 7, 1, 0},
      {4, 8, 0, 2, 2},
      {4, 8, 2, 4, 4},
      {4, 8, 3, 1, 0},
      {2, 1, 0, 2, 2},
      {2, 4, 1, 1, 0},
      {1, 1, 0, 1, 0},
      {0, 2, 0, 1, 0},
      {-5, 2, 1, 1, 0},
      {INT_MIN, 3, 0, 1, 0},
      // Where GCC's schedule(static) would give threads 0 and 1 one number more than 2 and
      // 3, this division gives threads 0 to 2 three numbers and thread 3 the one left.
      {11, 4, 0, 2, 4},
      {11, 4, 2, 8, 10},
      {11, 4, 3, 11, 11},
      {INT_MAX, 2, 1, 1073741825, INT_MAX},
  };
  for (const BlockCase& c : cases) {
    const NumberBlock block = staticBlock(c.bound, c.thread, c.team);
    SCOPED_TRACE("bound " + std::to_string(c.bound) + ", thread " + std::to_string(c.thread) +
                 " of " + std::to_string(c.team));
    if (c.first > c.last) {
      EXPECT_GE(block.first, block.end) << "expected no numbers";
    } else {
      EXPECT_EQ(block.first, c.first);
      EXPECT_EQ(block.end - 1, c.last);
    }
  }
}

// For every bound and team: the non-empty blocks ascend with the thread number, touch, and
// cover 2 to the bound exactly once; all but the last hold ceil((bound - 1) / T) numbers,
// and the threads after the last non-empty block take nothing.
TEST(StaticScanTimerBlocks, CoverEveryNumberOnceInAscendingBlocks) {
  for (const int bound :
       {INT_MIN, -5, 0, 1, 2, 3, 4, 10, 11, 100, 1001, 65537, INT_MAX - 1, INT_MAX}) {
    for (const int team : {1, 2, 3, 4, 5, 7, 8, 9, 64, 1000}) {
      SCOPED_TRACE("bound " + std::to_string(bound) + ", team " + std::to_string(team));
      const int64_t numbers = std::max<int64_t>(0, int64_t{bound} - 1);
      const int64_t size = (numbers + team - 1) / team;
      int64_t next = 2;
      bool ended = false;
      for (int t = 0; t < team; ++t) {
        const NumberBlock block = staticBlock(bound, t, team);
        if (block.first >= block.end) {
          ended = true;
          continue;
        }
        ASSERT_FALSE(ended) << "thread " << t << " has numbers after an empty block";
        ASSERT_EQ(block.first, next) << "thread " << t;
        if (block.end - 2 < numbers) {
          ASSERT_EQ(block.end - block.first, size) << "thread " << t;
        }
        next = block.end;
      }
      EXPECT_EQ(next, numbers + 2);
    }
  }
}

}  // namespace
