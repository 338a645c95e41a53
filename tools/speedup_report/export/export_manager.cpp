#include "export_manager.h"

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
#include <iostream>
#include <utility>

#include "output.h"
#include "plot.h"
#include "printable.h"

namespace parprimes::report {
namespace {

// --table FILE: the whole table, and the comparison after it, at the end. The file is read
// later, in no terminal: --width, else 80 columns.
class TableFile : public ReportOutput {
 public:
  TableFile(std::string path, size_t width) : path_(std::move(path)), width_(width) {}
  bool end(const Report& report, const Comparison* comparison,
           std::vector<std::string>& written) override {
    const std::string failure = write_file(path_, [&](std::ostream& out) {
      write_table(out, report, width_);
      if (comparison == nullptr) return;
      out << '\n';
      write_comparison(out, *comparison, width_);
    });
    if (!failure.empty()) {
      say_error(failure);
      return false;
    }
    written.push_back(printable(path_));
    return true;
  }

 private:
  std::string path_;
  size_t width_;
};

// --json and --csv: a file is rewritten after every pair, standard output written once at
// the end of a whole report.
class DataFile : public ReportOutput {
 public:
  using Writer = std::function<void(std::ostream&, const Report&, const Comparison*)>;
  DataFile(std::string path, Writer writer) : path_(std::move(path)), writer_(std::move(writer)) {}

  void pair_done(const Report& report) override {
    if (path_ == kStandardOutput) return;
    // Pairs are still to come: the report so far is not complete. A failure here is said
    // by the write at the end, which replaces this one.
    Report so_far = report;
    so_far.running = true;
    write_file(path_, [&](std::ostream& out) { writer_(out, so_far, nullptr); });
  }

  bool end(const Report& report, const Comparison* comparison,
           std::vector<std::string>& written) override {
    const bool to_stdout = path_ == kStandardOutput;
    if (to_stdout && report.interrupted_by != 0) return true;
    const std::string failure =
        write_output(path_, [&](std::ostream& out) { writer_(out, report, comparison); });
    if (!failure.empty()) {
      say_error(failure);
      return false;
    }
    if (!to_stdout) written.push_back(printable(path_));
    return true;
  }

 private:
  std::string path_;
  Writer writer_;
};

// --plot: an image of all pairs, drawn at the end of a whole report.
class PlotFile : public ReportOutput {
 public:
  explicit PlotFile(std::string path) : path_(std::move(path)) {}
  bool end(const Report& report, const Comparison*, std::vector<std::string>& written) override {
    if (report.interrupted_by != 0) return true;
    const PlotResult plot = draw_plot(report, path_);
    bool ok = true;
    if (plot.gnuplot_missing) {
      say_error("gnuplot not found, so " + printable(path_) +
                " was not drawn; install Debian's gnuplot-nox and run: " + printable(plot.command));
    } else if (!plot.error.empty()) {
      say_error(plot.error);
      ok = false;
    }
    if (plot.drawn) written.push_back(printable(path_));
    if (plot.error.empty()) written.push_back(printable(plot.script_path) + " (its script)");
    return ok;
  }

 private:
  std::string path_;
};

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

// Why the plot cannot be drawn, known before any timing: a GNUPLOT that names a program
// that is not there or cannot be run. (No gnuplot at all only skips the drawing.)
std::string unusable_gnuplot(const Options& options) {
  if (options.plot_path.empty()) return "";
  const char* chosen = std::getenv("GNUPLOT");
  if (chosen == nullptr || *chosen == '\0') return "";
  const std::string program = chosen;
  const std::string path = program.find('/') != std::string::npos ? program : find_on_path(program);
  struct stat info {};
  if (path.empty() || stat(path.c_str(), &info) != 0)
    return "GNUPLOT names " + printable(program) +
           ", which does not exist (unset GNUPLOT to use gnuplot from PATH, or set it empty to "
           "draw no plot)";
  if (!S_ISREG(info.st_mode) || access(path.c_str(), X_OK) != 0)
    return "GNUPLOT names " + printable(program) + ", which is not an executable program";
  return "";
}

}  // namespace

void say_error(const std::string& message) {
  std::fprintf(stderr, "speedup_report: %s\n", message.c_str());
}

void say_written(const std::vector<std::string>& files) {
  if (files.empty()) return;
  std::string list;
  for (size_t i = 0; i < files.size(); ++i)
    list += (i == 0 ? "" : i + 1 == files.size() ? " and " : ", ") + files[i];
  std::fprintf(stderr, "speedup_report: wrote %s\n", list.c_str());
}

bool flushed(std::ostream& out) {
  out.flush();
  if (&out == &std::cout) return out.good() && std::fflush(stdout) == 0 && !std::ferror(stdout);
  return out.good();
}

std::string stdout_failure(int err) {
  return std::string("cannot write standard output: ") +
         (err != 0 ? std::strerror(err) : "the write failed");
}

std::string write_output(const std::string& path,
                         const std::function<void(std::ostream&)>& writer) {
  if (path != kStandardOutput) return write_file(path, writer);
  errno = 0;
  writer(std::cout);
  return flushed(std::cout) ? "" : stdout_failure(errno);
}

std::ostream& table_stream(const Options& options) {
  return machine_readable_stdout(options) ? std::cerr : std::cout;
}

size_t table_width(const Options& options, const std::ostream& table) {
  if (options.width != 0) return options.width;
  const int fd = &table == &std::cerr ? STDERR_FILENO : STDOUT_FILENO;
  struct winsize size {};
  if (isatty(fd) == 1 && ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
    return std::clamp<size_t>(size.ws_col, kMinTableWidth, kMaxTableWidth);
  return kDefaultTableWidth;
}

ExportManager::ExportManager(const Options& options, Progress& progress)
    : options_(options),
      progress_(progress),
      table_(table_stream(options)),
      width_(table_width(options, table_)) {
  if (!options.table_path.empty())
    outputs_.push_back(std::make_unique<TableFile>(
        options.table_path, options.width != 0 ? options.width : kDefaultTableWidth));
  if (!options.json_path.empty())
    outputs_.push_back(std::make_unique<DataFile>(
        options.json_path, [](std::ostream& out, const Report& report, const Comparison* c) {
          if (c != nullptr)
            write_json(out, report, *c);
          else
            write_json(out, report);
        }));
  if (!options.csv_path.empty())
    outputs_.push_back(std::make_unique<DataFile>(
        options.csv_path, [](std::ostream& out, const Report& report, const Comparison*) {
          write_csv(out, report);
        }));
  if (!options.plot_path.empty()) outputs_.push_back(std::make_unique<PlotFile>(options.plot_path));
}

ExportManager::~ExportManager() = default;

// Two outputs that name one file, after links are followed: an existing file is known by its
// device and inode, a file still to be made by the canonical name of its target. The second
// would silently replace the first, so this is a mistake on the command line.
std::string ExportManager::shared_output() const {
  struct Identity {
    std::string shown;
    bool exists = false;
    dev_t device{};
    ino_t inode{};
    std::string canonical;
  };
  std::vector<Identity> seen;
  for (const auto& [shown, path] : output_paths(options_)) {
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
      const bool same = id.exists
                            ? other.exists && other.device == id.device && other.inode == id.inode
                            : !other.exists && other.canonical == id.canonical;
      if (same)
        return other.shown + " and " + shown + " name the same file; give each output its own";
    }
    seen.push_back(std::move(id));
  }
  return "";
}

// A target that is no regular file (a FIFO would block the report after all its runs), or a
// directory, where its temporary file goes, in which no file can be made. A probe file is
// made there and removed at once, so an existing output is left as it is.
std::string ExportManager::unusable_output() const {
  // Its script names the plot in a gnuplot string, which holds no line break.
  if (options_.plot_path.find_first_of("\n\r") != std::string::npos)
    return "the plot's file name must not contain a line break";
  for (const auto& [shown, path] : output_paths(options_)) {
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
  return unusable_gnuplot(options_);
}

bool ExportManager::show(const std::function<void()>& write) {
  progress_.clear();
  errno = 0;
  write();
  if (flushed(table_)) return true;
  say_error(stdout_failure(errno));
  return false;
}

bool ExportManager::begin(const Report& report) {
  for (const auto& output : outputs_) output->begin(report);
  return show([&] { write_header(table_, report, width_); });
}

bool ExportManager::pair_done(const Report& report) {
  if (!show([&] { write_pair(table_, report.pairs.back(), width_); })) return false;
  for (const auto& output : outputs_) output->pair_done(report);
  return true;
}

bool ExportManager::summary(const Report& report) {
  return show([&] { write_summary(table_, report, width_); });
}

bool ExportManager::show_comparison(const Comparison& comparison) {
  return show([&] {
    table_ << '\n';
    write_comparison(table_, comparison, width_);
  });
}

bool ExportManager::end(const Report& report, const Comparison* comparison) {
  bool ok = true;
  std::vector<std::string> written;
  for (const auto& output : outputs_)
    if (!output->end(report, comparison, written)) ok = false;
  // One line at the end says where the report went, after whatever else it said.
  say_written(written);
  return ok;
}

void ExportManager::interrupted(const Report& report) {
  show([&] {
    if (!report.pairs.empty() && report.pairs.back().incomplete)
      write_pair(table_, report.pairs.back(), width_);
    write_summary(table_, report, width_);
  });
  // Stopped before any row was timed, it has nothing to keep.
  if (!report.pairs.empty()) end(report, nullptr);
}

}  // namespace parprimes::report
