// speedup_report as a user runs it: bad command lines exit with 2 and a hint, missing
// programs and unwritable files are named before anything runs, and a quick report checks
// and times every pair.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "report_test_files.h"
#include "saved_report.h"
#include "temp_folder.h"
#include <parprimes/process.h>

namespace {

using nlohmann::json;
using parprimes::run_process;
using namespace parprimes::testing;

const std::string kReport = SPEEDUP_REPORT;
// Whether segsieve_mpi was built (Open MPI found): else the distributed pair is skipped.
constexpr bool kHaveSegsieveMpi = HAVE_SEGSIEVE_MPI;
const std::string kHint = "Try 'speedup_report --help'.\n";

// The columns `line` takes on a terminal: "±" and "σ" take two bytes of UTF-8 and one column.
size_t columns(const std::string& line) {
  return static_cast<size_t>(
      std::count_if(line.begin(), line.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

TEST(SpeedupReportCli, BadCommandLinesExitWith2WithAMessageAndAHint) {
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"--frobnicate"}, "unknown option '--frobnicate'"},
      {{"extra"}, "unexpected argument 'extra'"},
      {{"--threads", "0"}, "--threads expects"},
      {{"--threads"}, "'--threads' needs a value"},
      {{"--repeat", "many"}, "--repeat expects"},
      {{"--only", "bogus"}, "unknown pair 'bogus'"},
      {{"--bound", "trial"}, "--bound expects PAIR=NUMBER"},
      {{"--bound", "counting=1e10"}, "the bound of counting"},
      {{"--plot", "speedup.pdf"}, "must end in .svg or .png"},
      {{"--runs", "many"}, "--runs expects a whole number from 1 to 1000"},
      {{"--warmup", "-1"}, "--warmup expects a whole number from 0 to 100"},
      {{"--export-markdown", "-", "--json", "-"}, "cannot both take standard output"},
      {{"--help", "--quick=1"}, "'--quick' takes no value"},
      {{"--help", "extra"}, "unexpected argument 'extra'"},
      {{"--bound", "counting="}, "the bound of counting"},
      {{"--timeout", ""}, "--timeout expects"},
      {{"--html", "-"}, "--html takes a file name"},
      // A line break or an escape in the value stays on the message's line, escaped.
      {{"--threads", "1\n2\x1b[2J"}, "not '1\\n2\\x1b[2J'"},
  };
  for (const auto& [args, message] : cases) {
    SCOPED_TRACE(testing::PrintToString(args));
    const auto run = run_process(kReport, args);
    EXPECT_TRUE(run.exited_with(2));
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err.rfind("speedup_report: ", 0), 0u) << run.err;
    EXPECT_NE(run.err.find(message), std::string::npos) << run.err;
    ASSERT_GE(run.err.size(), kHint.size());
    EXPECT_EQ(run.err.substr(run.err.size() - kHint.size()), kHint);
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 2) << run.err;
  }
}

TEST(SpeedupReportCli, HelpListsEveryOptionWithItsDefaultAndTheExitStatuses) {
  const auto run = run_process(kReport, {"--help"});
  EXPECT_TRUE(run.exited_with(0));
  EXPECT_EQ(run.err, "");
  // The options that time and write, then those of the comparison.
  const std::vector<std::vector<const char*>> groups = {
      {"--threads LIST", "--warmup N", "--runs N", "--repeat N", "--only LIST", "--bound PAIR=N",
       "--quick", "--table FILE", "--json FILE", "--csv FILE", "--export-markdown FILE",
       "--plot FILE.svg|FILE.png", "--html FILE", "--programs DIR", "--timeout SECONDS",
       "--ranks LIST", "--width N"},
      {"--compare OLD.json [NEW.json]", "--save-baseline NAME", "--baseline NAME",
       "--baseline-dir DIR", "--help"}};
  for (const auto& group : groups)
    for (const char* option : group) {
      const size_t at = run.out.find(std::string("  ") + option);
      ASSERT_NE(at, std::string::npos) << option;
      // Every option but the two switches states its default on its own lines.
      const std::string entry = run.out.substr(at, run.out.find("\n  --", at + 1) - at);
      if (std::string(option) != "--quick" && std::string(option) != "--help") {
        EXPECT_NE(entry.find("default"), std::string::npos) << entry;
      }
    }
  for (const char* pair : {"generator", "trial", "sieve", "counting", "schedules", "distributed"})
    EXPECT_NE(run.out.find(std::string("\n  ") + pair + " "), std::string::npos) << pair;
  EXPECT_NE(run.out.find("1e7"), std::string::npos);
  EXPECT_NE(run.out.find("  1  a parallel form disagreed"), std::string::npos);
  EXPECT_NE(run.out.find("  2  bad usage"), std::string::npos);
  EXPECT_NE(run.out.find("its script is written beside it as FILE.gp;"), std::string::npos)
      << run.out;
  // --repeat says what it is: --runs under its older name.
  EXPECT_NE(run.out.find("  --repeat N       the same as --runs N"), std::string::npos);
  // The usage first, then one paragraph, the options, and examples at the end.
  EXPECT_EQ(run.out.rfind("Usage: speedup_report [OPTION]...\n", 0), 0u);
  const size_t options = run.out.find("\n\nOptions:\n");
  ASSERT_NE(options, std::string::npos);
  const std::string about = run.out.substr(0, options);
  EXPECT_EQ(about.find("\n\n"), std::string::npos) << about;
  const size_t examples = run.out.find("\n\nExamples:\n  speedup_report --quick\n");
  ASSERT_NE(examples, std::string::npos);
  EXPECT_EQ(run.out.find("\n\n", examples + 2), std::string::npos);
  std::istringstream lines(run.out);
  for (std::string line; std::getline(lines, line);) EXPECT_LE(columns(line), 80u) << line;
}

TEST(SpeedupReportCli, VersionNamesTheToolItsVersionAndTheCommitWhenKnown) {
  const auto run = run_process(kReport, {"--version"});
  EXPECT_TRUE(run.exited_with(0));
  EXPECT_EQ(run.err, "");
  ASSERT_EQ(run.out.rfind("speedup_report ", 0), 0u) << run.out;
  const std::string rest = run.out.substr(15);
  const size_t blank = rest.find(' ');
  const std::string version = rest.substr(0, std::min(blank, rest.size() - 1));
  EXPECT_EQ(std::count(version.begin(), version.end(), '.'), 2) << version;
  if (blank != std::string::npos) {
    EXPECT_EQ(rest.substr(blank, 9), " (commit ") << rest;
    EXPECT_EQ(rest.substr(rest.size() - 2), ")\n") << rest;
  } else {
    EXPECT_EQ(rest.back(), '\n');
  }
}

// --help and --version on a standard output that takes nothing (full, or closed): exit 1 with
// the reason.
TEST(SpeedupReportCli, HelpAndVersionOnAFailingStandardOutputExitWith1) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"exec \"$0\" \"$1\" > /dev/full", "No space left on device"},
      {"exec \"$0\" \"$1\" >&-", "Bad file descriptor"},
  };
  for (const char* option : {"--help", "--version"}) {
    for (const auto& [shell, reason] : cases) {
      SCOPED_TRACE(std::string(option) + ": " + shell);
      const auto run = run_process("/bin/sh", {"-c", shell, kReport, option});
      EXPECT_TRUE(run.exited_with(1)) << run.err;
      EXPECT_EQ(run.err, "speedup_report: cannot write standard output: " + reason + "\n");
    }
  }
}

TEST(SpeedupReportCli, AMissingProgramIsNamedWithWhereItWasLookedFor) {
  const std::string programs = temp_dir();
  const auto run = run_process(kReport, {"--programs", programs, "--only", "schedules"});
  EXPECT_TRUE(run.exited_with(3));
  EXPECT_EQ(run.out, "");
  EXPECT_NE(run.err.find("speedup_report: cannot find the program static_scan_timer: looked for " +
                         programs + "/static_scan_timer"),
            std::string::npos)
      << run.err;
}

TEST(SpeedupReportCli, AnUnwritableOutputIsRefusedBeforeAnythingRuns) {
  const auto run = run_process(kReport, {"--json", "/nonexistent/dir/report.json"});
  EXPECT_TRUE(run.exited_with(3));
  EXPECT_EQ(run.out, "");
  EXPECT_NE(run.err.find("cannot write /nonexistent/dir/report.json"), std::string::npos)
      << run.err;
}

// Outputs that would overwrite one another, a directory that takes no file, a GNUPLOT that
// cannot run and a missing --programs folder are all refused before anything is timed (the
// pair asked for runs for a minute at its full bound), and no file is made or changed.
TEST(SpeedupReportCli, OutputAndProgramMistakesAreRefusedBeforeAnyTiming) {
  const std::string dir = temp_dir();
  std::ofstream(dir + "/old.json") << "old";
  std::ofstream(dir + "/plain") << "plain";  // no directory, and no program
  ASSERT_EQ(symlink("old.json", (dir + "/link.txt").c_str()), 0);
  ASSERT_EQ(mkdir((dir + "/sub").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((dir + "/closed").c_str(), 0555), 0);
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> env;
    int status;
    std::string message;
  };
  const std::string same = " name the same file; give each output its own";
  std::vector<Case> cases = {
      {{"--json", dir + "/old.json", "--csv", dir + "/old.json"},
       {},
       2,
       "--json " + dir + "/old.json and --csv " + dir + "/old.json" + same},
      // Through a link to an existing file; two spellings of a file still to be made.
      {{"--json", dir + "/old.json", "--table", dir + "/link.txt"},
       {},
       2,
       "--table " + dir + "/link.txt and --json " + dir + "/old.json" + same},
      {{"--csv", dir + "/new.csv", "--json", dir + "/sub/../new.csv"},
       {},
       2,
       "--json " + dir + "/sub/../new.csv and --csv " + dir + "/new.csv" + same},
      // The plot's script is an output too.
      {{"--plot", dir + "/p.svg", "--table", dir + "/p.gp"},
       {},
       2,
       "--table " + dir + "/p.gp and the plot's script " + dir + "/p.gp" + same},
      // The page is an output like the others.
      {{"--html", dir + "/old.json", "--json", dir + "/old.json"},
       {},
       2,
       "--json " + dir + "/old.json and --html " + dir + "/old.json" + same},
      // The file a baseline is saved to is not another output's.
      {{"--save-baseline", "x", "--baseline-dir", dir + "/sub", "--json", dir + "/sub/x.json"},
       {},
       2,
       "--json " + dir + "/sub/x.json names the file of --save-baseline x"},
      {{"--save-baseline", "x", "--baseline-dir", dir + "/sub", "--export-markdown",
        dir + "/sub/../sub/x.json"},
       {},
       2,
       "--export-markdown " + dir + "/sub/../sub/x.json names the file of --save-baseline x"},
      {{"--json", dir + "/plain/r.json"}, {}, 3, "cannot write " + dir + "/plain/r.json"},
      {{"--html", dir + "/plain/r.html"}, {}, 3, "cannot write " + dir + "/plain/r.html"},
      {{"--plot", dir + "/r.svg"},
       {"GNUPLOT=" + dir + "/gnuplot"},
       3,
       "GNUPLOT names " + dir + "/gnuplot, which does not exist"},
      {{"--plot", dir + "/r.svg"}, {"GNUPLOT=no-such-gnuplot"}, 3, "GNUPLOT names no-such-gnuplot"},
      {{"--plot", dir + "/r.svg"},
       {"GNUPLOT=" + dir + "/plain"},
       3,
       "GNUPLOT names " + dir + "/plain, which is not an executable program"},
      {{"--plot", dir + "/r.svg"},
       {"GNUPLOT=" + dir},
       3,
       "GNUPLOT names " + dir + ", which is not an executable program"},
      {{"--programs", dir + "/missing"},
       {},
       3,
       "the programs folder " + dir + "/missing given with --programs does not exist"},
      {{"--programs", dir + "/plain"},
       {},
       3,
       "the programs folder " + dir + "/plain given with --programs is not a directory"},
  };
  // A directory without write permission stops everyone but root.
  if (geteuid() != 0)
    cases.push_back({{"--csv", dir + "/closed/r.csv"},
                     {},
                     3,
                     "cannot write " + dir + "/closed/r.csv: no file can be made in " + dir +
                         "/closed"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    std::vector<std::string> args = {"--only", "counting"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const auto run = run_process(kReport, args, c.env);
    EXPECT_TRUE(run.exited_with(c.status)) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err.rfind("speedup_report: " + c.message, 0), 0u) << run.err;
    EXPECT_EQ(read_file(dir + "/old.json"), "old");
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"closed", "link.txt", "old.json", "plain", "sub"}));
  }
}

// Every output named by a symbolic link (a chain, a link into another directory, a dangling
// link, the plot's script) is written to the link's target, and the links stay links.
TEST(SpeedupReportCli, OutputsNamedByLinksAreWrittenToTheirTargets) {
  const std::string dir = temp_dir();
  const std::string elsewhere = temp_dir();
  std::ofstream(dir + "/real.json") << "old";
  std::ofstream(elsewhere + "/real.txt") << "old";
  const std::vector<std::pair<std::string, std::string>> links = {
      {"real.json", "link.json"},
      {"link.json", "chain.json"},
      {elsewhere + "/real.txt", "table.txt"},
      {"made.csv", "dangling.csv"},
      {elsewhere + "/r.gp", "r.gp"}};
  for (const auto& [target, name] : links)
    ASSERT_EQ(symlink(target.c_str(), (dir + "/" + name).c_str()), 0) << name;
  const auto run = run_process(kReport,
                               {"--quick", "--only", "counting", "--repeat", "1", "--threads", "2",
                                "--json", dir + "/chain.json", "--table", dir + "/table.txt",
                                "--csv", dir + "/dangling.csv", "--plot", dir + "/r.svg"},
                               {"GNUPLOT="});
  ASSERT_TRUE(run.exited_with(0)) << run.err;
  EXPECT_EQ(json::parse(read_file(dir + "/real.json"))["pairs"].at(0)["name"], "counting");
  EXPECT_EQ(read_file(elsewhere + "/real.txt"), run.out);
  EXPECT_EQ(read_file(dir + "/made.csv").rfind("pair,", 0), 0u) << read_file(dir + "/made.csv");
  EXPECT_NE(read_file(elsewhere + "/r.gp").find("set output 'r.svg'"), std::string::npos);
  for (const auto& [target, name] : links) {
    struct stat info {};
    ASSERT_EQ(lstat((dir + "/" + name).c_str(), &info), 0) << name;
    EXPECT_TRUE(S_ISLNK(info.st_mode)) << name;
  }
}

// No gnuplot on PATH, or GNUPLOT set empty: one line says how to get it, and the rest,
// the script included, is written.
TEST(SpeedupReportCli, WithoutGnuplotOneLineSaysHowToGetItAndTheRestIsWritten) {
  const std::string dir = temp_dir();
  const std::vector<std::vector<std::string>> environments = {
      {"PATH=" + dir, "GNUPLOT"},  // nothing on PATH
      {"GNUPLOT="}};               // switched off
  for (const auto& env : environments) {
    SCOPED_TRACE(env.front());
    std::remove((dir + "/r.gp").c_str());
    const auto run = run_process(kReport,
                                 {"--quick", "--only", "counting", "--repeat", "1", "--threads",
                                  "2", "--json", dir + "/r.json", "--plot", dir + "/r.svg"},
                                 env);
    EXPECT_TRUE(run.exited_with(0)) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 2) << run.err;
    EXPECT_NE(run.err.find("gnuplot-nox"), std::string::npos) << run.err;
    EXPECT_TRUE(run.err.ends_with("\nspeedup_report: wrote " + dir + "/r.json and " + dir +
                                  "/r.gp (its script)\n"))
        << run.err;
    EXPECT_NE(run.out.find("All results verified."), std::string::npos);
    EXPECT_TRUE(exists(dir + "/r.json"));
    EXPECT_TRUE(exists(dir + "/r.gp"));
    EXPECT_FALSE(exists(dir + "/r.svg"));
  }
}

// The gnuplot the tests may use: $GNUPLOT when set (empty: none), else Debian's.
TEST(SpeedupReportCli, PlotIsDrawnWhenGnuplotIsInstalled) {
  const char* chosen = std::getenv("GNUPLOT");
  const std::string gnuplot = chosen != nullptr ? chosen : "/usr/bin/gnuplot";
  if (gnuplot.empty() || access(gnuplot.c_str(), X_OK) != 0)
    GTEST_SKIP() << "no gnuplot to draw with (install gnuplot-nox)";
  const std::string dir = temp_dir();
  const auto run = run_process(kReport,
                               {"--quick", "--only", "counting", "--repeat", "1", "--threads", "2",
                                "--plot", dir + "/r.svg"},
                               {"GNUPLOT=" + gnuplot});
  ASSERT_TRUE(run.exited_with(0)) << run.err;
  EXPECT_EQ(run.err,
            "speedup_report: wrote " + dir + "/r.svg and " + dir + "/r.gp (its script)\n");
  const std::string svg = read_file(dir + "/r.svg");
  EXPECT_NE(svg.find("<svg"), std::string::npos);
  // The legend: the two reference lines, the pair's two parallel forms, the hollow marker.
  // gnuplot draws each plot element in a group of its own, a titled one with its legend text.
  std::vector<std::string> titles;
  size_t groups = 0;
  const std::string group = "<g id=\"gnuplot_plot_";
  for (size_t at = svg.find(group); at != std::string::npos;) {
    ++groups;
    const size_t next = svg.find(group, at + 1);
    const size_t text = svg.find("<text>", at);
    if (text < next) titles.push_back(svg.substr(text + 6, svg.find("</text>", text) - text - 6));
    at = next;
  }
  // Two reference lines, three elements per form (line, white ground, hollow points), the key.
  EXPECT_EQ(groups, 2u + 3 * 2 + 1);
  // The ideal line runs up to the logical cores this process may use.
  cpu_set_t usable;
  CPU_ZERO(&usable);
  ASSERT_EQ(sched_getaffinity(0, sizeof usable, &usable), 0);
  const int logical_cores = CPU_COUNT(&usable);
  EXPECT_EQ(titles, (std::vector<std::string>{
                        "speed-up 1: no gain",
                        "ideal (threads, up to the " + std::to_string(logical_cores) +
                            " logical cores)",
                        "counting: countPrimeParallelOpenMP", "counting: caculate_prime_parallel",
                        "hollow marker: contended or noisy"}))
      << svg;
}

// --plot FILE.png draws a PNG with a gnuplot that has a PNG terminal (Debian's gnuplot-nox
// has pngcairo and png); skipped where none has.
TEST(SpeedupReportCli, APngPlotIsDrawnWhenGnuplotHasAPngTerminal) {
  const char* chosen = std::getenv("GNUPLOT");
  const std::string gnuplot = chosen != nullptr ? chosen : "/usr/bin/gnuplot";
  if (gnuplot.empty() || access(gnuplot.c_str(), X_OK) != 0)
    GTEST_SKIP() << "no gnuplot to draw with (install gnuplot-nox)";
  const auto terminals = run_process(gnuplot, {"-e", "print GPVAL_TERMINALS"});
  const std::string listed = " " + terminals.err + " " + terminals.out + " ";
  if (listed.find(" pngcairo ") == std::string::npos && listed.find(" png ") == std::string::npos)
    GTEST_SKIP() << gnuplot << " has no PNG terminal (pngcairo or png)";
  const std::string dir = temp_dir();
  const auto run = run_process(
      kReport,
      {"--quick", "--only", "counting", "--runs", "1", "--threads", "2", "--plot", dir + "/r.png"},
      {"GNUPLOT=" + gnuplot});
  ASSERT_TRUE(run.exited_with(0)) << run.err;
  EXPECT_EQ(run.err, "speedup_report: wrote " + dir + "/r.png and " + dir + "/r.gp (its script)\n");
  EXPECT_EQ(read_file(dir + "/r.png").substr(0, 8), "\x89PNG\r\n\x1a\n");
  EXPECT_NE(read_file(dir + "/r.gp").find("set output 'r.png'\n"), std::string::npos);
}

// A gnuplot without a PNG terminal (a stand-in that lists none, and could draw nothing): the
// PNG is not drawn, one line says why and how to draw it, the script is written for pngcairo,
// and the report ends well, as without gnuplot.
TEST(SpeedupReportCli, APngPlotWithoutAPngTerminalIsSkippedWithOneLine) {
  const std::string dir = temp_dir();
  write_script(dir + "/gnuplot",
               "case \"$2\" in\n"
               "  'print GPVAL_TERMINALS') echo ' dumb svg xterm' >&2 ;;\n"
               "  *) echo drawn >> " +
                   dir +
                   "/drawn ;;\n"
                   "esac\n");
  const auto run = run_process(
      kReport,
      {"--quick", "--only", "counting", "--runs", "1", "--threads", "2", "--plot", dir + "/r.png"},
      {"GNUPLOT=" + dir + "/gnuplot"});
  EXPECT_TRUE(run.exited_with(0)) << run.err;
  EXPECT_EQ(run.err, "speedup_report: this gnuplot has no PNG terminal (pngcairo or png), so " +
                         dir +
                         "/r.png was not drawn; give --plot a .svg name, or run with a "
                         "gnuplot that has one: cd " +
                         dir +
                         " && gnuplot r.gp\n"
                         "speedup_report: wrote " +
                         dir + "/r.gp (its script)\n");
  EXPECT_FALSE(exists(dir + "/r.png"));
  EXPECT_FALSE(exists(dir + "/drawn"));
  EXPECT_NE(read_file(dir + "/r.gp").find("set terminal pngcairo "), std::string::npos);
}

// --export-markdown: a file, or - for standard output alone (the table then on standard
// error), holding the same rows as the table.
TEST(SpeedupReportCli, MarkdownGoesToAFileOrAloneToStandardOutput) {
  const std::string dir = temp_dir();
  const std::vector<std::string> args = {"--quick", "--only",    "counting", "--runs",
                                         "1",       "--threads", "2"};
  auto with = [&](std::vector<std::string> more) {
    more.insert(more.begin(), args.begin(), args.end());
    return more;
  };
  const auto to_file = run_process(kReport, with({"--export-markdown", dir + "/r.md"}));
  ASSERT_TRUE(to_file.exited_with(0)) << to_file.err;
  EXPECT_EQ(to_file.err, "speedup_report: wrote " + dir + "/r.md\n");
  const std::string markdown = read_file(dir + "/r.md");
  EXPECT_EQ(markdown.rfind("# parprimes speed-up report\n", 0), 0u) << markdown;
  for (const char* row :
       {"| countPrimeSerial \\* | 1 | ", "| countPrimeParallelOpenMP | 2 | ",
        "| caculate\\_prime\\_serial \\* | 1 | ", "| caculate\\_prime\\_parallel | 8 | "})
    EXPECT_NE(markdown.find(row), std::string::npos) << row << "\n" << markdown;
  EXPECT_NE(markdown.find("\n\nAll results verified.\n"), std::string::npos) << markdown;

  const auto to_stdout = run_process(kReport, with({"--export-markdown", "-"}));
  ASSERT_TRUE(to_stdout.exited_with(0)) << to_stdout.err;
  EXPECT_EQ(to_stdout.out.rfind("# parprimes speed-up report\n", 0), 0u) << to_stdout.out;
  EXPECT_EQ(to_stdout.out.find("parprimes speed-up report\n  machine"), std::string::npos);
  EXPECT_NE(to_stdout.err.find("parprimes speed-up report\n  machine"), std::string::npos);
  EXPECT_FALSE(exists("-"));
}

// A parallel form that prints a wrong prime: the report still prints its table and writes its
// files, names the pair, the bound and the first difference, and exits with 1. The stand-in
// stepgen_omp is a script beside the real stepgen_serial.
TEST(SpeedupReportCli, ADisagreementIsNamedAndExitsWith1) {
  const std::string dir = temp_dir();
  ASSERT_EQ(symlink(STEPGEN_SERIAL, (dir + "/stepgen_serial").c_str()), 0);
  write_script(dir + "/stepgen_omp",
               "[ \"$2\" = --no-print ] && exit 0\n"
               "printf '2 3 5 9'\n");

  const auto run =
      run_process(kReport, {"--programs", dir, "--only", "generator", "--bound", "generator=10",
                            "--repeat", "1", "--threads", "2", "--json", dir + "/r.json"});
  EXPECT_TRUE(run.exited_with(1));
  EXPECT_EQ(run.err,
            "speedup_report: generator: stepgen_omp (2 threads) disagrees with stepgen_serial at "
            "bound 10: 7 is missing and 9 is extra (expected 4 values, got 4)\n"
            "speedup_report: wrote " +
                dir + "/r.json\n");
  EXPECT_NE(run.out.find("FAILED"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("VERIFICATION FAILED"), std::string::npos) << run.out;
  const json report = json::parse(read_file(dir + "/r.json"));
  EXPECT_FALSE(report["verified"].get<bool>());
  const json& rows = report["pairs"].at(0)["rows"];
  EXPECT_TRUE(rows.at(0)["verified"].get<bool>());   // stepgen_serial
  EXPECT_FALSE(rows.at(1)["verified"].get<bool>());  // the stand-in
  EXPECT_TRUE(rows.at(1)["speedup"].is_null());      // it timed no real work
}

// The distributed pair checks every run's count against pi(bound), the serial run's too: when
// the serial engine and the ranks agree on a wrong count, no row is verified. Stand-ins for
// segsieve, segsieve_mpi and mpirun (on PATH) all print the same wrong "COUNT SUM" (pi(10^6)
// is 78498); no MPI is needed.
TEST(SpeedupReportCli, AWrongSerialCountLeavesNoRowVerified) {
  const std::string dir = temp_dir();
  for (const char* name : {"segsieve", "segsieve_mpi", "mpirun"})
    write_script(dir + "/" + name, "echo '78497 5'\n");
  const char* path = std::getenv("PATH");
  const auto run = run_process(
      kReport,
      {"--programs", dir, "--only", "distributed", "--bound", "distributed=1e6", "--repeat", "1",
       "--ranks", "2", "--json", dir + "/r.json"},
      {"PATH=" + dir + ":" + (path != nullptr ? path : "/usr/bin:/bin")});
  EXPECT_TRUE(run.exited_with(1)) << run.err;
  EXPECT_NE(run.err.find("speedup_report: distributed: segsieve -t 1 (1 thread) disagrees with "
                         "pi(x)"),
            std::string::npos)
      << run.err;
  const json report = json::parse(read_file(dir + "/r.json"));
  EXPECT_FALSE(report["verified"].get<bool>());
  const json& rows = report["pairs"].at(0)["rows"];
  ASSERT_EQ(rows.size(), 2u);
  for (const json& row : rows) EXPECT_FALSE(row["verified"].get<bool>()) << row;
}

// Each distributed row's note gives the median of its runs' own --time and, for the ranks,
// the speed-up by it, apart from the whole runs that mpirun's start-up weighs on. Stand-ins
// print pi(10^6) and its sum, and an own time on standard error as the programs' --time does:
// 0.4 s serial, 0.2 s under the mpirun stand-in.
TEST(SpeedupReportCli, DistributedRowsNoteTheirOwnTimeAndTheSpeedUpByIt) {
  const std::string dir = temp_dir();
  write_script(dir + "/segsieve", "echo '78498 37550402023'; echo '0.400 s' >&2\n");
  write_script(dir + "/segsieve_mpi", "exit 1\n");
  write_script(dir + "/mpirun", "echo '78498 37550402023'; echo '0.200 s' >&2\n");
  const char* path = std::getenv("PATH");
  const auto run =
      run_process(kReport,
                  {"--programs", dir, "--only", "distributed", "--bound", "distributed=1e6",
                   "--repeat", "3", "--ranks", "2", "--json", dir + "/r.json"},
                  {"PATH=" + dir + ":" + (path != nullptr ? path : "/usr/bin:/bin")});
  EXPECT_TRUE(run.exited_with(0)) << run.err;
  const json report = json::parse(read_file(dir + "/r.json"));
  const json& rows = report["pairs"].at(0)["rows"];
  ASSERT_EQ(rows.size(), 2u);
  const auto has_note = [&](size_t row, const std::string& note) {
    const auto notes = rows.at(row)["warnings"].get<std::vector<std::string>>();
    return std::find(notes.begin(), notes.end(), note) != notes.end();
  };
  EXPECT_TRUE(has_note(0, "own --time 400.0 ms")) << rows.at(0);
  EXPECT_TRUE(has_note(1, "own --time 200.0 ms, speed-up 2.00 by it")) << rows.at(1);
}

// Two saved reports written here (saved_report.h), 5 runs each.
void save(const std::string& path, const json& report) {
  std::ofstream(path) << report.dump(2);
}

const std::vector<double> kRuns = {0.50, 0.51, 0.49, 0.52, 0.48};
const std::vector<double> kSlowerRuns = {0.60, 0.61, 0.59, 0.62, 0.58};  // 20% longer

TEST(SpeedupReportCli, CompareTwoSavedReportsMarksTheSlowerRowAndCountsThem) {
  const std::string dir = temp_dir();
  save(dir + "/old.json", saved_report("CPU", 1000, kRuns, kRuns));
  save(dir + "/new.json", saved_report("CPU", 1000, kSlowerRuns, kRuns));
  const auto run = run_process(kReport, {"--compare", dir + "/old.json", dir + "/new.json",
                                         "--json", dir + "/cmp.json"});
  ASSERT_TRUE(run.exited_with(0)) << run.err;
  EXPECT_NE(run.out.find("trial: find_primes_single_naive (1 thread)\n"), std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("+20.0% [+14.0, +26.0]   1.00 -> 1.00  0.0079  slower\n"),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("+0.0% [-6.0, +6.0]     1.80 -> 1.80  1.0000  same\n"), std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("Compared: 0 faster, 1 slower, 1 same; rows only in old: 0, only in "
                         "new: 0.\n"),
            std::string::npos)
      << run.out;
  for (std::istringstream lines(run.out); !lines.eof();) {
    std::string line;
    std::getline(lines, line);
    EXPECT_LE(line.size(), 80u) << line;
  }
  EXPECT_EQ(run.err, "speedup_report: wrote " + dir + "/cmp.json\n");
  const json written = json::parse(read_file(dir + "/cmp.json"));
  const json& comparison = written["comparison"];
  EXPECT_EQ(comparison["summary"],
            json::parse(R"({"faster": 0, "slower": 1, "same": 1, "contended": 0, "only_old": 0,
                            "only_new": 0, "peer_moved": 0})"));
  EXPECT_EQ(comparison["confidence"], 0.95);
  ASSERT_EQ(comparison["rows"].size(), 2u);
  EXPECT_EQ(comparison["rows"][0]["verdict"], "slower");
  EXPECT_EQ(comparison["rows"][0]["old_median_seconds"], 0.5);
  EXPECT_EQ(comparison["rows"][0]["new_median_seconds"], 0.6);
  EXPECT_NEAR(comparison["rows"][0]["p_value"].get<double>(), 2.0 / 252, 1e-12);
  // Differences of 0.1 s give or take 0.04, the 3rd and 23rd of 25 at 0.07 and 0.13 s.
  EXPECT_NEAR(comparison["rows"][0]["change_estimate"].get<double>(), 0.2, 1e-9);
  EXPECT_NEAR(comparison["rows"][0]["change_low"].get<double>(), 0.14, 1e-9);
  EXPECT_NEAR(comparison["rows"][0]["change_high"].get<double>(), 0.26, 1e-9);
  EXPECT_EQ(comparison["rows"][1]["verdict"], "same");
  EXPECT_EQ(comparison["rows"][1]["p_value"], 1.0);
  std::filesystem::remove_all(dir);
}

// Reports that cannot be compared: one line saying why, status 2, nothing on standard output.
TEST(SpeedupReportCli, CompareRefusesReportsThatCannotBeCompared) {
  const std::string dir = temp_dir();
  save(dir + "/new.json", saved_report("CPU", 1000, kRuns, kRuns));
  save(dir + "/machine.json", saved_report("Other CPU", 1000, kRuns, kRuns));
  save(dir + "/bound.json", saved_report("CPU", 2000, kRuns, kRuns));
  json old_schema = saved_report("CPU", 1000, kRuns, kRuns);
  old_schema["schema_version"] = 4;
  for (json& row : old_schema["pairs"][0]["rows"]) row.erase("runs_seconds");
  save(dir + "/v4.json", old_schema);
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"machine.json", "come from different machines: 'Other CPU' with 2 logical cores and "
                       "'CPU' with 2 logical cores"},
      {"bound.json", "time the pair trial at different bounds: 2000 and 1000"},
      {"v4.json", dir + "/v4.json has no comparable runs_seconds in its rows"},
      {"missing.json", "cannot read " + dir + "/missing.json"},
  };
  for (const auto& [old_file, message] : cases) {
    SCOPED_TRACE(old_file);
    const auto run = run_process(kReport, {"--compare", dir + "/" + old_file, dir + "/new.json"});
    EXPECT_TRUE(run.exited_with(2));
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err.rfind("speedup_report: ", 0), 0u) << run.err;
    EXPECT_NE(run.err.find(message), std::string::npos) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  }
  // --json may not replace a report it compares.
  const auto replacing = run_process(
      kReport, {"--compare", dir + "/new.json", dir + "/new.json", "--json", dir + "/new.json"});
  EXPECT_TRUE(replacing.exited_with(2));
  EXPECT_NE(replacing.err.find("which the comparison would replace"), std::string::npos)
      << replacing.err;
  EXPECT_EQ(json::parse(read_file(dir + "/new.json")), saved_report("CPU", 1000, kRuns, kRuns));
  // Before any timing, with the report's own machine.
  const auto timed = run_process(kReport, {"--compare", dir + "/v4.json", "--only", "counting"});
  EXPECT_TRUE(timed.exited_with(2));
  EXPECT_EQ(timed.err,
            "speedup_report: " + dir +
                "/v4.json has no comparable runs_seconds in its rows (schema_version 4; reports "
                "from schema_version 5 on can be compared): time it again\n");
  std::filesystem::remove_all(dir);
}

// A field of the wrong type, or a report from a newer speedup_report: status 2 and one line
// naming the file and the field, never a crash; also before any timing (--compare OLD alone).
TEST(SpeedupReportCli, CompareRefusesDamagedReportsWithStatus2) {
  const std::string dir = temp_dir();
  save(dir + "/new.json", saved_report("CPU", 1000, kRuns, kRuns));
  json cores = saved_report("CPU", 1000, kRuns, kRuns);
  cores["machine"]["logical_cores"] = "2";
  save(dir + "/cores.json", cores);
  json series = saved_report("CPU", 1000, kRuns, kRuns);
  series["pairs"][0]["rows"][1]["series"] = 1;
  save(dir + "/series.json", series);
  json newer = saved_report("CPU", 1000, kRuns, kRuns);
  newer["schema_version"] = 99;
  save(dir + "/newer.json", newer);
  const std::string damaged = " is a damaged speedup_report JSON report: ";
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{dir + "/cores.json", dir + "/new.json"},
       dir + "/cores.json" + damaged + "machine.logical_cores is a string, not a whole number"},
      {{dir + "/new.json", dir + "/series.json"},
       dir + "/series.json" + damaged + "pairs[0].rows[1].series is a number, not a string"},
      {{dir + "/newer.json", dir + "/new.json"},
       dir + "/newer.json was written by a newer speedup_report (schema_version 99; this one "
             "reads up to 5)"},
      {{dir + "/cores.json", "--only", "counting"},
       dir + "/cores.json" + damaged + "machine.logical_cores is a string, not a whole number"},
  };
  for (const auto& [args, message] : cases) {
    SCOPED_TRACE(message);
    std::vector<std::string> command = {"--compare"};
    command.insert(command.end(), args.begin(), args.end());
    const auto run = run_process(kReport, command);
    EXPECT_EQ(run.term_signal, 0);
    EXPECT_TRUE(run.exited_with(2));
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "speedup_report: " + message + "\n");
  }
  std::filesystem::remove_all(dir);
}

// A row that cannot be judged is "not comparable" with its reason, in the table and the JSON,
// and the rest is judged (status 0); when nothing is judged, that is said and the status is 1.
TEST(SpeedupReportCli, CompareSetsAsideRowsItCannotJudgeAndFailsWhenNothingIsCompared) {
  const std::string dir = temp_dir();
  save(dir + "/old.json", saved_report("CPU", 1000, kRuns, kRuns));
  json unverified = saved_report("CPU", 1000, kSlowerRuns, kRuns);
  unverified["pairs"][0]["rows"][1]["verified"] = false;
  save(dir + "/unverified.json", unverified);
  const auto run = run_process(kReport, {"--compare", dir + "/old.json", dir + "/unverified.json",
                                         "--json", dir + "/cmp.json", "--width", "200"});
  ASSERT_TRUE(run.exited_with(0)) << run.err;
  EXPECT_NE(run.out.find("trial: find_primes_multi_naive (2 threads)\n  not comparable "
                         "(unverified in " +
                         dir + "/unverified.json)\n"),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("Compared: 0 faster, 1 slower, 0 same, 1 not comparable; rows only in "
                         "old: 0, only in new: 0.\n"),
            std::string::npos)
      << run.out;
  const json written = json::parse(read_file(dir + "/cmp.json"));
  const json& row = written["comparison"]["rows"].at(1);
  EXPECT_EQ(row["verdict"], "not comparable");
  EXPECT_EQ(row["reason"], "unverified in " + dir + "/unverified.json");
  for (const char* field : {"change", "change_estimate", "change_low", "change_high", "p_value"})
    EXPECT_TRUE(row[field].is_null()) << field;
  EXPECT_EQ(written["comparison"]["summary"]["not_comparable"], 1);

  json other_pair = saved_report("CPU", 1000, kRuns, kRuns);
  other_pair["pairs"][0]["name"] = "sieve";
  save(dir + "/sieve.json", other_pair);
  const auto apart = run_process(kReport, {"--compare", dir + "/old.json", dir + "/sieve.json"});
  EXPECT_TRUE(apart.exited_with(1));
  EXPECT_NE(apart.out.find("Compared: 0 faster, 0 slower, 0 same; rows only in old: 2, only in "
                           "new: 2.\n"),
            std::string::npos)
      << apart.out;
  EXPECT_EQ(apart.err, "speedup_report: " + dir + "/old.json and " + dir +
                           "/sieve.json have no row in common (same pair, series, form and "
                           "threads or ranks)\n");
  std::filesystem::remove_all(dir);
}

// A run saved as a named baseline, then a second run compared with it by name, in a baselines
// folder of the test's own: the saved file is the run's report, the comparison names the
// baseline, carries the estimate, interval, p and verdict per row, and counts the contended
// rows, each judged not comparable. A busy machine may leave no row to judge (status 1, said).
TEST(SpeedupReportCli, ASavedBaselineIsComparedByName) {
  const TempFolder folder("speedup_report_baseline");
  const std::string baselines = folder / "report/baselines";
  const std::string file = baselines + "/first.json";
  const auto saving = run_process(kReport, {"--quick", "--only", "counting", "--save-baseline",
                                            "first", "--baseline-dir", baselines});
  ASSERT_TRUE(saving.exited_with(0)) << saving.err;
  EXPECT_EQ(saving.err, "speedup_report: saved the baseline first as " + file + "\n");
  const json saved = json::parse(read_file(file));
  EXPECT_EQ(saved["tool"], "speedup_report");
  EXPECT_TRUE(saved["complete"].get<bool>());
  EXPECT_FALSE(saved.contains("comparison"));
  const json& saved_rows = saved["pairs"].at(0)["rows"];

  // 5 runs against the baseline's 3: enough for a finite interval.
  const auto comparing =
      run_process(kReport, {"--quick", "--only", "counting", "--repeat", "5", "--baseline", "first",
                            "--baseline-dir", baselines, "--json", folder / "cmp.json"});
  ASSERT_TRUE(comparing.exited_with(0) || comparing.exited_with(1)) << comparing.err;
  EXPECT_NE(comparing.out.find("Old report: baseline first (" + file +
                               ")\nNew report: this run\nContended: "),
            std::string::npos)
      << comparing.out;
  const json timed = json::parse(read_file(folder / "cmp.json"));
  const json& comparison = timed["comparison"];
  EXPECT_EQ(comparison["old"], "baseline first (" + file + ")");
  ASSERT_EQ(comparison["rows"].size(), saved_rows.size());
  int contended = 0;
  for (size_t i = 0; i < saved_rows.size(); ++i) {
    const json& row = comparison["rows"][i];
    SCOPED_TRACE(row.dump());
    const bool busy = saved_rows[i]["contended"].get<bool>() ||
                      timed["pairs"].at(0)["rows"].at(i)["contended"].get<bool>();
    contended += busy ? 1 : 0;
    for (const char* field : {"change_estimate", "change_low", "change_high", "p_value"})
      EXPECT_TRUE(row.contains(field)) << field;
    if (busy) {
      EXPECT_EQ(row["verdict"], "not comparable");
      EXPECT_NE(row["reason"].get<std::string>().find("contended in "), std::string::npos);
    } else if (row["verdict"] != "not comparable") {
      EXPECT_LE(row["change_low"].get<double>(), row["change_estimate"].get<double>());
      EXPECT_GE(row["change_high"].get<double>(), row["change_estimate"].get<double>());
    }
  }
  EXPECT_EQ(comparison["summary"]["contended"], contended);
  EXPECT_NE(comparing.out.find("Contended: " + std::to_string(contended) + " of " +
                               std::to_string(saved_rows.size()) + " rows in common"),
            std::string::npos)
      << comparing.out;
  if (comparing.exited_with(1)) {
    EXPECT_NE(comparing.err.find("contended; time them again on an idle machine"),
              std::string::npos)
        << comparing.err;
  }

  // A name not saved: said before anything is timed, with the names that are.
  const auto missing = run_process(
      kReport, {"--only", "counting", "--baseline", "firs", "--baseline-dir", baselines});
  EXPECT_TRUE(missing.exited_with(2));
  EXPECT_EQ(missing.err, "speedup_report: no baseline named firs: looked for " + baselines +
                             "/firs.json (saved there: first)\n");
  EXPECT_EQ(missing.out, "");
}

// Without --baseline-dir, baselines are kept in report/baselines beside the program's folder
// (read here, never written); a folder that cannot be made is refused before any timing, and
// a report whose results fail to verify is not saved over a baseline.
TEST(SpeedupReportCli, BaselinesLiveBesideTheProgramAndOnlyVerifiedReportsAreSaved) {
  const std::string expected_dir =
      (std::filesystem::path(kReport).parent_path() / ".." / "report" / "baselines")
          .lexically_normal()
          .string();
  const auto missing =
      run_process(kReport, {"--only", "counting", "--baseline", "not-saved-by-any-test"});
  EXPECT_TRUE(missing.exited_with(2));
  EXPECT_EQ(missing.err.rfind("speedup_report: no baseline named not-saved-by-any-test: looked "
                              "for " +
                                  expected_dir + "/not-saved-by-any-test.json",
                              0),
            0u)
      << missing.err;

  const TempFolder folder("speedup_report_baseline");
  std::ofstream(folder / "file") << "x";
  const auto blocked = run_process(kReport, {"--only", "counting", "--save-baseline", "x",
                                             "--baseline-dir", folder / "file/baselines"});
  EXPECT_TRUE(blocked.exited_with(3));
  EXPECT_EQ(
      blocked.err.rfind("speedup_report: cannot save the baseline x: cannot make the folder " +
                            folder / "file/baselines",
                        0),
      0u)
      << blocked.err;
  EXPECT_EQ(blocked.out, "");

  // The stand-in stepgen_omp prints a wrong prime: the report fails, and keeps no baseline.
  ASSERT_EQ(symlink(STEPGEN_SERIAL, (folder / "stepgen_serial").c_str()), 0);
  write_script(folder / "stepgen_omp",
               "[ \"$2\" = --no-print ] && exit 0\n"
               "printf '2 3 5 9'\n");
  const std::string baselines = folder / "baselines";
  const auto failing =
      run_process(kReport, {"--programs", folder.path(), "--only", "generator", "--bound",
                            "generator=10", "--repeat", "1", "--threads", "2", "--save-baseline",
                            "x", "--baseline-dir", baselines});
  EXPECT_TRUE(failing.exited_with(1));
  EXPECT_NE(failing.err.find("speedup_report: the baseline x is not saved: not every result "
                             "verified"),
            std::string::npos)
      << failing.err;
  EXPECT_FALSE(exists(baselines + "/x.json"));
}

// --json - gives standard output to the JSON alone; the table goes to standard error.
TEST(SpeedupReportCli, JsonDashWritesStandardOutputAndMovesTheTableToStandardError) {
  const auto run = run_process(
      kReport, {"--quick", "--only", "counting", "--repeat", "1", "--threads", "2", "--json", "-"});
  ASSERT_TRUE(run.exited_with(0)) << run.err;
  const json report = json::parse(run.out);
  EXPECT_EQ(report["pairs"].at(0)["name"], "counting");
  EXPECT_NE(run.err.find("All results verified."), std::string::npos) << run.err;
  EXPECT_FALSE(exists("-"));
}

// The whole quick report, as CI runs it: every pair present, every check passed, every time
// positive, and the table and CSV written beside the JSON.
TEST(SpeedupReportCli, QuickReportChecksAndTimesEveryPair) {
  const std::string kPeer = "primesieve count (peer)";  // shown for scale, no speed-up
  const std::string dir = temp_dir();
  const auto run = run_process(kReport, {"--quick", "--table", dir + "/r.txt", "--json",
                                         dir + "/r.json", "--csv", dir + "/r.csv"});
  ASSERT_TRUE(run.exited_with(0)) << run.err;
  // No progress: standard error is no terminal here. Without Open MPI, one note; at the
  // end, where the files went.
  EXPECT_EQ(run.err, std::string(kHaveSegsieveMpi
                                     ? ""
                                     : "speedup_report: the distributed pair is skipped: "
                                       "segsieve_mpi was not built (install libopenmpi-dev "
                                       "openmpi-bin, then rebuild)\n") +
                         "speedup_report: wrote " + dir + "/r.txt, " + dir + "/r.json and " + dir +
                         "/r.csv\n");
  EXPECT_NE(run.out.find("All results verified."), std::string::npos) << run.out;
  EXPECT_EQ(read_file(dir + "/r.txt"), run.out);
  // Through a pipe the width is unknown: 80 columns at most.
  std::istringstream lines(run.out);
  for (std::string line; std::getline(lines, line);) EXPECT_LE(columns(line), 80u) << line;

  const json report = json::parse(read_file(dir + "/r.json"));
  EXPECT_EQ(report["schema_version"], 5);
  EXPECT_TRUE(report["verified"].get<bool>());
  EXPECT_TRUE(report["complete"].get<bool>());
  const json& context = report["context"];
  EXPECT_EQ(context["date_utc"].get<std::string>().size(), 20u) << context.dump();
  EXPECT_FALSE(context["host"].get<std::string>().empty());
  EXPECT_FALSE(context["version"].get<std::string>().empty());
  EXPECT_TRUE(context["commit"].is_null() || context["commit"].is_string());
  EXPECT_FALSE(report["machine"]["cpu"].get<std::string>().empty());
  EXPECT_GE(report["machine"]["logical_cores"].get<int>(), 1);
  EXPECT_GE(context["load_average_start"].get<double>(), 0);
  EXPECT_GE(context["load_average_end"].get<double>(), 0);
  EXPECT_FALSE(report["machine"]["compiler"].get<std::string>().empty());
  EXPECT_FALSE(report["machine"]["build_type"].get<std::string>().empty());
  EXPECT_GE(report["machine"]["openmp_default_team"].get<int>(), 1);
  const int repeat = report["settings"]["repeat"].get<int>();
  EXPECT_EQ(repeat, 3);

  std::set<std::string> pairs;
  std::set<std::string> forms;
  size_t rows = 0;
  for (const json& pair : report["pairs"]) {
    const std::string name = pair["name"];
    SCOPED_TRACE(name);
    pairs.insert(name);
    EXPECT_TRUE(pair["verified"].get<bool>());
    EXPECT_TRUE(pair["failures"].empty());
    EXPECT_GT(pair["bound"].get<double>(), 0);
    EXPECT_FALSE(pair["check"].get<std::string>().empty());
    for (const json& row : pair["rows"]) {
      ++rows;
      const std::string form = row["form"];
      // segsieve_mpi's rows count ranks, all others threads.
      const bool ranks = form == "segsieve_mpi";
      EXPECT_EQ(row.contains("ranks"), ranks);
      EXPECT_EQ(row.contains("threads"), !ranks);
      SCOPED_TRACE(form + " at " + row[ranks ? "ranks" : "threads"].dump());
      forms.insert(form);
      EXPECT_TRUE(row["verified"].get<bool>());
      EXPECT_EQ(row["runs"], repeat);
      ASSERT_EQ(row["seconds"].size(), static_cast<size_t>(repeat));
      for (const json& s : row["seconds"]) EXPECT_GT(s.get<double>(), 0);
      const double min = row["min_seconds"], median = row["median_seconds"],
                   mean = row["mean_seconds"], max = row["max_seconds"];
      EXPECT_GT(min, 0);
      // The summary is of the listed runs (--compare reads the list, the table the median).
      EXPECT_EQ(row["runs_seconds"], row["seconds"]);
      std::vector<double> runs = row["runs_seconds"];
      std::sort(runs.begin(), runs.end());
      EXPECT_DOUBLE_EQ(min, runs.front());
      EXPECT_DOUBLE_EQ(max, runs.back());
      EXPECT_NEAR(median, runs.size() % 2 == 1 ? runs[runs.size() / 2]
                              : (runs[runs.size() / 2 - 1] + runs[runs.size() / 2]) / 2, 1e-9);
      EXPECT_LE(min, median);
      EXPECT_LE(median, max);
      EXPECT_LE(min, mean);
      EXPECT_LE(mean, max);
      EXPECT_GE(row["stddev_seconds"].get<double>(), 0);
      if (row["baseline"].get<bool>()) {
        EXPECT_EQ(row["speedup"], 1);
        EXPECT_TRUE(row["serial_fraction"].is_null());
      } else if (form != "dynamic_scan_timer" && form != kPeer) {
        EXPECT_GT(row["speedup"].get<double>(), 0);
        EXPECT_GT(row["efficiency"].get<double>(), 0);
      } else {
        EXPECT_TRUE(row["speedup"].is_null());
      }
    }
  }
  std::set<std::string> expected_pairs = {"generator", "trial",    "sieve",
                                          "segmented", "counting", "schedules"};
  if (kHaveSegsieveMpi) expected_pairs.insert("distributed");
  EXPECT_EQ(pairs, expected_pairs);
  forms.erase(kPeer);  // present where primesieve is installed
  std::set<std::string> expected_forms = {"segsieve -t 1", "segsieve_mpi"};
  if (!kHaveSegsieveMpi) expected_forms.clear();
  expected_forms.insert({"stepgen_serial", "stepgen_omp", "find_primes_single_naive",
                         "find_primes_multi_naive", "find_primes_open_mp_naive",
                         "find_primes_single_filter", "find_primes_multi_filter",
                         "find_primes_open_mp_filter", "find_primes_single_segmented",
                         "find_primes_open_mp_segmented", "countPrimeSerial",
                         "countPrimeParallelOpenMP", "caculate_prime_serial",
                         "caculate_prime_parallel", "static_scan_timer", "dynamic_scan_timer"});
  EXPECT_EQ(forms, expected_forms);

  const std::string csv = read_file(dir + "/r.csv");
  EXPECT_EQ(static_cast<size_t>(std::count(csv.begin(), csv.end(), '\n')), rows + 1);
}

}  // namespace
