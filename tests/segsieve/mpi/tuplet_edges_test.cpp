// The tuplets across a chunk's edge (tuplet_edges.h), without MPI: the primality test against
// the engine's primes over whole ranges (small numbers, around 2^32, 10^18 and the top of 64
// bits) and against composites that fool weaker tests; the tuplets that start before an edge
// and end past it against the engine's counts of the intervals around it, for every edge of a
// range, intervals that end inside a tuplet, and an edge at 2^64 - 1.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "tuplet_edges.h"
#include <parprimes/segsieve.h>

namespace {

namespace ss = parprimes::segsieve;
using parprimes::segsieve_mpi::is_prime;
using parprimes::segsieve_mpi::kWidestSpan;
using parprimes::segsieve_mpi::tuplets_across;

constexpr uint64_t kMax = UINT64_MAX;

// Every number of each range: prime exactly when the engine's walk hands it out.
TEST(SegsieveMpiTupletEdges, IsPrimeAgreesWithTheEngine) {
  struct Range {
    uint64_t first, last;
  };
  const Range ranges[] = {
      {0, 200'000},
      {(uint64_t{1} << 32) - 20'000, (uint64_t{1} << 32) + 20'000},
      {1'000'000'000'000'000'000, 1'000'000'000'000'020'000},
      {kMax - 20'000, kMax},
  };
  for (const Range& range : ranges) {
    SCOPED_TRACE(::testing::Message() << "[" << range.first << ", " << range.last << "]");
    std::vector<uint64_t> primes;
    ss::walk(range.first, range.last, 1, [&](std::span<const uint64_t> batch) {
      primes.insert(primes.end(), batch.begin(), batch.end());
      return true;
    });
    ASSERT_FALSE(primes.empty());
    size_t at = 0;
    for (uint64_t n = range.first;; ++n) {
      const bool listed = at < primes.size() && primes[at] == n;
      if (listed) ++at;
      ASSERT_EQ(is_prime(n), listed) << n;
      if (n == range.last) break;
    }
  }
}

// Composites that pass the strong test to some of the bases, Carmichael numbers, squares and
// products of primes near 2^32; and the primes at the ends of the range.
TEST(SegsieveMpiTupletEdges, IsPrimeRefusesStrongPseudoprimes) {
  const uint64_t composites[] = {
      2047,                       // strong pseudoprime to base 2
      1'373'653,                  // to 2, 3
      25'326'001,                 // to 2, 3, 5
      3'215'031'751,              // to 2, 3, 5, 7
      2'152'302'898'747,          // to 2 .. 11
      3'474'749'660'383,          // to 2 .. 13
      341'550'071'728'321,        // to 2 .. 17
      3'825'123'056'546'413'051,  // to 2 .. 23
      561,
      41041,
      825'265,                        // Carmichael numbers
      4294967291ull * 4294967291ull,  // the largest prime below 2^32, squared
      4294967279ull * 4294967291ull,
      kMax,  // 3 * 5 * 17 * 257 * 641 * 65537 * 6700417
  };
  for (const uint64_t n : composites) EXPECT_FALSE(is_prime(n)) << n;
  for (const uint64_t n : {2ull, 3ull, 37ull, 41ull, 1693ull, 4294967291ull,
                           18446744073709551557ull})  // 2^64 - 59, the largest 64-bit prime
    EXPECT_TRUE(is_prime(n)) << n;
  for (const uint64_t n : {0ull, 1ull, 4ull, 1681ull}) EXPECT_FALSE(is_prime(n)) << n;
}

// The tuplets that start in [first, last] and end in [last + 1, stop], by the engine: those of
// [first, e] that are in neither [first, last] nor [last + 1, e], e the last number a tuplet
// starting by last can reach.
ss::TupletCounts across_by_the_engine(uint64_t first, uint64_t last, uint64_t stop,
                                      unsigned kinds) {
  const uint64_t e = last + std::min(kWidestSpan, stop - last);
  ss::TupletCounts counts{};
  if (e == last) return counts;
  const auto whole = ss::count_tuplets(first, e, kinds, 1);
  const auto before = ss::count_tuplets(first, last, kinds, 1);
  const auto after = ss::count_tuplets(last + 1, e, kinds, 1);
  for (size_t i = 0; i < counts.size(); ++i) counts[i] = whole[i] - before[i] - after[i];
  return counts;
}

// Every edge of small ranges (the tuplets of 5, 7, 11, 13, ... below the wheel, and the first
// of each kind), pieces shorter than a tuplet, a stop inside a tuplet, and edges where a
// sextuplet (97 .. 113, 16057 .. 16073) or quintuplets cross; every kind at once and kinds
// alone.
TEST(SegsieveMpiTupletEdges, TupletsAcrossAnEdgeMatchTheEngine) {
  struct Case {
    uint64_t from, to;  // every last in [from, to]
    uint64_t before;    // the piece is [last - before, last] (cut at 0)
    uint64_t past;      // stop is last + past
    unsigned kinds;
  };
  const Case cases[] = {
      {0, 400, 40, 40, ss::kAllTupletKinds},
      {0, 400, 0, 40, ss::kAllTupletKinds},  // pieces of one number
      {0, 400, 3, 5, ss::kAllTupletKinds},   // short pieces, a stop within reach
      {0, 400, 40, 0, ss::kAllTupletKinds},  // the edge is the stop: nothing
      {16'040, 16'080, 20, 30, ss::tuplet_kind(6)},
      {16'040, 16'080, 20, 30, ss::tuplet_kind(2) | ss::tuplet_kind(5)},
      {1'000'000'000, 1'000'000'300, 100, 100, ss::kAllTupletKinds},
  };
  for (const Case& c : cases) {
    for (uint64_t last = c.from; last <= c.to; ++last) {
      const uint64_t first = last >= c.before ? last - c.before : 0;
      const uint64_t stop = last + c.past;
      SCOPED_TRACE(::testing::Message()
                   << "[" << first << ", " << last << "] stop " << stop << " kinds " << c.kinds);
      ASSERT_EQ(tuplets_across(first, last, stop, c.kinds),
                across_by_the_engine(first, last, stop, c.kinds));
    }
  }
  // The sextuplet 97 .. 113 crosses every edge from 97 to 112, and only once in all.
  EXPECT_EQ(tuplets_across(97, 100, 200, ss::tuplet_kind(6))[5], 1u);
  EXPECT_EQ(tuplets_across(98, 112, 200, ss::tuplet_kind(6))[5], 0u);
}

// At the top of 64 bits an edge's reach ends at 2^64 - 1 without wrapping. Each engine count
// there places every prime below 2^32: three edges.
TEST(SegsieveMpiTupletEdges, LargeAnEdgeNearTwoToThe64DoesNotWrap) {
  for (const uint64_t last : {kMax - 100, kMax - 10, kMax - 1}) {
    SCOPED_TRACE(last);
    EXPECT_EQ(tuplets_across(kMax - 200, last, kMax, ss::kAllTupletKinds),
              across_by_the_engine(kMax - 200, last, kMax, ss::kAllTupletKinds));
  }
  EXPECT_EQ(tuplets_across(kMax - 200, kMax, kMax, ss::kAllTupletKinds), ss::TupletCounts{});
}

}  // namespace
