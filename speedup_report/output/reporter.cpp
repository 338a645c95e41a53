#include "output/reporter.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <utility>

#include "measure/machine.h"
#include "output/comparison_table.h"
#include "output/formats.h"
#include "output/html_page.h"
#include "output/messages.h"
#include "output/output_file.h"
#include "output/plot.h"
#include "output/terminal_table.h"
#include <parprimes/text.h>

namespace parprimes::report {

using text::escape_controls;

namespace {

// --table FILE: the whole table, and the comparison after it, at the end. The file is read
// later, in no terminal: --width, else 80 columns.
class TableFile : public Reporter {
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
    written.push_back(escape_controls(path_));
    return true;
  }

 private:
  std::string path_;
  size_t width_;
};

// --json, --csv, --export-markdown and --html: a file is rewritten after every pair (marked as
// still running), standard output (not for --html) written once at the end of a whole report.
class DataFile : public Reporter {
 public:
  using Writer = std::function<void(std::ostream&, const Report&, const Comparison*)>;
  DataFile(std::string path, Writer writer) : path_(std::move(path)), writer_(std::move(writer)) {}

  bool pair_done(const Report& report) override {
    if (path_ == kStandardOutput) return true;
    // Pairs are still to come: the report so far is not complete. A failure here is said
    // by the write at the end, which replaces this one.
    Report so_far = report;
    so_far.running = true;
    write_file(path_, [&](std::ostream& out) { writer_(out, so_far, nullptr); });
    return true;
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
    if (!to_stdout) written.push_back(escape_controls(path_));
    return true;
  }

 private:
  std::string path_;
  Writer writer_;
};

// --plot: an image of all pairs, drawn at the end of a whole report.
class PlotFile : public Reporter {
 public:
  explicit PlotFile(std::string path) : path_(std::move(path)) {}
  bool end(const Report& report, const Comparison*, std::vector<std::string>& written) override {
    if (report.interrupted_by != 0) return true;
    const PlotResult plot = draw_plot(report, path_);
    bool ok = true;
    if (plot.gnuplot_missing) {
      say_error(
          "gnuplot not found, so " + escape_controls(path_) +
          " was not drawn; install Debian's gnuplot-nox and run: " + escape_controls(plot.command));
    } else if (plot.png_unsupported) {
      say_error("this gnuplot has no PNG terminal (pngcairo or png), so " + escape_controls(path_) +
                " was not drawn; give --plot a .svg name, or run with a gnuplot that has one: " +
                escape_controls(plot.command));
    } else if (!plot.error.empty()) {
      say_error(plot.error);
      ok = false;
    }
    if (plot.drawn) written.push_back(escape_controls(path_));
    if (plot.error.empty()) written.push_back(escape_controls(plot.script_path) + " (its script)");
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
                                     {"--export-markdown ", &options.markdown_path},
                                     {"--plot ", &options.plot_path},
                                     {"--html ", &options.html_path}})
    if (!path->empty() && *path != kStandardOutput)
      paths.emplace_back(option + escape_controls(*path), *path);
  if (!options.plot_path.empty()) {
    const std::string script = gnuplot_script_path(options.plot_path);
    paths.emplace_back("the plot's script " + escape_controls(script), script);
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
    return "GNUPLOT names " + escape_controls(program) +
           ", which does not exist (unset GNUPLOT to use gnuplot from PATH, or set it empty to "
           "draw no plot)";
  if (!S_ISREG(info.st_mode) || access(path.c_str(), X_OK) != 0)
    return "GNUPLOT names " + escape_controls(program) + ", which is not an executable program";
  return "";
}

}  // namespace

Reporters::Reporters(const Options& options, ProgressLine& progress) : options_(options) {
  reporters_.push_back(std::make_unique<TerminalTable>(options, progress));
  if (!options.table_path.empty())
    reporters_.push_back(std::make_unique<TableFile>(
        options.table_path, options.width != 0 ? options.width : kDefaultTableWidth));
  if (!options.json_path.empty())
    reporters_.push_back(std::make_unique<DataFile>(
        options.json_path, [](std::ostream& out, const Report& report, const Comparison* c) {
          if (c != nullptr)
            write_json(out, report, *c);
          else
            write_json(out, report);
        }));
  if (!options.csv_path.empty())
    reporters_.push_back(std::make_unique<DataFile>(
        options.csv_path, [](std::ostream& out, const Report& report, const Comparison*) {
          write_csv(out, report);
        }));
  if (!options.markdown_path.empty())
    reporters_.push_back(std::make_unique<DataFile>(
        options.markdown_path, [](std::ostream& out, const Report& report, const Comparison*) {
          write_markdown(out, report);
        }));
  if (!options.plot_path.empty())
    reporters_.push_back(std::make_unique<PlotFile>(options.plot_path));
  if (!options.html_path.empty())
    reporters_.push_back(std::make_unique<DataFile>(options.html_path, write_html));
}

Reporters::~Reporters() = default;

// Two outputs that name one file, after links are followed: an existing file is known by its
// device and inode, a file still to be made by the canonical name of its target. The second
// would silently replace the first, so this is a mistake on the command line.
std::string Reporters::shared_output() const {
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
// folder in which no file can be made (output_target).
std::string Reporters::unusable_output() const {
  // Its script names the plot in a gnuplot string, which holds no line break.
  if (options_.plot_path.find_first_of("\n\r") != std::string::npos)
    return "the plot's file name must not contain a line break";
  for (const auto& [shown, path] : output_paths(options_))
    if (const OutputTarget target = output_target(path); !target.error.empty()) return target.error;
  return unusable_gnuplot(options_);
}

template <class Step>
bool Reporters::each(Step step) {
  for (const auto& reporter : reporters_)
    if (!step(*reporter)) return false;
  return true;
}

bool Reporters::begin(const Report& report) {
  return each([&](Reporter& r) { return r.begin(report); });
}

bool Reporters::pair_done(const Report& report) {
  return each([&](Reporter& r) { return r.pair_done(report); });
}

bool Reporters::pairs_done(const Report& report) {
  return each([&](Reporter& r) { return r.pairs_done(report); });
}

bool Reporters::compared(const Comparison& comparison) {
  return each([&](Reporter& r) { return r.compared(comparison); });
}

bool Reporters::end(const Report& report, const Comparison* comparison) {
  bool ok = true;
  std::vector<std::string> written;
  for (const auto& reporter : reporters_)
    if (!reporter->end(report, comparison, written)) ok = false;
  // One line at the end says where the report went, after whatever else it said.
  say_written(written);
  return ok;
}

void Reporters::interrupted(const Report& report) {
  for (const auto& reporter : reporters_) reporter->interrupted(report);
  // Stopped before any row was timed, it has nothing to keep.
  if (!report.pairs.empty()) end(report, nullptr);
}

}  // namespace parprimes::report
