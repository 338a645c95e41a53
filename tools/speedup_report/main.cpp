// speedup_report: times every serial/parallel pair of parprimes, checks that the parallel
// forms agree with their serial forms, and prints the speed-up per thread count. See
// `speedup_report --help`.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <system_error>
#include <vector>

#include "child_runs.h"
#include "contention.h"
#include "help.h"
#include "interrupt.h"
#include "machine.h"
#include "options.h"
#include "output.h"
#include "pairs.h"
#include "plot.h"
#include "programs.h"

namespace {

using namespace parprimes::report;

constexpr int kExitVerificationFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kExitCannotRun = 3;

void error(const std::string& message) {
  std::fprintf(stderr, "speedup_report: %s\n", message.c_str());
}

int usage_error(const std::string& message) {
  error(message);
  std::fprintf(stderr, "%s\n", kHelpHint);
  return kExitUsage;
}

// The directory part of a file name, for checking it can be written before a long run.
std::string directory_of(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Why `path` cannot take an output file, or empty: a directory, a FIFO (which would block
// the report after all its runs), or a device other than standard output.
std::string unsuitable_output(const std::string& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0 || S_ISREG(info.st_mode)) return "";
  if (S_ISDIR(info.st_mode)) return "cannot write " + path + ": it is a directory";
  struct stat out {};
  if (fstat(STDOUT_FILENO, &out) == 0 && out.st_dev == info.st_dev && out.st_ino == info.st_ino)
    return "";
  if (S_ISFIFO(info.st_mode)) return "cannot write " + path + ": it is a FIFO";
  return "cannot write " + path + ": it is a device, not a file";
}

std::string unwritable_output(const Options& options) {
  std::vector<std::string> paths{options.table_path, options.json_path, options.csv_path,
                                 options.plot_path};
  if (!options.plot_path.empty()) paths.push_back(gnuplot_script_path(options.plot_path));
  for (const std::string& path : paths) {
    if (path.empty()) continue;
    const std::string dir = directory_of(path);
    if (access(dir.c_str(), W_OK | X_OK) != 0)
      return "cannot write " + path + ": the directory " + dir + " is missing or not writable";
    if (const std::string why = unsuitable_output(path); !why.empty()) return why;
  }
  return "";
}

// Flushes standard output; false when anything written to it was lost.
bool stdout_written() {
  std::cout.flush();
  return std::cout.good() && std::fflush(stdout) == 0 && std::ferror(stdout) == 0;
}

std::vector<std::string_view> programs_needed(const Options& options) {
  std::vector<std::string_view> names;
  for (const PairId id : options.pairs) {
    if (id == PairId::generator) names.insert(names.end(), {"stepgen_serial", "stepgen_omp"});
    if (id == PairId::schedules)
      names.insert(names.end(), {"static_scan_timer", "dynamic_scan_timer"});
  }
  return names;
}

// Writes the requested files; returns false when one could not be written.
bool write_outputs(const Options& options, const Report& report) {
  bool ok = true;
  auto write = [&](const std::string& path, void (*writer)(std::ostream&, const Report&)) {
    if (path.empty()) return;
    const std::string failure = write_file(path, [&](std::ostream& out) { writer(out, report); });
    if (!failure.empty()) {
      error(failure);
      ok = false;
    }
  };
  write(options.table_path, write_table);
  write(options.json_path, write_json);
  write(options.csv_path, write_csv);
  if (!options.plot_path.empty()) {
    const PlotResult plot = draw_plot(report, options.plot_path);
    if (plot.gnuplot_missing) {
      error("gnuplot not found, so " + options.plot_path +
            " was not drawn; install Debian's gnuplot-nox and run: gnuplot " + plot.script_path);
    } else if (!plot.error.empty()) {
      error(plot.error);
      ok = false;
    }
  }
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  // Read before anything in this process changes the OpenMP thread count.
  Report report;
  report.machine = describe_machine();

  const std::vector<std::string> args(argv + 1, argv + argc);
  Options options;
  try {
    options = parse_options(args, report.machine.logical_cores);
  } catch (const UsageError& e) {
    return usage_error(e.what());
  }
  if (options.help) {
    std::fputs(help_text(report.machine.logical_cores).c_str(), stdout);
    return 0;
  }

  const std::string programs_dir =
      options.programs_dir.empty() ? self_directory() : options.programs_dir;
  const std::vector<std::string_view> needed = programs_needed(options);
  if (const std::string missing = missing_program(programs_dir, needed); !missing.empty()) {
    error(missing);
    return kExitCannotRun;
  }
  if (const std::string unwritable = unwritable_output(options); !unwritable.empty()) {
    error(unwritable);
    return kExitCannotRun;
  }

  report.threads = options.threads;
  report.repeat = options.repeat;
  report.quick = options.quick;
  report.load_at_start = load_average();
  install_interrupt_handlers();
  Progress progress;
  const RunContext context{options, programs_dir, progress, report.machine.logical_cores};
  try {
    for (const PairId id : options.pairs) report.pairs.push_back(run_pair(id, context));
  } catch (const Interrupted& e) {
    progress.clear();
    error(std::string("stopped by signal ") + std::to_string(e.signal));
    return 128 + e.signal;
  } catch (const ChildTimedOut& e) {
    progress.clear();
    error(e.what());
    return kExitCannotRun;
  } catch (const std::system_error& e) {
    progress.clear();
    error(e.what());
    return kExitCannotRun;
  }
  progress.clear();

  write_table(std::cout, report);
  const bool table_shown = stdout_written();
  if (!table_shown) error("cannot write standard output: " + std::string(std::strerror(errno)));
  for (const PairResult& pair : report.pairs)
    for (const std::string& failure : pair.failures) error(failure);

  const bool written = write_outputs(options, report);
  if (const int signal = interrupt_signal(); signal != 0) return 128 + signal;
  if (!table_shown) return kExitCannotRun;
  if (!report.verified()) return kExitVerificationFailed;
  return written ? 0 : kExitCannotRun;
}
