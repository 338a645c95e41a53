#include "measure/hodges_lehmann.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "measure/mann_whitney.h"

namespace parprimes::report {
namespace {

// The number of ways U = u for samples of m and n values, u = 0 .. m n: the recurrence
// N(i, j, u) = N(i - 1, j, u - j) + N(i, j - 1, u) (the largest of the pooled values belongs
// to the first sample, adding j to U, or to the second). Kept in doubles: their ratio is what
// matters, and C(60, 30) is far inside a double's range.
std::vector<double> u_counts(size_t m, size_t n) {
  const size_t most = m * n;
  // row[j] holds N(i, j, .) for the current i.
  std::vector<std::vector<double>> row(n + 1, std::vector<double>(most + 1, 0.0));
  for (auto& counts : row) counts[0] = 1;  // i = 0: U is 0
  for (size_t i = 1; i <= m; ++i) {
    // N(i, 0, .) stays 1 at u = 0; N(i, j) from N(i - 1, j) (row[j] before it is replaced)
    // and N(i, j - 1) (row[j - 1], already replaced).
    for (size_t j = 1; j <= n; ++j) {
      std::vector<double> next(most + 1, 0.0);
      for (size_t u = 0; u <= i * j; ++u) next[u] = (u >= j ? row[j][u - j] : 0.0) + row[j - 1][u];
      row[j] = std::move(next);
    }
  }
  return row[n];
}

// The standard normal quantile at probability q in (0.5, 1), by bisection on erfc: a few
// dozen steps, called once per row.
double normal_quantile(double q) {
  double low = 0;
  double high = 40;
  for (int step = 0; step < 200; ++step) {
    const double mid = (low + high) / 2;
    (0.5 * std::erfc(mid / std::sqrt(2.0)) > 1 - q ? low : high) = mid;
  }
  return (low + high) / 2;
}

}  // namespace

size_t shift_interval_cut(size_t m, size_t n, double confidence) {
  if (m == 0 || n == 0) return 0;
  const double tail = (1 - confidence) / 2;
  if (m + n <= kMannWhitneyExactLimit) {
    const std::vector<double> counts = u_counts(m, n);
    double all = 0;
    for (const double c : counts) all += c;
    // A hair of slack: a tail of exactly 1/40 must pass when (1 - 0.95) / 2 rounds above it.
    const double allowed = tail * all * (1 + 1e-12);
    size_t k = 0;
    double below = 0;  // P(U < k), in counts
    while (k < counts.size() && below + counts[k] <= allowed) below += counts[k++];
    return k;
  }
  const auto dm = static_cast<double>(m);
  const auto dn = static_cast<double>(n);
  const double mean = dm * dn / 2;
  const double sd = std::sqrt(dm * dn * (dm + dn + 1) / 12);
  // P(U <= k - 1) ~ Phi((k - 1 + 0.5 - mean) / sd) <= tail.
  const double k = std::floor(mean + 0.5 - normal_quantile(1 - tail) * sd);
  return k <= 0 ? 0 : static_cast<size_t>(k);
}

ShiftEstimate hodges_lehmann(std::span<const double> before, std::span<const double> after,
                             double confidence) {
  ShiftEstimate s;
  if (before.empty() || after.empty()) {
    s.estimate = s.low = s.high = std::numeric_limits<double>::quiet_NaN();
    return s;
  }
  std::vector<double> differences;
  differences.reserve(before.size() * after.size());
  for (const double b : before)
    for (const double a : after) differences.push_back(a - b);
  std::sort(differences.begin(), differences.end());
  const size_t count = differences.size();
  s.estimate = count % 2 == 1 ? differences[count / 2]
                              : (differences[count / 2 - 1] + differences[count / 2]) / 2;
  const size_t k = shift_interval_cut(before.size(), after.size(), confidence);
  if (k == 0) {
    s.low = -std::numeric_limits<double>::infinity();
    s.high = std::numeric_limits<double>::infinity();
  } else {
    // The k-th smallest and the k-th largest (counted from 1).
    s.low = differences[k - 1];
    s.high = differences[count - k];
  }
  return s;
}

}  // namespace parprimes::report
