/// @file  mann_whitney.h
/// @brief The two-sided Mann-Whitney U test (Wilcoxon rank-sum) of two samples of run
///        times: how likely rank sums at least as far from their mean are when both
///        samples come from one distribution. Ties take mid-ranks.
#pragma once

#include <cstddef>
#include <span>

namespace parprimes::report {

/// Up to this many values in both samples together the p-value is exact: the distribution
/// of the rank sum over every way of splitting the pooled values into the two sizes, ties
/// kept as they are. Above it, the normal approximation with the tie correction and a
/// continuity correction of one half.
inline constexpr size_t kMannWhitneyExactLimit = 60;

/// The two-sided p-value, in [0, 1]: P(|W - E[W]| >= |w - E[W]|) for the rank sum W of `a`
/// in the pooled sample. 1 when either sample is empty, and when every value is the same.
/// Values must be finite.
double mann_whitney_p(std::span<const double> a, std::span<const double> b);

}  // namespace parprimes::report
