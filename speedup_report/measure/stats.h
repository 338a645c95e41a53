/// @file  stats.h
/// @brief The summary of one row's timed runs (median, min, max, mean, standard deviation,
///        model/report.h's Timing) and the warnings a reader needs: a wide spread between
///        runs, or a median too short to time reliably.
#pragma once

#include <string>
#include <vector>

#include "model/report.h"

namespace parprimes::report {

/// Median (the mean of the middle two for an even count), min, max, mean and standard
/// deviation. `seconds` must not be empty.
Timing summarize(std::vector<double> seconds);

/// A row is noisy when (max - min) exceeds this share of its median.
inline constexpr double kNoisySpread = 0.25;

/// Warnings for a row: "short: under X" when the median is below `shortest`, the least
/// median the row's clock times well, and "noisy: spread N%" (max - min against the median).
std::vector<std::string> timing_warnings(const Timing& timing, double shortest);

/// A duration for people: "1.234 s", "12.3 ms", "456 us".
std::string format_seconds(double seconds);

}  // namespace parprimes::report
