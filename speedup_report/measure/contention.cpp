/*
 * Estimates how much processor time other processes took while a row was timed. Two CpuSample
 * readings are subtracted: the machine's busy time less the report's own is the others' share,
 * which mark_contention later weighs against a row's wall time and a noise floor. An unreadable
 * /proc/stat leaves 0 in the sample, which yields no others' time rather than an error.
 */
#include "measure/contention.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>

namespace parprimes::report {
namespace {

double seconds(const timeval& t) {
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6;
}

double usage_seconds(int who) {
  rusage usage{};
  if (getrusage(who, &usage) != 0) return 0;
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

long clock_ticks() {
  const long ticks = sysconf(_SC_CLK_TCK);
  return ticks > 0 ? ticks : 100;
}

}  // namespace

std::optional<double> machine_busy_seconds(std::string_view proc_stat, long ticks_per_second) {
  // The space matters: it accepts the summed line and rejects a single core's "cpu0".
  if (proc_stat.substr(0, 4) != "cpu " || ticks_per_second <= 0) return std::nullopt;
  std::istringstream line(std::string(proc_stat.substr(4, proc_stat.find('\n'))));
  // user nice system idle iowait irq softirq steal (guest time is inside user already)
  unsigned long long field[8] = {};
  for (auto& f : field)
    if (!(line >> f)) return std::nullopt;
  // Idle and iowait (3 and 4) are left out: "cpu 100 0 50 800 20 0 5 5" at 100 ticks per second
  // gives 1.6 s.
  const unsigned long long busy = field[0] + field[1] + field[2] + field[5] + field[6] + field[7];
  return static_cast<double>(busy) / static_cast<double>(ticks_per_second);
}

CpuSample sample_cpu() {
  CpuSample sample;
  std::ifstream stat("/proc/stat");
  std::string first_line;
  if (std::getline(stat, first_line))
    sample.machine_busy = machine_busy_seconds(first_line, clock_ticks()).value_or(0);
  // RUSAGE_CHILDREN covers only children already waited for; one still unreaped would count as
  // others' time.
  sample.own = usage_seconds(RUSAGE_SELF) + usage_seconds(RUSAGE_CHILDREN);
  sample.wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
  return sample;
}

double others_cpu_seconds(const CpuSample& before, const CpuSample& after) {
  // Without this, a failed first reading would charge everything since boot to the others.
  if (before.machine_busy <= 0 || after.machine_busy <= 0) return 0;
  const double machine = after.machine_busy - before.machine_busy;
  const double own = after.own - before.own;
  return std::max(0.0, machine - own);
}

bool is_contended(double others_seconds, double wall, int threads, int logical_cores,
                  double noise_floor) {
  if (wall <= 0 || others_seconds <= noise_floor) return false;
  const double load = others_seconds / wall;
  const int running = std::min(threads, logical_cores);
  // With 8 cores, a load of 0.1 contends with 8 threads (8.1 > 8.05) but not with 4.
  return load > kContendedLoad || running + load > logical_cores + 0.05;
}

double contention_noise_floor(int runs, int logical_cores) {
  // /proc/stat counts whole ticks per core: each reading may be up to a tick behind on
  // every core. Random over the runs, so the blur grows as their square root.
  const double tick = 1.0 / static_cast<double>(clock_ticks());
  // At 100 ticks per second, 4 runs on 8 cores give 2 * 0.01 * 8 * 2 = 0.32 s.
  return 2 * tick * logical_cores * std::sqrt(static_cast<double>(std::max(1, runs)));
}

std::optional<double> load_average() {
  std::ifstream file("/proc/loadavg");
  double load = 0;
  if (file >> load) return load;
  return std::nullopt;
}

void mark_contention(PairResult& pair, int logical_cores, int repeat) {
  const double floor = contention_noise_floor(repeat, logical_cores);
  for (Row& row : pair.rows)
    row.contended = is_contended(row.others_cpu_seconds, row.total_run_seconds, row.threads_granted,
                                 logical_cores, floor);
}

}  // namespace parprimes::report
