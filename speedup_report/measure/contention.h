/// @file  contention.h
/// @brief Whether other programs used the processor while a row was timed. The whole
///        machine's busy time comes from /proc/stat; the report's own and its reaped
///        children's from getrusage. What is left is the others' share, and a row whose runs
///        shared the cores with more than a fifth of a core of it, or whose threads and the
///        others' load together exceed the logical cores, is contended.
#pragma once

#include <optional>
#include <string_view>

#include "model/report.h"

namespace parprimes::report {

/// Busy processor seconds of the whole machine (user, nice, system, irq, softirq, steal) in
/// the text of /proc/stat, whose first line sums every core; nothing if it has no such line.
std::optional<double> machine_busy_seconds(std::string_view proc_stat, long ticks_per_second);

/// One reading of the clocks that decide contention.
struct CpuSample {
  double machine_busy = 0;  ///< busy seconds of every core since boot
  double own = 0;           ///< this process's and its reaped children's processor seconds
  double wall = 0;          ///< monotonic seconds
};

/// The clocks now; machine_busy stays 0 where /proc/stat cannot be read.
CpuSample sample_cpu();

/// Processor seconds other processes used between two samples (never below 0).
double others_cpu_seconds(const CpuSample& before, const CpuSample& after);

/// The others' average load, in cores, above which a row counts as contended.
inline constexpr double kContendedLoad = 0.2;

/// Contended: the others used more than kContendedLoad cores on average over `wall` seconds,
/// or the row's threads (as many as could run at once) and their load exceed the cores.
/// Below `noise_floor` others' seconds (what the clock ticks of /proc/stat blur) nothing
/// counts.
bool is_contended(double others_seconds, double wall, int threads, int logical_cores,
                  double noise_floor);

/// The smallest others' time that can be told apart from the ticks of /proc/stat over
/// `runs` timed runs on `logical_cores` cores.
double contention_noise_floor(int runs, int logical_cores);

/// Marks the rows of `pair` whose runs other processes disturbed (is_contended), on
/// `logical_cores` over `repeat` timed runs per row.
void mark_contention(PairResult& pair, int logical_cores, int repeat);

/// The 1-minute load average from /proc/loadavg, if it can be read.
std::optional<double> load_average();

}  // namespace parprimes::report
