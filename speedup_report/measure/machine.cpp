/*
 * Collects what a report states about its surroundings: processor, build, OpenMP teams, time, host
 * and load. describe_machine and describe_context each fill one struct, mostly from the small
 * lookups here, and a lookup that finds nothing yields a default or an empty string, not an error.
 * Team sizes come from opening real parallel regions, so they reflect the settings in force at the
 * call.
 */
#include "measure/machine.h"

#include <omp.h>
#include <sched.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>
#include <string_view>

#include "measure/contention.h"
#include "parprimes_version.h"

namespace parprimes::report {
namespace {

// The first usable model name line wins, so a machine with mixed processors is named after the
// first one listed. If the file cannot be opened, the first getline fails and the fallback is
// returned.
std::string cpu_model() {
  std::ifstream cpuinfo("/proc/cpuinfo");
  std::string line;
  while (std::getline(cpuinfo, line)) {
    if (line.rfind("model name", 0) != 0) continue;
    const size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    const size_t start = line.find_first_not_of(" \t", colon + 1);
    if (start != std::string::npos) return line.substr(start);
  }
  return "unknown CPU";
}

std::string compiler() {
#if defined(__clang__)
  return "clang++ " __clang_version__;
#elif defined(__GNUC__)
  return "g++ " __VERSION__;
#else
  return "unknown compiler";
#endif
}

std::string build_type() {
  std::string type = PARPRIMES_BUILD_TYPE;
  if (type.empty()) type = "unspecified build type";
  const std::string sanitizer = PARPRIMES_BUILD_SANITIZER;
  if (!sanitizer.empty()) type += " with the " + sanitizer + " sanitizer (timings distorted)";
  return type;
}

std::string openmp_version() {
  switch (_OPENMP) {
    case 201107:
      return "3.1";
    case 201307:
      return "4.0";
    case 201511:
      return "4.5";
    case 201811:
      return "5.0";
    case 202011:
      return "5.1";
    case 202111:
      return "5.2";
    default:
      return std::to_string(_OPENMP);
  }
}

}  // namespace

int openmp_team(int requested) {
  int team = 1;
#pragma omp parallel num_threads(requested)
  {
#pragma omp single
    // The count has to be read inside the region, since outside it is 1. One thread writes the
    // shared variable, and the barrier ending the region makes the value visible to the return.
    team = omp_get_num_threads();
  }
  return team;
}

std::vector<std::string> openmp_limits() {
  std::vector<std::string> limits;
  // OMP_NUM_THREADS is not among them: every parallel row asks for its own thread count.
  for (const char* name : {"OMP_THREAD_LIMIT", "OMP_MAX_ACTIVE_LEVELS", "OMP_DYNAMIC"}) {
    const char* value = std::getenv(name);
    if (value == nullptr) continue;
    const std::string text = value;
    if (std::string(name) == "OMP_DYNAMIC" && (text == "false" || text == "FALSE" || text == "0"))
      continue;  // the default: teams as asked for
    limits.push_back(std::string(name) + "=" + text);
  }
  return limits;
}

int usable_logical_cores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  // The affinity mask comes first: a process pinned to 4 of 16 processors gets 4, where the online
  // count would say 16.
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return count;
  }
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<int>(online) : 1;
}

Machine describe_machine() {
  Machine m;
  m.cpu = cpu_model();
  m.logical_cores = usable_logical_cores();
  m.compiler = compiler();
  m.build_type = build_type();
  // The team a region really gets: omp_get_max_threads() ignores OMP_THREAD_LIMIT.
  int team = 1;
#pragma omp parallel
  {
#pragma omp single
    team = omp_get_num_threads();
  }
  m.openmp_default_team = team;
  m.openmp_limits = openmp_limits();
  m.openmp_version = openmp_version();
  return m;
}

ReportContext describe_context() {
  ReportContext c;
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  char date[32] = "";
  if (gmtime_r(&now, &utc) != nullptr) std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%SZ", &utc);
  c.date_utc = date;
  char host[256] = "";
  // One byte less than the buffer is offered, so the last zero stays and a truncated name is still
  // terminated.
  if (gethostname(host, sizeof host - 1) == 0) c.host = host;
  c.version = PARPRIMES_VERSION;
  c.commit = PARPRIMES_COMMIT;
  c.load_at_start = load_average();
  return c;
}

std::string find_on_path(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string_view dirs = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
  while (true) {
    const size_t colon = dirs.find(':');
    // Without a colon the rest of the string is taken, so the last entry is tried before the
    // search gives up. PATH=/a::/b looks in /a, the current directory, then /b.
    const std::string_view dir = dirs.substr(0, colon);
    // An empty entry of PATH means the current directory.
    const std::string candidate =
        (dir.empty() ? std::string(".") : std::string(dir)) + "/" + program;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    if (colon == std::string_view::npos) return "";
    dirs.remove_prefix(colon + 1);
  }
}

}  // namespace parprimes::report
