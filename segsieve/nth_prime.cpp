// nth_prime (segsieve.h): an estimate from the logarithmic integral, one count up to it (the
// bulk of the work, at the count's full thread speed), then walks over the few numbers
// between the estimate and the prime. The count's error is that of li(x) against pi(x),
// about sqrt(x) / ln(x) primes, so the walks cover a sliver of the interval. An n that
// proven bounds on pi(start) leave without a prime is refused before any counting.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <parprimes/segsieve.h>

namespace parprimes::segsieve {
namespace {

constexpr uint64_t kTop = std::numeric_limits<uint64_t>::max();
constexpr uint64_t kLargestPrime = 18446744073709551557u;  // the last prime below 2^64
constexpr uint64_t kPrimesBelowTop = 425656284035217743u;  // pi(2^64 - 1)
// Past this many primes a search counts up to an estimate first; below it, it walks.
constexpr uint64_t kWalkAtMost = uint64_t{1} << 20;

// li(x) = gamma + ln ln x + sum over k >= 1 of (ln x)^k / (k k!): every term positive, so
// doubles keep it to about 1e-15 of its value (some tens of primes near 2^64).
double li(double x) {
  if (x <= 2) return 1.045;  // li(2); the estimates below never go lower
  const double l = std::log(x);
  double sum = 0;
  double power = 1;  // l^k / k!
  for (int k = 1; k < 400; ++k) {
    power *= l / k;
    const double term = power / k;
    sum += term;
    if (term < sum * 1e-17) break;
  }
  return 0.5772156649015329 + std::log(l) + sum;
}

// The number x, at least `from`, with about `k` primes in [from, x] (up: x above from) or in
// [x, from] (down: x below from): Newton's method on li, whose slope is 1 / ln x.
double estimate(double from, double k, bool up) {
  const double base = li(std::max(from, 2.0));
  double x = up ? from + k * std::log(from + k * std::log(k + 2) + 3) : from / 2;
  for (int i = 0; i < 60; ++i) {
    const double have = up ? li(x) - base : base - li(x);
    const double next = x + (up ? 1 : -1) * (k - have) * std::log(std::max(x, 3.0));
    const double bounded = up ? std::max(next, from) : std::clamp(next, 2.0, from);
    if (std::abs(bounded - x) < 0.5) return bounded;
    x = bounded;
  }
  return x;
}

// The two reasons a search finds no prime, one message each, whichever step finds it.
std::out_of_range past_the_top() {
  return std::out_of_range("the prime asked for is past 2^64 - 1 (the last prime below it is " +
                           std::to_string(kLargestPrime) + ")");
}
std::out_of_range below_two() {
  return std::out_of_range("the prime asked for is below 2, the first prime");
}

uint64_t to_number(double x) {
  if (!(x > 0)) return 0;
  if (x >= 18446744073709549568.0) return kTop;  // the largest double below 2^64
  return static_cast<uint64_t>(x);
}

// Bounds on pi(x), the primes up to x. Rosser and Schoenfeld (1962): x / ln x < pi(x) for
// x >= 17, and pi(x) < 1.25506 x / ln x for x > 1; Dusart (2010), far tighter where they hold:
// pi(x) >= x / ln x (1 + 1 / ln x) for x >= 599, and
// pi(x) <= x / ln x (1 + 1 / ln x + 2.51 / ln^2 x) for x >= 355991.
// Near 2^64 the two Dusart bounds are 3e14 primes apart, Rosser and Schoenfeld's 6e16: an N
// between the true count and the bound is only found to have no answer by counting, so the
// tighter the bounds, the fewer such N. Each is computed in doubles, a few operations each
// within 2^-52 of its value, and moved by a part in 10^9 (far more than those errors) to the
// safe side before it is cut to a whole number. Below 17 pi(x) is taken as it is.
constexpr std::array<uint64_t, 17> kSmallPi = {0, 0, 1, 2, 2, 3, 3, 4, 4, 4, 4, 5, 5, 6, 6, 6, 6};

uint64_t pi_at_least(uint64_t x) {
  if (x < kSmallPi.size()) return kSmallPi[x];
  const double d = static_cast<double>(x);
  const double l = std::log(d);
  const double bound = x >= 599 ? d / l * (1 + 1 / l) : d / l;
  return to_number(bound * (1 - 1e-9));
}

uint64_t pi_at_most(uint64_t x) {
  if (x < kSmallPi.size()) return kSmallPi[x];
  const double d = static_cast<double>(x);
  const double l = std::log(d);
  const double bound = x >= 355991 ? d / l * (1 + 1 / l + 2.51 / (l * l)) : 1.25506 * d / l;
  return std::min(kPrimesBelowTop, to_number(bound * (1 + 1e-9)) + 1);
}

class Search {
 public:
  Search(int threads, Progress* progress)
      : sieve_(kTop, threads, SievingPrimes::resieved), threads_(threads), progress_(progress) {}

  // The k-th prime >= lo (k >= 1).
  uint64_t up(uint64_t lo, uint64_t k) {
    for (;;) {
      if (k <= kWalkAtMost) return walk_up(lo, k);
      const uint64_t x =
          std::max(lo, to_number(estimate(static_cast<double>(lo), static_cast<double>(k), true)));
      const uint64_t c = count(lo, x);
      if (c >= k) return down(x, c - k + 1);
      if (x == kTop) throw past_the_top();
      k -= c;
      lo = x + 1;
    }
  }

  // The k-th prime <= hi counting down (k >= 1).
  uint64_t down(uint64_t hi, uint64_t k) {
    for (;;) {
      if (k <= kWalkAtMost) return walk_down(hi, k);
      const uint64_t x =
          std::min(hi, to_number(estimate(static_cast<double>(hi), static_cast<double>(k), false)));
      const uint64_t c = count(x, hi);
      if (c >= k) return up(x, c - k + 1);
      if (x == 0) throw below_two();
      k -= c;
      hi = x - 1;
    }
  }

 private:
  // The first count, up to the estimate, is the bulk of the search: it alone reports to
  // progress_, so that its fraction only grows. The later ones cover the estimate's error.
  uint64_t count(uint64_t lo, uint64_t hi) {
    return sieve_.count(lo, hi, threads_, std::exchange(progress_, nullptr));
  }

  // Numbers a walk looks at for k primes near n: a quarter more than k ln n, at least 2^20.
  static uint64_t window(uint64_t n, uint64_t k) {
    const double w = 1.25 * static_cast<double>(k) * std::log(static_cast<double>(n) + 3) + 1000;
    return std::max<uint64_t>(uint64_t{1} << 20, to_number(w));
  }

  uint64_t walk_up(uint64_t lo, uint64_t k) {
    for (;;) {
      const uint64_t w = window(lo, k);
      const uint64_t hi = lo > kTop - (w - 1) ? kTop : lo + (w - 1);
      uint64_t seen = 0;
      uint64_t found = 0;
      // One thread counts each segment and searches only the one that holds the prime; a
      // team walks the primes, sieving its rounds in parallel.
      if (threads_ == 1) {
        found = sieve_.kth_prime(lo, hi, k, &seen);
      } else {
        sieve_.walk(lo, hi, threads_, [&](std::span<const uint64_t> primes) {
          if (seen + primes.size() >= k) {
            found = primes[k - seen - 1];
            return false;
          }
          seen += primes.size();
          return true;
        });
      }
      if (found != 0) return found;
      if (hi == kTop) throw past_the_top();
      k -= seen;
      lo = hi + 1;
    }
  }

  uint64_t walk_down(uint64_t hi, uint64_t k) {
    std::vector<uint64_t> primes;
    for (;;) {
      const uint64_t w = window(hi, k);
      const uint64_t lo = hi < w - 1 ? 0 : hi - (w - 1);
      primes.clear();
      sieve_.walk(lo, hi, threads_, [&](std::span<const uint64_t> batch) {
        primes.insert(primes.end(), batch.begin(), batch.end());
        return true;
      });
      if (primes.size() >= k) return primes[primes.size() - k];
      if (lo == 0) throw below_two();
      k -= primes.size();
      hi = lo - 1;
    }
  }

  Sieve sieve_;
  int threads_;
  Progress* progress_;
};

}  // namespace

uint64_t nth_prime(int64_t n, uint64_t start, int threads, Progress* progress) {
  Search search(threads, progress);
  if (n == 0) return search.up(start, 1);
  if (n > 0) {
    // After start: kPrimesBelowTop - pi(start) primes, at most kPrimesBelowTop -
    // pi_at_least(start). A larger n would count to 2^64 - 1 for nothing (years from 0).
    if (start == kTop || static_cast<uint64_t>(n) > kPrimesBelowTop - pi_at_least(start))
      throw past_the_top();
    return search.up(start + 1, static_cast<uint64_t>(n));
  }
  // -n as unsigned: n = INT64_MIN has no positive int64_t.
  const uint64_t before = uint64_t{0} - static_cast<uint64_t>(n);
  if (start <= 2 || before > pi_at_most(start - 1)) throw below_two();
  return search.down(start - 1, before);
}

}  // namespace parprimes::segsieve
