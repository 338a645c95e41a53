/*
 * Condenses a row's run times into one Timing, then turns that summary into warnings and readable
 * durations. The times stay in run order in the result; only a copy is sorted.
 */
#include "measure/stats.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace parprimes::report {

Timing summarize(std::vector<double> seconds) {
  Timing t;
  t.seconds = std::move(seconds);
  std::vector<double> sorted = t.seconds;
  std::sort(sorted.begin(), sorted.end());
  const size_t n = sorted.size();
  t.min = sorted.front();
  t.max = sorted.back();
  // For four times the middle two are sorted[1] and sorted[2]; for five it is sorted[2] alone.
  t.median = n % 2 == 1 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
  double sum = 0;
  for (const double s : sorted) sum += s;
  // Rounding can put the quotient a hair outside [min, max] when the times are equal.
  t.mean = std::clamp(sum / static_cast<double>(n), t.min, t.max);
  if (n > 1) {
    double squares = 0;
    for (const double s : sorted) squares += (s - t.mean) * (s - t.mean);
    t.stddev = std::sqrt(squares / static_cast<double>(n - 1));
  }
  return t;
}

std::vector<std::string> timing_warnings(const Timing& timing, double shortest) {
  std::vector<std::string> warnings;
  if (timing.median < shortest) {
    warnings.push_back("short: under " + format_seconds(shortest));
  }
  // The median is tested first because the next step divides by it. Times from 0.9 to 1.2 around a
  // median of 1.0 give a spread of 30%, above the limit of 25%.
  if (timing.median > 0 && (timing.max - timing.min) > kNoisySpread * timing.median) {
    const long percent = std::lround(100 * (timing.max - timing.min) / timing.median);
    warnings.push_back("noisy: spread " + std::to_string(percent) + "%");
  }
  return warnings;
}

std::string format_seconds(double seconds) {
  char text[32];
  if (seconds >= 1) {
    std::snprintf(text, sizeof text, "%.3f s", seconds);
  } else if (seconds >= 1e-3) {
    std::snprintf(text, sizeof text, "%.1f ms", seconds * 1e3);
  } else {
    std::snprintf(text, sizeof text, "%.0f us", seconds * 1e6);
  }
  return text;
}

}  // namespace parprimes::report
