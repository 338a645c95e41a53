#include "measure/mann_whitney.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <utility>
#include <vector>

namespace parprimes::report {
namespace {

struct Ranked {
  std::vector<int64_t> doubled;  ///< twice each value's mid-rank, pooled order: a, then b
  double tie_term = 0;           ///< sum of t^3 - t over the groups of t tied values
};

// Mid-ranks, doubled so that they stay whole: the tied values at sorted places i..j
// (counted from 1) each take i + j.
Ranked rank(std::span<const double> a, std::span<const double> b) {
  std::vector<std::pair<double, size_t>> pooled;
  pooled.reserve(a.size() + b.size());
  for (const double v : a) pooled.emplace_back(v, pooled.size());
  for (const double v : b) pooled.emplace_back(v, pooled.size());
  std::sort(pooled.begin(), pooled.end());
  Ranked r;
  r.doubled.resize(pooled.size());
  for (size_t i = 0; i < pooled.size();) {
    size_t j = i;
    while (j + 1 < pooled.size() && pooled[j + 1].first == pooled[i].first) ++j;
    for (size_t k = i; k <= j; ++k) r.doubled[pooled[k].second] = static_cast<int64_t>(i + j + 2);
    const auto t = static_cast<double>(j - i + 1);
    r.tie_term += t * t * t - t;
    i = j + 1;
  }
  return r;
}

// The exact p-value: ways[k][s] counts the choices of k of the pooled doubled ranks that
// sum to s (a knapsack over them); the p-value is the share of the choices of n whose sum
// lies at least as far from the mean as the observed one. Counts are kept in doubles: their
// ratio is what matters, and C(60, 30) is far inside a double's range.
double exact_p(const std::vector<int64_t>& doubled, size_t n, int64_t observed,
               int64_t doubled_mean) {
  const auto most =
      static_cast<size_t>(std::accumulate(doubled.begin(), doubled.end(), int64_t{0}));
  std::vector<std::vector<double>> ways(n + 1, std::vector<double>(most + 1, 0.0));
  ways[0][0] = 1;
  size_t reach = 0;  // the largest sum any choice so far can have
  for (const int64_t r : doubled) {
    const auto step = static_cast<size_t>(r);
    reach += step;
    for (size_t k = n; k >= 1; --k)
      for (size_t s = reach; s >= step; --s) ways[k][s] += ways[k - 1][s - step];
  }
  const int64_t distance = std::abs(observed - doubled_mean);
  double extreme = 0;
  double all = 0;
  for (size_t s = 0; s <= most; ++s) {
    all += ways[n][s];
    if (std::abs(static_cast<int64_t>(s) - doubled_mean) >= distance) extreme += ways[n][s];
  }
  return std::min(1.0, extreme / all);
}

}  // namespace

double mann_whitney_p(std::span<const double> a, std::span<const double> b) {
  if (a.empty() || b.empty()) return 1;
  const Ranked r = rank(a, b);
  const size_t n1 = a.size();
  const size_t n = n1 + b.size();
  int64_t observed = 0;  // twice the rank sum of `a`
  for (size_t i = 0; i < n1; ++i) observed += r.doubled[i];
  // E[2W] = n1 (n + 1).
  const auto doubled_mean = static_cast<int64_t>(n1 * (n + 1));
  if (observed == doubled_mean) return 1;
  if (n <= kMannWhitneyExactLimit) return exact_p(r.doubled, n1, observed, doubled_mean);

  const auto dn1 = static_cast<double>(n1);
  const auto dn2 = static_cast<double>(b.size());
  const auto dn = static_cast<double>(n);
  const double variance = dn1 * dn2 / 12.0 * ((dn + 1) - r.tie_term / (dn * (dn - 1)));
  if (variance <= 0) return 1;
  const double distance = std::abs(static_cast<double>(observed - doubled_mean)) / 2;
  const double z = std::max(0.0, distance - 0.5) / std::sqrt(variance);
  return std::min(1.0, std::erfc(z / std::sqrt(2.0)));
}

}  // namespace parprimes::report
