/// @file  hodges_lehmann.h
/// @brief The Hodges-Lehmann estimate of the shift between two samples of run times (the
///        median of every difference after - before) with its distribution-free confidence
///        interval: the k-th smallest and k-th largest of those differences, k read from the
///        distribution of the Mann-Whitney U statistic (measure/mann_whitney.h tests the same
///        samples). The interval covers the true shift with at least the confidence asked for
///        whenever the two samples differ by a shift only.
#pragma once

#include <cstddef>
#include <span>

namespace parprimes::report {

/// The confidence of the intervals the comparison shows.
inline constexpr double kConfidence = 0.95;

struct ShiftEstimate {
  double estimate = 0;  ///< the median of the differences after[j] - before[i]
  /// The interval's ends. -infinity and +infinity when the samples are too small for any
  /// finite interval at the confidence asked for (3 runs against 3 at 95%: even the widest
  /// one, smallest to largest difference, covers only 90%). NaN, with the estimate, when a
  /// sample is empty.
  double low = 0;
  double high = 0;
};

/// How many of the sizes[0] * sizes[1] ordered differences the interval leaves out at each
/// end: the largest k with P(U < k) <= (1 - confidence) / 2 under the null distribution of U
/// for samples of m and n values without ties. 0 means no finite interval. Exact while m + n
/// is at most kMannWhitneyExactLimit, else from the normal approximation with a continuity
/// correction of one half.
size_t shift_interval_cut(size_t m, size_t n, double confidence);

/// The estimate and interval of the shift from `before` to `after`. Values must be finite;
/// ties are allowed (the differences are ordered as they are); `confidence` lies in (0, 1).
ShiftEstimate hodges_lehmann(std::span<const double> before, std::span<const double> after,
                             double confidence = kConfidence);

}  // namespace parprimes::report
