// The engine against known values of pi(x) and against Debian's primesieve library: counts,
// sums, k-tuplet counts and walks at 1, 2 and 3 threads, over intervals that cross the engine's
// internal edges (segments, chunks, 2^32, 2^63, 2^64 - 1), and its contract (reuse, concurrency,
// teams it does not get, early stop, errors); the walk of tuplet members against the walk of
// all the primes.
#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <array>
#include <bit>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <future>
#include <initializer_list>
#include <limits>
#include <memory>
#include <span>
#include <stdexcept>
#include <thread>
#include <vector>

#include "cache_size.h"
#include "chunk_planner.h"
#include "cpu_features.h"
#include "isqrt.h"
#include "kernels.h"
#include "oracle.h"
#include "position.h"
#include "segment_sieve.h"
#include "tuplets.h"
#include "wheel.h"
#include <parprimes/segsieve.h>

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

// A run with PARPRIMES_ISA naming a set this machine lacks (CTest runs the exact tables once
// per set) skips every test: the engine would run a narrower set, and a pass would claim a path
// that never ran. GoogleTest still sums such a run up as passed: CTest reads the "Skipped:"
// line (tests/segsieve/CMakeLists.txt).
class IsaEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    const char* value = std::getenv("PARPRIMES_ISA");
    if (value == nullptr) return;
    for (const ss::Isa isa : {ss::Isa::portable, ss::Isa::avx2, ss::Isa::avx512}) {
      if (ss::isa_name(isa) == value && isa > ss::best_isa())
        GTEST_SKIP() << "Skipped: PARPRIMES_ISA=" << value << " asks for a set this machine lacks"
                     << " (it has " << ss::isa_name(ss::best_isa()) << ")";
    }
  }
};
[[maybe_unused]] const auto* const kIsaEnvironment =
    ::testing::AddGlobalTestEnvironment(new IsaEnvironment);

// The instruction sets this machine has, the portable form first.
std::vector<ss::Isa> machine_isas() {
  std::vector<ss::Isa> sets;
  for (const ss::Isa isa : {ss::Isa::portable, ss::Isa::avx2, ss::Isa::avx512})
    if (isa <= ss::best_isa()) sets.push_back(isa);
  return sets;
}

// Segments for the kernels: seg[0, len) and zero bytes up to a whole word past it, with
// lengths around the register widths (8, 32, 64 bytes), random bytes of two densities,
// all ones, and single bits at the edges of words and registers.
struct KernelCase {
  std::string name;
  std::vector<uint8_t> bytes;  // len + 8 bytes, zero from len on
  uint64_t len;
};
std::vector<KernelCase> kernel_cases() {
  std::vector<KernelCase> cases;
  uint64_t x = 0x9E3779B97F4A7C15u;
  const auto next = [&x] {
    x ^= x << 13, x ^= x >> 7, x ^= x << 17;
    return x;
  };
  for (const uint64_t len : std::initializer_list<uint64_t>{1, 7, 8, 9, 31, 32, 33, 40, 63, 64, 65,
                                                            95, 127, 128, 129, 1000, 4099}) {
    const auto make = [&](const std::string& what, auto byte) {
      KernelCase c{what + " " + std::to_string(len), std::vector<uint8_t>(len + 8, 0), len};
      for (uint64_t k = 0; k < len; ++k) c.bytes[k] = byte(k);
      cases.push_back(std::move(c));
    };
    make("zero", [](uint64_t) { return uint8_t{0}; });
    make("ones", [](uint64_t) { return uint8_t{0xFF}; });
    make("dense", [&](uint64_t) { return static_cast<uint8_t>(next() | next()); });
    make("sparse", [&](uint64_t) { return static_cast<uint8_t>(next() & next() & next()); });
    // Bit 0 and bit 7 of the bytes that start and end a word, a 32- and a 64-byte block.
    make("edges", [](uint64_t k) {
      const uint64_t m = k % 64;
      return static_cast<uint8_t>((m == 0 || m == 8 || m == 32 ? 0x01 : 0) |
                                  (m == 7 || m == 31 || m == 63 ? 0x80 : 0));
    });
    // A twin across every word edge: bit 63 of a word and bit 0 of the next.
    make("twins across words", [](uint64_t k) {
      return static_cast<uint8_t>(k % 8 == 7 ? 0x80 : k % 8 == 0 ? 0x01 : 0);
    });
  }
  return cases;
}

}  // namespace

// Every form of each segment loop against the portable one (and the count, the sum and the
// extract against a bit-by-bit reading), on the sets this machine has.
TEST(SegsieveKernels, EveryFormGivesThePortableResult) {
  const std::vector<KernelCase> cases = kernel_cases();
  for (const ss::Isa isa : machine_isas()) {
    for (const KernelCase& c : cases) {
      SCOPED_TRACE(::testing::Message() << ss::isa_name(isa) << ", " << c.name);
      const uint8_t* seg = c.bytes.data();
      std::vector<uint64_t> expected;
      const uint64_t first_byte = 1000003;
      for (uint64_t k = 0; k < c.len; ++k)
        for (uint32_t j = 0; j < 8; ++j)
          if (seg[k] >> j & 1) expected.push_back(30 * (first_byte + k) + ss::wheel::kResidue[j]);
      EXPECT_EQ(ss::kernels::count_bits(isa, seg, c.len), expected.size());
      uint64_t sum = 0;
      for (const uint64_t p : expected) sum += p;
      EXPECT_EQ(ss::kernels::sum_bits(isa, seg, c.len, first_byte), sum);
      // Near 2^64, where the sum wraps: the same sum of numbers 30 (2^59 - 1000003) more each.
      const uint64_t far = (uint64_t{1} << 59) - first_byte;
      EXPECT_EQ(ss::kernels::sum_bits(isa, seg, c.len, first_byte + far),
                sum + 30 * far * expected.size());
      std::vector<uint64_t> out(expected.size() + 9, 7);
      EXPECT_EQ(ss::kernels::extract_to(isa, seg, c.len, first_byte, out.data()), expected.size());
      EXPECT_TRUE(std::equal(expected.begin(), expected.end(), out.begin()));
      EXPECT_EQ(
          std::count(out.begin() + static_cast<std::ptrdiff_t>(expected.size()), out.end(), 7), 9)
          << "written past the last number";
      for (const unsigned kinds : {0x3Eu, 0x02u, 0x04u, 0x28u}) {
        std::array<uint64_t, 7> portable{}, wide{};
        const uint64_t words = (c.len + 7) / 8;
        ss::kernels::count_tuplets(ss::Isa::portable, seg, words, kinds, portable);
        ss::kernels::count_tuplets(isa, seg, words, kinds, wide);
        EXPECT_EQ(wide, portable) << "kinds " << kinds;
      }
      // The pre-sieve's combine: streams at different offsets into the case's bytes and a
      // random stream, ANDed into a buffer whose bytes past n stay as they were.
      std::vector<uint8_t> noise(c.len + 64 + ss::kernels::kPatterns);
      for (uint8_t& b : noise)
        b = static_cast<uint8_t>((c.len * 131 + static_cast<uint64_t>(&b - noise.data()) * 7919) >>
                                 3);
      ss::kernels::PatternSources src{};
      for (size_t s = 0; s < src.size(); ++s)
        src[s] = s % 2 == 0 ? noise.data() + s : c.bytes.data();
      const size_t n = c.len;
      std::vector<uint8_t> got(n + 64, 0xA5), want(n + 64, 0xA5);
      ss::kernels::and_patterns(ss::Isa::portable, want.data(), src, n);
      ss::kernels::and_patterns(isa, got.data(), src, n);
      EXPECT_EQ(got, want);
    }
  }
}

TEST(SegsieveKernels, SelectFindsTheKthSetBit) {
  uint64_t x = 12345;
  std::vector<uint64_t> words = {1, uint64_t{1} << 63, ~uint64_t{0}, 0x8000000000000001u};
  for (int i = 0; i < 200; ++i) {
    x ^= x << 13, x ^= x >> 7, x ^= x << 17;
    words.push_back(x | 1);
  }
  for (const ss::Isa isa : machine_isas()) {
    for (const uint64_t w : words) {
      uint32_t k = 0;
      for (uint32_t bit = 0; bit < 64; ++bit) {
        if ((w >> bit & 1) == 0) continue;
        EXPECT_EQ(ss::kernels::select_bit(isa, w, k), bit)
            << ss::isa_name(isa) << " word " << w << " k " << k;
        ++k;
      }
    }
  }
}

// Every form positions a batch of large primes where the scalar wheel arithmetic does: at
// chunk starts where 30 first is a multiple of one of the primes, or one byte either side (the
// double quotient's correction both ways), below a prime's square (the first multiple is its
// square), up to the last byte below 2^64, and in batches that do not fill a register.
TEST(SegsievePosition, EveryFormGivesTheScalarPositions) {
  uint64_t x = 0x2545F4914F6CDD1Du;
  const auto next = [&x] {
    x ^= x << 13, x ^= x >> 7, x ^= x << 17;
    return x;
  };
  const auto expect_scalar_positions = [](const std::vector<uint32_t>& q,
                                          const std::vector<uint32_t>& a, uint64_t first) {
    const size_t n = q.size();
    std::vector<uint64_t> want_rel(n);
    std::vector<uint32_t> want_b(n);
    for (size_t k = 0; k < n; ++k) {
      const ss::wheel::Position pos = ss::wheel::k210::first_multiple(q[k], a[k], first);
      want_rel[k] = pos.byte - first;
      want_b[k] = pos.b;
    }
    for (const ss::Isa isa : machine_isas()) {
      std::vector<uint64_t> rel(n);
      std::vector<uint32_t> b(n);
      ss::position_batch(isa, q.data(), a.data(), n, first, rel.data(), b.data());
      EXPECT_EQ(rel, want_rel) << ss::isa_name(isa) << " first " << first << " q " << q[0];
      EXPECT_EQ(b, want_b) << ss::isa_name(isa) << " first " << first << " q " << q[0];
    }
  };
  // 30 first a multiple of p whose double quotient rounds one below it (q, a, first).
  const uint64_t low_estimates[][3] = {{104640689, 6, 112357078397674656},
                                       {79388734, 0, 85243001386785253},
                                       {21844445, 4, 93821177647907658}};
  for (const auto& [q, a, first] : low_estimates)
    expect_scalar_positions(std::vector<uint32_t>(9, static_cast<uint32_t>(q)),
                            std::vector<uint32_t>(9, static_cast<uint32_t>(a)), first);

  const uint64_t least_q = ss::kLeastBatchPrime / 30 + 1;
  const uint64_t most_q = (uint64_t{1} << 32) / 30 - 1;
  const uint64_t last_byte = kMax / 30;
  for (int trial = 0; trial < 200; ++trial) {
    const size_t n = 1 + next() % 67;
    std::vector<uint32_t> q(n), a(n);
    for (size_t k = 0; k < n; ++k) {
      q[k] =
          static_cast<uint32_t>(k == 0 && trial % 3 == 0   ? most_q - next() % 4
                                : k == 0 && trial % 3 == 1 ? least_q + next() % 4
                                                           : least_q + next() % (most_q - least_q));
      a[k] = static_cast<uint32_t>(next() % 8);
    }
    const uint64_t p = 30 * uint64_t{q[0]} + ss::wheel::kResidue[a[0]];
    uint64_t first = 0;
    switch (trial % 5) {
      case 0:
        first = std::min(last_byte, p * (1 + next() % (last_byte / p)) - 1 + next() % 3);
        break;
      case 1:
        first = next() % (p * p / 30);
        break;
      case 2:
        first = last_byte - next() % 3;
        break;
      default:
        first = next() % last_byte;
        break;
    }
    expect_scalar_positions(q, a, first);
  }
}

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

// A resieved Sieve keeps only the primes up to 2^16 and sieves the others again, a window at a
// time, while a call positions them: past 1.6 * 10^16, where it starts doing so, and up to 2^64.
TEST(SegsieveOracle, ResievedSievingPrimesGiveTheSameResults) {
  SKIP_WITHOUT_ORACLE();
  const uint64_t e17 = 100000000000000000;
  const ss::Sieve sieve(2 * e17, 0, ss::SievingPrimes::resieved);
  // 2 * 10^7 long: the multiples of the primes just past 2^16 (65537, 65539) decide a few
  // counts there.
  expect_oracle(sieve, {{e17 - 100000, e17 + 20000000}, {2 * e17 - 1000, 2 * e17}}, {1});
}

// A large prime whose step spans the whole chunk hits it at most once and is filed as that
// one crossing; here that is the primes from about 5 * 10^7 (a chunk of a few segments) up to
// 10^9, beside large primes filed the usual way, over whole segments and a short last one.
TEST(SegsieveOracle, PrimesHittingAShortChunkOnceAreCrossedOff) {
  SKIP_WITHOUT_ORACLE();
  const uint64_t e = 30 * ss::segment_bytes();  // numbers per segment
  const uint64_t e18 = 1000000000000000000;
  const ss::Sieve sieve(e18 + 100 * e);
  expect_oracle(sieve, {{e18, e18 + 5 * e + 17}, {e18 + 7 * e - 29, e18 + 8 * e + 1}}, {1, 2});
}

// A segment sieved in parts (the small primes part by part, the wide ones over the whole
// segment) gives the bytes of the same segment sieved whole, in every size class: here the
// tiny primes up to 16 Ki, small, wide and medium ones up to 2^20 and large ones up to the
// root, over whole segments and a short last one.
TEST(SegsieveSegmentSieve, PartsOfASegmentGiveTheWholeSegmentsBytes) {
  constexpr uint64_t kSegment = 256 * 1024;
  const uint64_t first = 10000000000000 / 30;  // 10^13
  const uint64_t last = first + 3 * kSegment + 12345;
  const uint64_t root = ss::isqrt(30 * last + 29);
  // The wheel-30 bits of the primes from 7 up to the root.
  std::vector<bool> composite(root + 1);
  std::vector<uint8_t> bits(root / 30 + 1, 0);
  for (uint64_t n = 2; n <= root; ++n) {
    if (composite[n]) continue;
    for (uint64_t m = n * n; m <= root; m += n) composite[m] = true;
    const uint32_t j = ss::wheel::residue_index(static_cast<uint32_t>(n % 30));
    if (n > 5 && j < 8) bits[n / 30] = static_cast<uint8_t>(bits[n / 30] | 1u << j);
  }
  const auto sieved = [&](uint64_t part) {
    std::vector<uint8_t> out;
    ss::SegmentSieve sieve(kSegment, part);
    sieve.run(bits, root, first, last, 0xFF, 0xFF,
              [&](const uint8_t* seg, uint64_t len, uint64_t first_byte) {
                EXPECT_EQ(first_byte, first + out.size());
                out.insert(out.end(), seg, seg + len);
                return true;
              });
    return out;
  };
  const std::vector<uint8_t> whole = sieved(kSegment);
  ASSERT_EQ(whole.size(), last - first + 1);
  for (const uint64_t part : {kSegment / 4, uint64_t{16 * 1024}}) {
    SCOPED_TRACE(::testing::Message() << "parts of " << part << " bytes");
    EXPECT_TRUE(sieved(part) == whole);
  }
#ifdef PARPRIMES_HAVE_PRIMESIEVE
  uint64_t count = 0;
  for (const uint8_t byte : whole) count += static_cast<uint64_t>(std::popcount(byte));
  EXPECT_EQ(count, oracle_primes(30 * first, 30 * last + 29).size());
#endif
}

// An interval long enough, with sieving primes far enough past its segments, that the segment
// grows to twice the parts its small primes cross off in: counted by one thread, and by two
// that sieve one shared chunk side by side.
TEST(SegsieveOracle, LargeLongIntervalsSieveInSegmentsOfSeveralParts) {
  SKIP_WITHOUT_ORACLE();
  const uint64_t part = ss::part_bytes_for(ss::kMaxSegmentBytes);  // the longest part
  const uint64_t start = 10000000000000000;                        // 10^16: root 10^8
  const uint64_t stop = start + 30 * 64 * part + 12345;
  const uint64_t segment = ss::segment_bytes_for(start, stop);
  ASSERT_GT(segment, ss::part_bytes_for(segment));
  const uint64_t expected = parprimes::testing::oracle_count(start, stop);
  for (const int t : {1, 2}) EXPECT_EQ(ss::count(start, stop, t), expected) << t << " threads";
}

TEST(SegsieveOracle, LargeIntervalsNearTwoToThe63And64) {
  SKIP_WITHOUT_ORACLE();
  const uint64_t two63 = uint64_t{1} << 63;
  // Each call positions every prime below 2^32 (about a second): two intervals, walked once.
  for (const ss::SievingPrimes primes : {ss::SievingPrimes::kept, ss::SievingPrimes::resieved}) {
    SCOPED_TRACE(primes == ss::SievingPrimes::kept ? "kept" : "resieved");
    const ss::Sieve sieve(kMax, 0, primes);
    expect_oracle(sieve, {{two63 - 100000, two63 + 100000}, {kMax - 1000000, kMax}}, {2});
    EXPECT_EQ(sieve.count_sum(kMax - 58, kMax, 2), (ss::CountSum{1, kMax - 58}));
  }
}

// k-tuplets: by hand below 7, from the wheel's bits above, with the twins (30 i + 29,
// 30 i + 31) that cross from one byte, segment or chunk into the next.
TEST(SegsieveTuplets, CountsMatchPrimesieveAcrossEdges) {
  SKIP_WITHOUT_ORACLE();
  {
    // Every interval around the tuplets with members below 7 ((3, 5) to (5, 7, 11, 13, 17)).
    const ss::Sieve sieve(200);
    for (uint64_t a = 0; a < 40; ++a)
      for (uint64_t b = 0; b < 200; b += a < 8 ? 1 : 7)
        ASSERT_EQ(sieve.count_tuplets(a, b, ss::kAllTupletKinds, 1),
                  parprimes::testing::oracle_tuplets(a, b))
            << a << " " << b;
  }
  const uint64_t e = 30 * ss::segment_bytes();
  const uint64_t two32 = uint64_t{1} << 32;
  const std::vector<Interval> intervals = {
      {0, 3 * e + 7},
      {e - 31, 2 * e + 31},
      {1, 1000000000},  // many chunks at 2 and 3 threads
      {two32 - 10000000, two32 + 10000000},
      {1000000000000, 1000000000000 + 100000000},
  };
  const ss::Sieve sieve(1000000000000 + 100000000);
  for (const Interval& iv : intervals) {
    const ss::TupletCounts expected = parprimes::testing::oracle_tuplets(iv.start, iv.stop);
    for (const int t : kTeams)
      EXPECT_EQ(sieve.count_tuplets(iv.start, iv.stop, ss::kAllTupletKinds, t), expected)
          << "[" << iv.start << ", " << iv.stop << "] threads " << t;
  }
  // A twin (30 j + 29, 30 j + 31) across the edge of two chunks, counted on two threads: the
  // interval is moved so that its second chunk starts at byte j + 1.
  const uint64_t width = 1000000000;
  const uint64_t edge = ss::plan_count(0, width, 2, ss::segment_bytes()).chunk_first(1);
  const std::vector<uint64_t> near = oracle_primes(30 * edge, 30 * edge + 100000);
  uint64_t j = 0;
  for (size_t i = 1; i < near.size() && j == 0; ++i)
    if (near[i] - near[i - 1] == 2 && near[i - 1] % 30 == 29) j = near[i - 1] / 30;
  ASSERT_NE(j, 0u);
  const uint64_t start = 30 * (j + 1 - edge);
  ASSERT_EQ(ss::plan_count(start, start + width, 2, ss::segment_bytes()).chunk_first(1), j + 1);
  EXPECT_EQ(sieve.count_tuplets(start, start + width, ss::kAllTupletKinds, 2),
            parprimes::testing::oracle_tuplets(start, start + width));

  // One kind alone leaves the others at 0.
  ss::TupletCounts twins{};
  twins[1] = parprimes::testing::oracle_tuplets(0, 1000000)[1];
  EXPECT_EQ(ss::count_tuplets(0, 1000000, ss::tuplet_kind(2), 2), twins);
  EXPECT_THROW(ss::count_tuplets(0, 100, 1u << 6, 1), std::invalid_argument);
}

// Near 2^64 the last byte has no byte after it (each call positions every prime below 2^32).
namespace {

// The tuplets of `kinds` among consecutive primes, as a printer finds them: for each prime, the
// runs of k primes from it that pass is_tuplet.
std::vector<std::vector<uint64_t>> tuplets_in(const std::vector<uint64_t>& primes, unsigned kinds) {
  std::vector<std::vector<uint64_t>> found;
  for (size_t i = 0; i < primes.size(); ++i)
    for (int k = 2; k <= 6; ++k) {
      const auto n = static_cast<size_t>(k);
      if ((kinds & ss::tuplet_kind(k)) == 0 || i + n > primes.size()) continue;
      const std::span<const uint64_t> run(primes.data() + i, n);
      if (ss::is_tuplet(run)) found.emplace_back(run.begin(), run.end());
    }
  return found;
}

}  // namespace

// A walk of the tuplet members hands out primes of the interval only, ascending, among them
// the members of every tuplet a walk of all the primes has, whatever cuts the interval
// (segments, chunks, threads, the start and the stop).
TEST(SegsieveTuplets, MembersWalkHasEveryTupletOfTheFullWalk) {
  const std::vector<unsigned> kind_sets = {ss::tuplet_kind(2), ss::tuplet_kind(6),
                                           ss::kAllTupletKinds & ~ss::tuplet_kind(1)};
  const auto expect_same = [&](const ss::Sieve& sieve, Interval iv, int t) {
    const std::vector<uint64_t> all = walked(sieve, iv, t);
    for (const unsigned kinds : kind_sets) {
      std::vector<uint64_t> members;
      sieve.walk_tuplet_members(iv.start, iv.stop, kinds, t, [&](std::span<const uint64_t> b) {
        EXPECT_FALSE(b.empty());
        members.insert(members.end(), b.begin(), b.end());
        return true;
      });
      ASSERT_TRUE(std::is_sorted(members.begin(), members.end()));
      ASSERT_TRUE(std::includes(all.begin(), all.end(), members.begin(), members.end()))
          << "not a prime of the interval, kinds " << kinds;
      ASSERT_TRUE(tuplets_in(members, kinds) == tuplets_in(all, kinds)) << "kinds " << kinds;
      if (all.size() > 100000) {
        EXPECT_LT(members.size(), all.size() / 2) << "kinds " << kinds;
      }
    }
  };
  {
    const ss::Sieve sieve(300);
    for (uint64_t a = 0; a < 40; ++a)
      for (uint64_t b = a; b < 300; b += a < 8 ? 1 : 7) {
        SCOPED_TRACE(::testing::Message() << "[" << a << ", " << b << "]");
        expect_same(sieve, {a, b}, 1);
      }
  }
  const uint64_t e = 30 * ss::segment_bytes();  // numbers per segment
  const ss::Sieve sieve(1000000000000 + 10000000);
  for (const Interval iv :
       {Interval{e - 100, e + 100}, Interval{0, 3 * e + 7},
        Interval{e - 31, 50 * e + 31},  // past the growing rounds: chunks of 16 segments
        Interval{1000000000000, 1000000000000 + 10000000}})
    for (const int t : kTeams) {
      SCOPED_TRACE(::testing::Message() << "[" << iv.start << ", " << iv.stop << "] threads " << t);
      expect_same(sieve, iv, t);
    }
  EXPECT_THROW(sieve.walk_tuplet_members(0, 100, ss::tuplet_kind(1), 1, [](auto) { return true; }),
               std::invalid_argument);
  EXPECT_THROW(sieve.walk_tuplet_members(0, 100, 0, 1, [](auto) { return true; }),
               std::invalid_argument);
}

// A walk of the tuplets hands out, for each number where one starts, the kinds starting there:
// read back by the patterns, they are the full walk's primes and tuplets in the printed order
// (by first member, then by k), whatever cuts the interval (segments, chunks, threads, the
// start and the stop, members below 7).
TEST(SegsieveTuplets, TupletWalkHasTheTupletsOfTheFullWalkInOrder) {
  const std::vector<unsigned> kind_sets = {
      ss::tuplet_kind(2), ss::tuplet_kind(1) | ss::tuplet_kind(2),
      ss::tuplet_kind(3) | ss::tuplet_kind(5), ss::kAllTupletKinds};
  // The members of k-tuplets from p (k = 1 to 6), by p % 3 == 1.
  static const std::vector<std::vector<std::vector<uint64_t>>> kOffsets = {
      {{0}, {0}},
      {{0, 2}, {0, 2}},
      {{0, 2, 6}, {0, 4, 6}},
      {{0, 2, 6, 8}, {0, 2, 6, 8}},
      {{0, 2, 6, 8, 12}, {0, 4, 6, 10, 12}},
      {{0, 4, 6, 10, 12, 16}, {0, 4, 6, 10, 12, 16}}};
  // Each tuplet (or prime) as its members and a 0 after them, all in one list.
  const auto expect_same = [&](const ss::Sieve& sieve, Interval iv, int t) {
    const std::vector<uint64_t> all = walked(sieve, iv, t);
    for (const unsigned kinds : kind_sets) {
      std::vector<uint64_t> expected;
      for (size_t i = 0; i < all.size(); ++i)
        for (int k = 1; k <= 6; ++k) {
          const auto n = static_cast<size_t>(k);
          if ((kinds & ss::tuplet_kind(k)) == 0 || i + n > all.size()) continue;
          const std::span<const uint64_t> run(all.data() + i, n);
          if (k > 1 && !ss::is_tuplet(run)) continue;
          expected.insert(expected.end(), run.begin(), run.end());
          expected.push_back(0);
        }
      std::vector<uint64_t> found;
      sieve.walk_tuplets(iv.start, iv.stop, kinds, t, [&](std::span<const uint64_t> b) {
        EXPECT_TRUE(!b.empty() && b.size() % 2 == 0);
        for (size_t i = 0; i + 1 < b.size(); i += 2)
          for (int k = 1; k <= 6; ++k) {
            if ((b[i + 1] & ss::tuplet_kind(k)) == 0) continue;
            for (const uint64_t d : kOffsets[static_cast<size_t>(k - 1)][b[i] % 3 == 1 ? 1 : 0])
              found.push_back(b[i] + d);
            found.push_back(0);
          }
        return true;
      });
      ASSERT_TRUE(found == expected) << "kinds " << kinds << ": " << found.size() << " values, "
                                     << expected.size() << " expected";
    }
  };
  {
    const ss::Sieve sieve(300);
    for (uint64_t a = 0; a < 40; a += a < 8 ? 1 : 3)
      for (uint64_t b = a; b < 300; b += b < 64 ? 1 : 13) {
        SCOPED_TRACE(::testing::Message() << "[" << a << ", " << b << "]");
        expect_same(sieve, {a, b}, 1);
      }
  }
  const uint64_t e = 30 * ss::segment_bytes();  // numbers per segment
  const ss::Sieve sieve(20 * e);
  for (const Interval iv : {Interval{e - 100, e + 100}, Interval{e - 31, 12 * e + 31}})
    for (const int t : kTeams) {
      SCOPED_TRACE(::testing::Message() << "[" << iv.start << ", " << iv.stop << "] threads " << t);
      expect_same(sieve, iv, t);
    }
  EXPECT_THROW(sieve.walk_tuplets(0, 100, 0, 1, [](auto) { return true; }), std::invalid_argument);
  EXPECT_THROW(sieve.walk_tuplets(0, 100, 1u << 6, 1, [](auto) { return true; }),
               std::invalid_argument);
}

TEST(SegsieveTuplets, LargeNearTwoToThe64) {
  SKIP_WITHOUT_ORACLE();
  const ss::TupletCounts expected = parprimes::testing::oracle_tuplets(kMax - 100000000, kMax);
  const ss::Sieve sieve(kMax, 0, ss::SievingPrimes::resieved);
  for (const int t : kTeams)
    EXPECT_EQ(sieve.count_tuplets(kMax - 100000000, kMax, ss::kAllTupletKinds, t), expected) << t;
}

// A run cut into segments anywhere counts what it counts whole, and two runs joined by
// twins_across count what their concatenation counts.
TEST(SegsieveTuplets, CountsTheSameWhereverARunIsCut) {
  std::vector<uint8_t> bytes(4096);
  uint64_t x = 88172645463325252u;  // xorshift: dense bytes, so that every shape occurs
  for (uint8_t& b : bytes) {
    x ^= x << 13, x ^= x >> 7, x ^= x << 17;
    b = static_cast<uint8_t>(x | x >> 8);
  }
  const auto count = [&](const std::vector<std::pair<size_t, size_t>>& runs) {
    ss::TupletCounter counter(ss::kAllTupletKinds & ~ss::tuplet_kind(1));
    uint8_t last = 0;
    uint64_t across = 0;
    for (size_t r = 0; r < runs.size(); ++r) {
      counter.new_run();
      for (size_t at = runs[r].first; at < runs[r].second;) {
        const size_t len = std::min<size_t>(runs[r].second - at, 1 + (at * 7919) % 333);
        std::vector<uint8_t> segment(len + 8, 0);  // zero up to a whole word past the end
        std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(at), len, segment.begin());
        counter.add(segment.data(), len);
        at += len;
      }
      if (r > 0) across += ss::TupletCounter::twins_across(last, counter.run_first());
      last = counter.run_last();
    }
    std::vector<uint64_t> counts;
    for (int k = 2; k <= 6; ++k) counts.push_back(counter.count(k) + (k == 2 ? across : 0));
    return counts;
  };
  const std::vector<uint64_t> whole = count({{0, bytes.size()}});
  EXPECT_GT(whole[4], 0u);  // sextuplets too
  EXPECT_EQ(count({{0, 1000}, {1000, 1001}, {1001, 4000}, {4000, bytes.size()}}), whole);
  EXPECT_EQ(count({{0, 7}, {7, 9}, {9, bytes.size()}}), whole);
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

// A sink's exception ends the walk (a team's threads all leave their rounds) and reaches the
// caller as it was thrown, and the Sieve serves the next call.
TEST(SegsieveWalk, ASinkThatThrowsEndsTheWalkAndReachesTheCaller) {
  const ss::Sieve sieve(1000000000, 3);
  for (const int t : kTeams) {
    int calls = 0;
    EXPECT_THROW(sieve.walk(0, 1000000000, t,
                            [&](std::span<const uint64_t>) -> bool {
                              if (++calls == 3) throw std::runtime_error("sink");
                              return true;
                            }),
                 std::runtime_error)
        << t;
    EXPECT_EQ(calls, 3) << t;
    EXPECT_EQ(walked(sieve, {999000000, 1000000000}, t).size(), 47957u) << t;
  }
}

// The nth prime after a start, before it (n < 0) and the first one from it (n = 0), at 1 to 3
// threads; the values are primesieve's (taken once with its CLI and library).
struct NthCase {
  int64_t n;
  uint64_t start;
  uint64_t prime;
};

void expect_nth(const std::vector<NthCase>& cases) {
  size_t t = 0;
  for (const NthCase& c : cases) {
    const int threads = kTeams[t++ % std::size(kTeams)];
    EXPECT_EQ(ss::nth_prime(c.n, c.start, threads), c.prime)
        << c.n << " from " << c.start << ", " << threads << " threads";
  }
}

TEST(SegsieveNthPrime, AfterAndBeforeAStart) {
  expect_nth({
      {1, 0, 2},
      {2, 0, 3},
      {0, 0, 2},
      {0, 101, 101},
      {2, 100, 103},
      {-1, 100, 97},
      {-3, 100, 83},
      {-25, 100, 2},
      {-1, 3, 2},
      {1000000, 0, 15485863},
      {300000000, 1000000, 6463108391},  // counts up to an estimate, then walks
      {-300000000, 20000000000, 12944955313},
      {-1000000, 1000000000000, 999972400027},
  });
  // Below 2, and a thread count out of range.
  EXPECT_THROW(ss::nth_prime(-26, 100, 1), std::out_of_range);
  EXPECT_THROW(ss::nth_prime(-1, 2, 1), std::out_of_range);
  EXPECT_THROW(ss::nth_prime(INT64_MIN, 5, 1), std::out_of_range);
  EXPECT_THROW(ss::nth_prime(1, 0, ss::kMaxThreads + 1), std::invalid_argument);
}

TEST(SegsieveNthPrime, UpToTheLastPrimeBelowTwoToThe64) {
  expect_nth({
      {5000000, 1000000000000000000, 1000000000207067423},
      {1, 18446744073709551556u, 18446744073709551557u},
      {0, 18446744073709551557u, 18446744073709551557u},
      {-1, 18446744073709551615u, 18446744073709551557u},
      {-2000, 18446744073709551615u, 18446744073709458229u},
  });
  // Past the last prime below 2^64.
  EXPECT_THROW(ss::nth_prime(1, 18446744073709551557u, 2), std::out_of_range);
  EXPECT_THROW(ss::nth_prime(0, 18446744073709551558u, 2), std::out_of_range);
  EXPECT_THROW(ss::nth_prime(1, UINT64_MAX, 1), std::out_of_range);
}

// An n with no prime is refused before any counting, from bounds on pi(start): there are
// 425656284035217743 primes below 2^64, so n = that + 1 from 0 has none, nor has n = that
// from 2 (the prime 2 is not after 2). Each case runs on a thread of its own, waited for
// with a deadline, so that one that starts to count towards 2^64 fails instead of hanging.
// The rows with a prime go back exactly pi(start - 1) primes, to 2, inside the bound.
TEST(SegsieveNthPrime, RefusesAnNWithNoPrimeAtOnce) {
  constexpr int64_t kPrimesBelowTwoToThe64 = 425656284035217743;
  struct Case {
    int64_t n;
    uint64_t start;
    uint64_t prime;  // 0: refused
  };
  const std::vector<Case> cases = {
      {kPrimesBelowTwoToThe64 + 1, 0, 0},
      {kPrimesBelowTwoToThe64, 2, 0},
      {kPrimesBelowTwoToThe64 - 3, 10, 0},  // pi(10) = 4
      {INT64_MAX, 0, 0},
      {426000000000000000, 0, 0},
      {200000000000000000, 10000000000000000000u, 0},  // about 1.9e17 primes after 1e19
      // 191598616758873136 primes after 1e19: within 3e14 of it, only the tight bounds refuse.
      {192000000000000000, 10000000000000000000u, 0},
      {INT64_MIN, kMax, 0},
      {-1000000000000000000, kMax, 0},
      {-kPrimesBelowTwoToThe64 - 1, kMax, 0},
      {-300000000000000000, 10000000000000000000u, 0},  // pi(1e19) = 234057667276344607
      {-234200000000000000, 10000000000000000000u, 0},
      {-28, 100, 0},
      {-26, 100, 0},
      {-25, 100, 2},
      {-4, 11, 2},
      {-1, 3, 2},
      {-168, 1000, 2},
      {-78498, 1000000, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.n << " from " << c.start);
    // Shared with the thread, which outlives this case when it misses the deadline.
    const auto result = std::make_shared<std::promise<uint64_t>>();
    std::future<uint64_t> answer = result->get_future();
    std::thread([result, c] {
      try {
        result->set_value(ss::nth_prime(c.n, c.start, 1));
      } catch (...) {
        result->set_exception(std::current_exception());
      }
    }).detach();
    ASSERT_EQ(answer.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    if (c.prime == 0)
      EXPECT_THROW(answer.get(), std::out_of_range);
    else
      EXPECT_EQ(answer.get(), c.prime);
  }
}

// The count up to the estimate reports its progress, whole at the end; the later steps add
// nothing to it, so that a caller's fraction done never goes back.
TEST(SegsieveNthPrime, ReportsTheProgressOfItsCount) {
  for (const int threads : kTeams) {
    ss::Progress progress;
    EXPECT_EQ(ss::nth_prime(3000000, 0, threads, &progress), 49979687u);
    EXPECT_GT(progress.total.load(), 0u);
    EXPECT_EQ(progress.done.load(), progress.total.load());
    ss::Progress back;
    EXPECT_EQ(ss::nth_prime(-2000000, 32452844, threads, &back), 2u);  // pi(32452843) = 2e6
    EXPECT_GT(back.total.load(), 0u);
    EXPECT_EQ(back.done.load(), back.total.load());
  }
}

TEST(SegsieveNthPrime, LargeTheBillionthPrime) {
  EXPECT_EQ(ss::nth_prime(1000000000, 0, 2), 22801763489u);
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

// The chunk plans tile the interval's bytes exactly (also at 2^64 - 1), in order; counting
// chunks are never shorter than the set-up bound unless the interval is; a walk starts with a
// round of one-segment chunks and grows.
TEST(SegsieveChunkPlan, ChunksTileTheIntervalInEverySizeClass) {
  const uint64_t seg = ss::segment_bytes();
  const std::vector<Interval> intervals = {
      {7, 7},
      {0, 1000},
      {0, 30 * seg - 1},
      {0, 30 * seg},
      {0, 1000000000},
      {0, 30000000000},
      {1000000000000, 1010000000000},
      {10000000000000000000ull, 10000000010000000000ull},
      {kMax - 1000000000, kMax},
      {kMax - 58, kMax},
  };
  for (const Interval& iv : intervals) {
    for (const uint64_t team : std::initializer_list<uint64_t>{1, 2, 3, 16}) {
      SCOPED_TRACE(::testing::Message() << "[" << iv.start << ", " << iv.stop << "] team " << team);
      const uint64_t walk_chunk = 8 * seg;
      const std::vector<ss::ChunkPlan> plans = {
          ss::plan_count(iv.start, iv.stop, team, seg),
          ss::plan_walk(iv.start, iv.stop, team, seg, walk_chunk),
          ss::plan_fixed(iv.start, iv.stop, 3 * seg, seg)};
      for (const ss::ChunkPlan& plan : plans) {
        ASSERT_GE(plan.chunks, 1u);
        EXPECT_EQ(plan.chunk_first(0), iv.start / 30);
        EXPECT_EQ(plan.chunk_last(plan.chunks - 1), iv.stop / 30);
        for (uint64_t c = 0; c < plan.chunks; ++c) {
          ASSERT_LE(plan.chunk_first(c), plan.chunk_last(c)) << c;
          if (c + 1 < plan.chunks) {
            ASSERT_EQ(plan.chunk_last(c) + 1, plan.chunk_first(c + 1)) << c;
            ASSERT_EQ((plan.chunk_last(c) + 1 - plan.chunk_first(c)) % seg, 0u) << c;
          }
          EXPECT_GE(plan.chunk_root(c) + 1,
                    ss::isqrt(std::min(iv.stop, 30 * plan.chunk_last(c) + 29)));
        }
      }
      const ss::ChunkPlan& count = plans[0];
      const uint64_t bytes = iv.stop / 30 - iv.start / 30 + 1;
      const uint64_t min_chunk = std::min(bytes, ss::min_chunk_bytes(iv.stop, seg));
      const uint64_t shortest =
          count.chunks <= team ? std::min(bytes, std::max(seg, ss::isqrt(iv.stop) / 8)) : min_chunk;
      for (uint64_t c = 0; c + 1 < count.chunks; ++c)
        EXPECT_GE(count.chunk_last(c) + 1 - count.chunk_first(c), shortest) << c;
      EXPECT_LE(count.chunks, 64 * team);
      const ss::ChunkPlan& walk = plans[1];
      if (bytes > team * seg) {
        for (uint64_t c = 0; c < team; ++c)
          EXPECT_EQ(walk.chunk_last(c) + 1 - walk.chunk_first(c), seg) << c;
      }
      for (uint64_t c = 0; c + 1 < walk.chunks; ++c)
        EXPECT_LE(walk.chunk_last(c) + 1 - walk.chunk_first(c), walk_chunk) << c;
    }
  }
}

// A short interval with many sieving primes is one chunk whose set-up the team shares; a
// longer one gets a chunk per thread; a long one many per thread.
TEST(SegsieveChunkPlan, SplitsOnlyWhereTheSievingOutweighsTheSetUp) {
  const uint64_t seg = ss::segment_bytes();
  EXPECT_EQ(ss::plan_count(kMax - 1000000000, kMax, 2, seg).chunks, 1u);
  EXPECT_EQ(ss::plan_count(10000000000000000000ull, 10000000010000000000ull, 2, seg).chunks, 1u);
  EXPECT_EQ(ss::plan_count(10000000000000000ull, 10000010000000000ull, 2, seg).chunks, 2u);
  EXPECT_GE(ss::plan_count(0, 10000000000, 2, seg).chunks, 32u);
}

// The count-only path gives count_sum's count; fill gives the walk's primes, at every team.
TEST(SegsieveSieve, CountAndFillAgreeWithCountSumAndWalk) {
  const ss::Sieve sieve(4000000000);
  const uint64_t e = 30 * ss::segment_bytes();
  const std::vector<Interval> intervals = {
      {0, 10}, {0, 3 * e + 7}, {e - 29, 9 * e + 1}, {1000000, 100000000}, {3900000000, 4000000000}};
  for (const Interval& iv : intervals) {
    const std::vector<uint64_t> expected = walked(sieve, iv, 1);
    for (const int t : kTeams) {
      SCOPED_TRACE(::testing::Message() << "[" << iv.start << ", " << iv.stop << "] threads " << t);
      EXPECT_EQ(sieve.count(iv.start, iv.stop, t), sieve.count_sum(iv.start, iv.stop, t).count);
      EXPECT_EQ(sieve.count(iv.start, iv.stop, t), expected.size());
      std::vector<uint64_t> filled(expected.size() + 4, 1);
      EXPECT_EQ(sieve.fill(iv.start, iv.stop, t, filled.data()), expected.size());
      EXPECT_TRUE(std::equal(expected.begin(), expected.end(), filled.begin()));
      EXPECT_EQ(filled[expected.size()], 1u) << "written past the last prime";
    }
  }
}

// kth_prime, which counts a segment at a time and selects a bit in the one that holds the
// prime, against the walk: the first, a middle, the last prime and one past it, in intervals
// whose primes lie in one segment or cross several.
TEST(SegsieveSieve, KthPrimeIsTheWalksKth) {
  const ss::Sieve sieve(4000000000);
  const uint64_t e = 30 * ss::segment_bytes();
  for (const Interval& iv : std::vector<Interval>{{0, 1},
                                                  {0, 10},
                                                  {3, 3},
                                                  {0, 3 * e + 7},
                                                  {e - 29, 9 * e + 1},
                                                  {3990000000, 4000000000}}) {
    const std::vector<uint64_t> primes = walked(sieve, iv, 1);
    const uint64_t n = primes.size();
    for (const uint64_t k : std::vector<uint64_t>{1, 2, n / 2 + 1, n, n + 1}) {
      if (k == 0) continue;
      SCOPED_TRACE(::testing::Message() << "[" << iv.start << ", " << iv.stop << "] k " << k);
      uint64_t seen = 99;
      const uint64_t p = sieve.kth_prime(iv.start, iv.stop, k, &seen);
      if (k <= n) {
        EXPECT_EQ(p, primes[k - 1]);
        EXPECT_EQ(seen, k);
      } else {
        EXPECT_EQ(p, 0u);
        EXPECT_EQ(seen, n);
      }
    }
  }
  EXPECT_THROW(sieve.kth_prime(0, 100, 0), std::invalid_argument);
}
