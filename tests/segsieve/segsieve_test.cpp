// The engine against known values of pi(x) and against Debian's primesieve library: counts,
// sums and walks at 1, 2 and 3 threads, over intervals that cross the engine's internal
// edges (segments, chunks, 2^32, 2^63, 2^64 - 1), and its contract (reuse, concurrency,
// teams it does not get, early stop, errors).
#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <thread>
#include <vector>

#include "cache_size.h"
#include "oracle.h"
#include "segsieve.h"

namespace ss = parprimes::segsieve;
using parprimes::testing::count_sum_of;
using parprimes::testing::oracle_primes;

namespace {

constexpr int kTeams[] = {1, 2, 3};
constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();

struct Interval {
  uint64_t start, stop;
};

std::vector<uint64_t> walked(const ss::Sieve& sieve, Interval iv, int threads) {
  std::vector<uint64_t> primes;
  uint64_t previous_last = 0;
  bool ordered = true;
  sieve.walk(iv.start, iv.stop, threads, [&](std::span<const uint64_t> batch) {
    if (batch.empty() || (!primes.empty() && batch.front() <= previous_last)) ordered = false;
    primes.insert(primes.end(), batch.begin(), batch.end());
    previous_last = primes.back();
    return true;
  });
  EXPECT_TRUE(ordered) << "batches must be non-empty and ascending";
  return primes;
}

// count_sum of every interval at 1, 2 and 3 threads against the oracle, and its walk at
// the teams in walk_teams.
void expect_oracle(const ss::Sieve& sieve, const std::vector<Interval>& intervals,
                   const std::vector<int>& walk_teams = {1, 2, 3}) {
  for (const Interval& iv : intervals) {
    const std::vector<uint64_t> expected = oracle_primes(iv.start, iv.stop);
    for (const int t : kTeams) {
      SCOPED_TRACE(::testing::Message() << "[" << iv.start << ", " << iv.stop << "] threads " << t);
      EXPECT_EQ(sieve.count_sum(iv.start, iv.stop, t), count_sum_of(expected));
      if (std::find(walk_teams.begin(), walk_teams.end(), t) != walk_teams.end()) {
        EXPECT_EQ(walked(sieve, iv, t), expected);
      }
    }
  }
}

}  // namespace

TEST(SegsieveCount, MatchesPiOfPowersOfTen) {
  const uint64_t pi[] = {0, 4, 25, 168, 1229, 9592, 78498, 664579, 5761455, 50847534};
  uint64_t bound = 1;
  for (const uint64_t expected : pi) {
    for (const int t : kTeams) EXPECT_EQ(ss::count(0, bound, t), expected) << bound << " t" << t;
    bound *= 10;
  }
}

TEST(SegsieveCount, LargeMatchesPiOfPowersOfTen) {
  for (const int t : kTeams) EXPECT_EQ(ss::count(0, 10000000000, t), 455052511u) << t;
  EXPECT_EQ(ss::count(0, 100000000000, 2), 4118054813u);
}

TEST(SegsieveOracle, EveryIntervalBelow300) {
  SKIP_WITHOUT_ORACLE();
  const std::vector<uint64_t> primes = oracle_primes(0, 299);
  const ss::Sieve sieve(299);
  for (uint64_t a = 0; a < 300; ++a) {
    for (uint64_t b = 0; b < 300; ++b) {
      std::vector<uint64_t> expected;
      for (const uint64_t p : primes)
        if (p >= a && p <= b) expected.push_back(p);
      const int t = a % 8 == 0 ? static_cast<int>(b % 3) + 1 : 1;
      ASSERT_EQ(sieve.count_sum(a, b, t), count_sum_of(expected)) << a << " " << b;
      ASSERT_EQ(walked(sieve, {a, b}, t), expected) << a << " " << b;
    }
  }
}

TEST(SegsieveOracle, IntervalsAcrossSegmentAndChunkEdges) {
  SKIP_WITHOUT_ORACLE();
  const uint64_t e = 30 * ss::segment_bytes();  // numbers per segment
  const ss::Sieve sieve(1000000000000);
  expect_oracle(sieve, {
                           {e - 100, e + 100},
                           {e - 1, e},
                           {e, e + 1},
                           {2 * e - 29, 2 * e + 29},
                           {0, 3 * e + 7},
                           {5 * e - 31, 9 * e + 29},
                           {1, 100000000},  // chunks of two segments and more
                           {999999000000, 1000000000000},
                           {4294967296 - 1000000, 4294967296 + 1000000},  // 2^32
                       });
}

TEST(SegsieveOracle, LargeIntervalsNearTwoToThe63And64) {
  SKIP_WITHOUT_ORACLE();
  const ss::Sieve sieve(kMax);
  const uint64_t two63 = uint64_t{1} << 63;
  // Each call positions every prime below 2^32 (about a second): two intervals, walked once.
  expect_oracle(sieve, {{two63 - 100000, two63 + 100000}, {kMax - 1000000, kMax}}, {2});
  EXPECT_EQ(sieve.count_sum(kMax - 58, kMax, 2), (ss::CountSum{1, kMax - 58}));
}

TEST(SegsieveSieve, ServesSubIntervalsConcurrentlyLikeOneCall) {
  const uint64_t stop = 2000000000;
  const ss::Sieve sieve(stop, 2);
  const std::vector<Interval> parts = {{0, 700000000}, {700000001, 1400000000}, {1400000001, stop}};
  std::vector<ss::CountSum> results(parts.size());
  std::vector<std::thread> callers;
  for (size_t k = 0; k < parts.size(); ++k)
    callers.emplace_back(
        [&, k] { results[k] = sieve.count_sum(parts[k].start, parts[k].stop, 2); });
  for (std::thread& c : callers) c.join();
  ss::CountSum total;
  for (const ss::CountSum& r : results) {
    total.count += r.count;
    total.sum += r.sum;
  }
  EXPECT_EQ(total, ss::count_sum(0, stop, 1));
  EXPECT_EQ(total.count, 98222287u);
}

TEST(SegsieveSieve, GivesTheSameResultInsideAParallelRegion) {
  const ss::CountSum expected = ss::count_sum(1000000, 300000000, 1);
  const int saved_levels = omp_get_max_active_levels();
  omp_set_max_active_levels(1);
  std::vector<ss::CountSum> inside(2);
  std::vector<uint64_t> walked_count(2, 0);
#pragma omp parallel num_threads(2)
  {
    const auto me = static_cast<size_t>(omp_get_thread_num());
    inside[me] = ss::count_sum(1000000, 300000000, 3);
    ss::walk(1000000, 300000000, 3, [&](std::span<const uint64_t> batch) {
      walked_count[me] += batch.size();
      return true;
    });
  }
  omp_set_max_active_levels(saved_levels);
  for (size_t me = 0; me < inside.size(); ++me) {
    EXPECT_EQ(inside[me], expected) << "member " << me;
    EXPECT_EQ(walked_count[me], expected.count) << "member " << me;
  }
}

TEST(SegsieveWalk, StopsWhenTheSinkSaysSo) {
  for (const int t : kTeams) {
    int calls = 0;
    const bool completed = ss::walk(0, 1000000000, t, [&](std::span<const uint64_t>) {
      ++calls;
      return calls < 3;
    });
    EXPECT_FALSE(completed);
    EXPECT_EQ(calls, 3) << t;
  }
  EXPECT_TRUE(ss::walk(10, 5, 1, [](std::span<const uint64_t>) { return false; }));
}

TEST(SegsieveErrors, RejectsAStopAboveTheStateAndBadThreadCounts) {
  const ss::Sieve sieve(1000);
  EXPECT_THROW(sieve.count(0, 1001, 1), std::invalid_argument);
  EXPECT_THROW(sieve.walk(0, 1001, 1, [](auto) { return true; }), std::invalid_argument);
  EXPECT_THROW(sieve.count(0, 10, -1), std::invalid_argument);
  EXPECT_THROW(sieve.count(0, 10, ss::kMaxThreads + 1), std::invalid_argument);
  EXPECT_EQ(sieve.count(0, 1000, ss::kMaxThreads), 168u);
  EXPECT_EQ(sieve.count(500, 499, 1), 0u);
}

TEST(SegsieveIsqrt, IsExactAtTheSquaresAndAt64Bits) {
  const std::vector<std::pair<uint64_t, uint64_t>> cases = {
      {0, 0},
      {1, 1},
      {3, 1},
      {4, 2},
      {99, 9},
      {100, 10},
      {4294967295ull * 4294967295ull, 4294967295ull},
      {4294967295ull * 4294967295ull - 1, 4294967294ull},
      {(uint64_t{1} << 62) - 1, (uint64_t{1} << 31) - 1},
      {kMax, 4294967295ull}};
  for (const auto& [n, root] : cases) EXPECT_EQ(ss::isqrt(n), root) << n;
}
