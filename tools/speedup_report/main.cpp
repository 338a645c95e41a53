// speedup_report: times every serial/parallel pair of parprimes, checks that the parallel
// forms agree with their serial forms, and prints the speed-up per thread count. See
// `speedup_report --help`.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>
#include <variant>
#include <vector>

#include "child_runs.h"
#include "comparison.h"
#include "contention.h"
#include "help.h"
#include "interrupt.h"
#include "machine.h"
#include "options.h"
#include "oracle.h"
#include "output.h"
#include "pairs.h"
#include "plot.h"
#include "printable.h"
#include "programs.h"

namespace {

using namespace parprimes::report;

constexpr int kExitVerificationFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kExitCannotRun = 3;
// --help or --version whose text could not be written, as other command-line tools do.
constexpr int kExitInfoUnwritten = 1;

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

// Every file the report writes, with how the command line named it: the outputs and the
// plot's script.
std::vector<std::pair<std::string, std::string>> output_paths(const Options& options) {
  std::vector<std::pair<std::string, std::string>> paths;
  for (const auto& [option, path] : {std::pair{"--table ", &options.table_path},
                                     {"--json ", &options.json_path},
                                     {"--csv ", &options.csv_path},
                                     {"--plot ", &options.plot_path}})
    if (!path->empty() && *path != kStandardOutput)
      paths.emplace_back(option + printable(*path), *path);
  if (!options.plot_path.empty()) {
    const std::string script = gnuplot_script_path(options.plot_path);
    paths.emplace_back("the plot's script " + printable(script), script);
  }
  return paths;
}

// Two outputs that name one file, after links are followed: an existing file is known by its
// device and inode, a file still to be made by the canonical name of its target. The second
// would silently replace the first, so this is a mistake on the command line.
std::string shared_output(const Options& options) {
  struct Identity {
    std::string shown;
    bool exists = false;
    dev_t device{};
    ino_t inode{};
    std::string canonical;
  };
  std::vector<Identity> seen;
  for (const auto& [shown, path] : output_paths(options)) {
    Identity id;
    id.shown = shown;
    struct stat info {};
    if (stat(path.c_str(), &info) == 0) {
      id.exists = true;
      id.device = info.st_dev;
      id.inode = info.st_ino;
    } else {
      std::error_code ignored;
      id.canonical = std::filesystem::weakly_canonical(output_target(path).path, ignored).string();
      if (ignored) id.canonical = output_target(path).path;
    }
    for (const Identity& other : seen) {
      const bool same = id.exists ? other.exists && other.device == id.device &&
                                        other.inode == id.inode
                                  : !other.exists && other.canonical == id.canonical;
      if (same)
        return other.shown + " and " + shown + " name the same file; give each output its own";
    }
    seen.push_back(std::move(id));
  }
  return "";
}

// Why an output cannot be written, checked before a long run: a target that is no regular
// file (a FIFO would block the report after all its runs), or a directory, where its
// temporary file goes, in which no file can be made. A probe file is made there and removed
// at once, so an existing output is left as it is.
std::string unwritable_output(const Options& options) {
  // Its script names the plot in a gnuplot string, which holds no line break.
  if (options.plot_path.find_first_of("\n\r") != std::string::npos)
    return "the plot's file name must not contain a line break";
  for (const auto& [shown, path] : output_paths(options)) {
    const OutputTarget target = output_target(path);
    if (!target.error.empty()) return target.error;
    const std::string dir = directory_of(target.path);
    const std::string probe = target.path + ".probe-" + std::to_string(getpid());
    const int fd = open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
      return "cannot write " + printable(path) + ": no file can be made in " + printable(dir) +
             " (" + std::strerror(errno) + ")";
    close(fd);
    unlink(probe.c_str());
  }
  return "";
}

// Why the plot cannot be drawn, known before any timing: a GNUPLOT that names a program
// that is not there or cannot be run. (No gnuplot at all only skips the drawing.)
std::string unusable_gnuplot(const Options& options) {
  if (options.plot_path.empty()) return "";
  const char* chosen = std::getenv("GNUPLOT");
  if (chosen == nullptr || *chosen == '\0') return "";
  const std::string program = chosen;
  const std::string path =
      program.find('/') != std::string::npos ? program : find_on_path(program);
  struct stat info {};
  if (path.empty() || stat(path.c_str(), &info) != 0)
    return "GNUPLOT names " + printable(program) +
           ", which does not exist (unset GNUPLOT to use gnuplot from PATH, or set it empty to "
           "draw no plot)";
  if (!S_ISREG(info.st_mode) || access(path.c_str(), X_OK) != 0)
    return "GNUPLOT names " + printable(program) + ", which is not an executable program";
  return "";
}

std::vector<std::string_view> programs_needed(const Options& options) {
  std::vector<std::string_view> names;
  for (const PairId id : options.pairs) {
    for (std::string_view rest = pair_info(id).programs; !rest.empty();) {
      const size_t blank = std::min(rest.find(' '), rest.size());
      names.push_back(rest.substr(0, blank));
      rest.remove_prefix(std::min(blank + 1, rest.size()));
    }
  }
  return names;
}

// The table's width on the stream `fd`: --width, else the terminal's when it is one (never
// narrower than the table can be), else 80 columns.
size_t table_width(const Options& options, int fd) {
  if (options.width != 0) return options.width;
  struct winsize size {};
  if (isatty(fd) == 1 && ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
    return std::clamp<size_t>(size.ws_col, kMinTableWidth, kMaxTableWidth);
  return kDefaultTableWidth;
}

// Each pair's expected work, in serial runs, for the progress estimate: its fixed rows count
// as serial; each row per thread (or, for the distributed pair, rank) count shares its work
// among as many as the cores run at once. Warm-ups included.
std::vector<double> planned_work(const Options& options, int logical_cores) {
  std::vector<double> work;
  for (const PairId id : options.pairs) {
    const PairInfo& info = pair_info(id);
    double rows = info.fixed_rows;
    for (const int count : id == PairId::distributed ? options.ranks : options.threads)
      rows += info.rows_per_thread_count * run_work(count, logical_cores);
    work.push_back(rows * (options.repeat + 1));
  }
  return work;
}

// The message for a failed write to standard output; `err` is errno as the write left it.
std::string stdout_failure(int err) {
  return std::string("cannot write standard output: ") +
         (err != 0 ? std::strerror(err) : "the write failed");
}

// Flushes `out`; false when anything written to it was lost.
bool flushed(std::ostream& out) {
  out.flush();
  if (&out == &std::cout) return out.good() && std::fflush(stdout) == 0 && !std::ferror(stdout);
  return out.good();
}

// Writes the requested files, naming in `written` each one written; returns false when one
// could not be written.
bool write_outputs(const Options& options, const Report& report, const Comparison* comparison,
                   std::vector<std::string>& written) {
  bool ok = true;
  // The table file is read later, in no terminal: --width, else 80 columns.
  const size_t table_file_width = options.width != 0 ? options.width : kDefaultTableWidth;
  auto write = [&](const std::string& path, const std::function<void(std::ostream&)>& writer) {
    if (path.empty()) return;
    std::string failure;
    if (path == kStandardOutput) {
      errno = 0;
      writer(std::cout);
      if (!flushed(std::cout)) failure = stdout_failure(errno);
    } else {
      failure = write_file(path, writer);
    }
    if (!failure.empty()) {
      error(failure);
      ok = false;
    } else if (path != kStandardOutput) {
      written.push_back(printable(path));
    }
  };
  if (!options.table_path.empty()) {
    if (const std::string failure = write_file(
            options.table_path,
            [&](std::ostream& out) {
              write_table(out, report, table_file_width);
              if (comparison == nullptr) return;
              out << '\n';
              write_comparison(out, *comparison, table_file_width);
            });
        !failure.empty()) {
      error(failure);
      ok = false;
    } else {
      written.push_back(printable(options.table_path));
    }
  }
  write(options.json_path, [&](std::ostream& out) {
    if (comparison != nullptr)
      write_json(out, report, *comparison);
    else
      write_json(out, report);
  });
  write(options.csv_path, [&](std::ostream& out) { write_csv(out, report); });
  if (!options.plot_path.empty()) {
    const PlotResult plot = draw_plot(report, options.plot_path);
    if (plot.gnuplot_missing) {
      error("gnuplot not found, so " + printable(options.plot_path) +
            " was not drawn; install Debian's gnuplot-nox and run: " + printable(plot.command));
    } else if (!plot.error.empty()) {
      error(plot.error);
      ok = false;
    }
    if (plot.drawn) written.push_back(printable(options.plot_path));
    if (plot.error.empty())
      written.push_back(printable(plot.script_path) + " (its script)");
  }
  return ok;
}

// The whole of the file at `path` in `text`; false, with the reason in `why`, when it cannot
// be read.
bool read_whole(const std::string& path, std::string& text, std::string& why) {
  struct stat info {};
  if (stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
    why = "cannot read " + printable(path) + ": it is a directory";
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    why = "cannot read " + printable(path) + ": " + std::strerror(errno);
    return false;
  }
  std::ostringstream whole;
  whole << in.rdbuf();
  text = whole.str();
  return true;
}

// The one line at the end that names the files written, if any.
void say_written(const std::vector<std::string>& files) {
  if (files.empty()) return;
  std::string list;
  for (size_t i = 0; i < files.size(); ++i)
    list += (i == 0 ? "" : i + 1 == files.size() ? " and " : ", ") + files[i];
  std::fprintf(stderr, "speedup_report: wrote %s\n", list.c_str());
}

// --compare OLD NEW: two saved reports compared, nothing timed. Reports that cannot be
// compared are bad input (status 2); an output that cannot be written, status 3.
int compare_saved(const Options& options) {
  std::string old_text;
  std::string new_text;
  std::string why;
  if (!read_whole(options.compare_old, old_text, why) ||
      !read_whole(options.compare_new, new_text, why)) {
    error(why);
    return kExitUsage;
  }
  auto compared =
      compare_reports(old_text, options.compare_old, new_text, options.compare_new);
  if (const auto* mistake = std::get_if<std::string>(&compared)) {
    error(*mistake);
    return kExitUsage;
  }
  const Comparison& comparison = std::get<Comparison>(compared);
  // --json naming one of the two reports would replace it with the comparison.
  struct stat json_file {};
  if (!options.json_path.empty() && options.json_path != kStandardOutput &&
      stat(options.json_path.c_str(), &json_file) == 0) {
    for (const std::string* input : {&options.compare_old, &options.compare_new}) {
      struct stat info {};
      if (stat(input->c_str(), &info) == 0 && info.st_dev == json_file.st_dev &&
          info.st_ino == json_file.st_ino) {
        error("--json " + printable(options.json_path) + " names the report " +
              printable(*input) + ", which the comparison would replace; give it its own file");
        return kExitUsage;
      }
    }
  }
  std::ostream& table = machine_readable_stdout(options) ? std::cerr : std::cout;
  const size_t width = table_width(options, &table == &std::cerr ? STDERR_FILENO : STDOUT_FILENO);
  errno = 0;
  write_comparison(table, comparison, width);
  if (!flushed(table)) {
    error(stdout_failure(errno));
    return kExitCannotRun;
  }
  if (options.json_path.empty()) return 0;
  std::string failure;
  auto writer = [&](std::ostream& out) { write_comparison_json(out, comparison); };
  if (options.json_path == kStandardOutput) {
    errno = 0;
    writer(std::cout);
    if (!flushed(std::cout)) failure = stdout_failure(errno);
  } else {
    failure = write_file(options.json_path, writer);
  }
  if (!failure.empty()) {
    error(failure);
    return kExitCannotRun;
  }
  if (options.json_path != kStandardOutput) say_written({printable(options.json_path)});
  return 0;
}

// The name the report being timed has in a comparison.
constexpr const char* kThisRun = "this run";

}  // namespace

int main(int argc, char** argv) {
  // The report's own child for a reference count of pi(x) (see child_runs.h).
  if (argc == 3 && std::strcmp(argv[1], kReferenceCountMode) == 0)
    return print_reference_count(argv[2]);

  // Read before anything in this process changes the OpenMP thread count.
  Report report;
  report.machine = describe_machine();

  const std::vector<std::string> args(argv + 1, argv + argc);
  auto parsed = parse_arguments(args, report.machine.logical_cores);
  if (const auto* mistake = std::get_if<UsageError>(&parsed)) return usage_error(mistake->what());
  Options options = std::get<Options>(std::move(parsed));  // a pair that cannot run leaves it
  if (options.help || options.version) {
    errno = 0;
    std::fputs(options.help ? help_text(report.machine.logical_cores).c_str()
                            : (version_line() + "\n").c_str(),
               stdout);
    if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return 0;
    error(stdout_failure(errno));
    return kExitInfoUnwritten;
  }

  if (const std::string shared = shared_output(options); !shared.empty())
    return usage_error(shared);
  if (compares_saved_reports(options)) return compare_saved(options);

  const std::string programs_dir =
      options.programs_dir.empty() ? self_directory() : options.programs_dir;
  if (!options.programs_dir.empty()) {
    struct stat info {};
    const bool found = stat(programs_dir.c_str(), &info) == 0;
    if (!found || !S_ISDIR(info.st_mode)) {
      error("the programs folder " + printable(programs_dir) + " given with --programs " +
            (found ? "is not a directory" : "does not exist"));
      return kExitCannotRun;
    }
  }
  // Without Open MPI the distributed pair is left out, with a note, not an error.
  if (const auto at = std::find(options.pairs.begin(), options.pairs.end(), PairId::distributed);
      at != options.pairs.end()) {
    if (const std::string why = distributed_pair_unavailable(programs_dir); !why.empty()) {
      std::fprintf(stderr, "speedup_report: the distributed pair is skipped: %s\n", why.c_str());
      options.pairs.erase(at);
    }
  }
  const std::vector<std::string_view> needed = programs_needed(options);
  if (const std::string missing = missing_program(programs_dir, needed); !missing.empty()) {
    error(missing);
    return kExitCannotRun;
  }
  if (const std::string unwritable = unwritable_output(options); !unwritable.empty()) {
    error(unwritable);
    return kExitCannotRun;
  }
  if (const std::string gnuplot = unusable_gnuplot(options); !gnuplot.empty()) {
    error(gnuplot);
    return kExitCannotRun;
  }

  // --compare OLD: OLD must be a report from this machine with every run's time, known
  // before anything is timed.
  std::string old_text;
  if (!options.compare_old.empty()) {
    std::string why;
    if (!read_whole(options.compare_old, old_text, why)) {
      error(why);
      return kExitUsage;
    }
    Report empty;
    empty.machine = report.machine;
    std::ostringstream here;
    write_json(here, empty);
    const auto check = compare_reports(old_text, options.compare_old, here.str(), kThisRun);
    if (const auto* mistake = std::get_if<std::string>(&check)) {
      error(*mistake);
      return kExitUsage;
    }
  }

  report.threads = options.threads;
  report.ranks = options.ranks;
  report.repeat = options.repeat;
  report.quick = options.quick;
  report.timeout_seconds = options.timeout_seconds;
  report.context = describe_context();
  install_interrupt_handlers();

  // The table comes as the pairs finish: header now, each pair's block when it is done.
  // With --json - or --csv -, standard output holds that alone and the table goes to
  // standard error.
  std::ostream& table = machine_readable_stdout(options) ? std::cerr : std::cout;
  const size_t width = table_width(options, &table == &std::cerr ? STDERR_FILENO : STDOUT_FILENO);
  Progress progress;
  progress.plan(planned_work(options, report.machine.logical_cores),
                report.machine.logical_cores);
  const RunContext context{options, programs_dir, progress, report.machine.logical_cores};
  auto show = [&](auto&& write) {
    progress.clear();
    errno = 0;
    write();
    if (flushed(table)) return true;
    error(stdout_failure(errno));
    return false;
  };
  if (!show([&] { write_header(table, report, width); })) return kExitCannotRun;
  const int pair_count = static_cast<int>(options.pairs.size());
  for (int k = 0; k < pair_count; ++k) {
    const PairId id = options.pairs[static_cast<size_t>(k)];
    progress.begin_pair(k + 1, pair_count, pair_info(id).name);
    PairResult& pair = report.pairs.emplace_back();
    try {
      run_pair(id, context, pair);
    } catch (const Interrupted& e) {
      // What was measured stays on the screen, marked incomplete; no files are written.
      report.interrupted_by = e.signal;
      if (pair.rows.empty()) report.pairs.pop_back();
      show([&] {
        if (!report.pairs.empty() && report.pairs.back().incomplete)
          write_pair(table, report.pairs.back(), width);
        write_summary(table, report, width);
      });
      return 128 + e.signal;
    } catch (const ChildTimedOut& e) {
      progress.clear();
      error(e.what());
      return kExitCannotRun;
    } catch (const ChildFailed& e) {
      progress.clear();
      error(e.what());
      return kExitCannotRun;
    } catch (const std::system_error& e) {
      progress.clear();
      error(e.what());
      return kExitCannotRun;
    }
    if (!show([&] { write_pair(table, pair, width); })) return kExitCannotRun;
  }
  if (!show([&] { write_summary(table, report, width); })) return kExitCannotRun;
  for (const PairResult& pair : report.pairs)
    for (const std::string& failure : pair.failures) error(failure);

  report.context.load_at_end = load_average();

  // --compare OLD: this run against OLD, after this run's own table.
  std::optional<Comparison> comparison;
  bool incomparable = false;
  if (!options.compare_old.empty()) {
    std::ostringstream now;
    write_json(now, report);
    auto compared = compare_reports(old_text, options.compare_old, now.str(), kThisRun);
    if (const auto* mistake = std::get_if<std::string>(&compared)) {
      error(*mistake);
      incomparable = true;
    } else {
      comparison = std::get<Comparison>(std::move(compared));
      if (!show([&] {
            table << '\n';
            write_comparison(table, *comparison, width);
          }))
        return kExitCannotRun;
    }
  }

  std::vector<std::string> files;
  const bool written =
      write_outputs(options, report, comparison ? &*comparison : nullptr, files);
  // One line at the end says where the report went, after whatever else it said.
  say_written(files);
  if (const int signal = interrupt_signal(); signal != 0) return 128 + signal;
  if (!report.verified()) return kExitVerificationFailed;
  if (incomparable) return kExitUsage;
  return written ? 0 : kExitCannotRun;
}
