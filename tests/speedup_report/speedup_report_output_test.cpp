// speedup_report's output formats on a small hand-made report, read back as a user's program
// would (JSON through nlohmann/json): the fields and the verdict, a failed row without a
// speed-up, a table within 100 columns, the file names a user gives quoted for gnuplot, and
// output files reached through symbolic links.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "measure/interrupt.h"
#include "measure/measure.h"
#include "no_progress.h"
#include "output/formats.h"
#include "output/html_page.h"
#include "output/output_file.h"
#include "output/plot.h"
#include "output/progress_line.h"
#include "report_test_files.h"

namespace {

using namespace parprimes::report;
using nlohmann::json;

// The columns a line takes on a terminal: "±" and "σ" are two bytes of UTF-8 and one column.
size_t terminal_columns(const std::string& line) {
  return static_cast<size_t>(
      std::count_if(line.begin(), line.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

Report sample_report(bool verified) {
  Report report;
  report.machine.cpu = "CPU \"X\", rev 2\n\x01";
  report.machine.logical_cores = 2;
  report.threads = {1, 2};
  report.repeat = 2;
  PairResult pair;
  pair.name = "trial";
  pair.bound = 1000;
  pair.check = "checked";
  Row serial;
  serial.series = serial.form = "find_primes_single_naive";
  serial.baseline = true;
  serial.verified = true;
  serial.timing = summarize({0.2, 0.2});
  serial.runs_planned = 2;
  Row parallel = serial;
  parallel.form = "find_primes_multi_naive";
  parallel.baseline = false;
  parallel.threads = 2;
  parallel.threads_granted = 2;
  parallel.timing = summarize({0.1, 0.1});
  parallel.warnings = {"noisy: spread 30%"};
  parallel.verified = verified;
  pair.rows = {serial, parallel};
  if (!verified) pair.failures = {"trial: find_primes_multi_naive (2 threads) disagrees"};
  compute_speedups(pair);
  report.pairs = {pair};
  return report;
}

TEST(SpeedupReportOutput, SpeedupsComeFromTheSeriesBaseline) {
  const Report report = sample_report(true);
  const Row& parallel = report.pairs[0].rows[1];
  ASSERT_TRUE(parallel.speedup && parallel.efficiency);
  EXPECT_DOUBLE_EQ(*parallel.speedup, 2.0);
  EXPECT_DOUBLE_EQ(*parallel.efficiency, 1.0);
}

// Karp-Flatt: e = (1/S - 1/p) / (1 - 1/p), given only where 1 < S <= p: outside it the
// number measures a slow-down or a superlinear effect, not a serial part.
TEST(SpeedupReportOutput, SerialFractionFollowsKarpFlatt) {
  struct Case {
    double speedup;
    int threads;
    std::optional<double> e;
  };
  const std::vector<Case> cases = {
      {2.0, 2, 0.0},           // ideal: no serial part
      {4.0, 4, 0.0},           //
      {1.0, 2, std::nullopt},  // no gain
      {1.0, 8, std::nullopt},  //
      {1.25, 2, 0.6},          // (4/5 - 1/2) / (1/2)
      {1.5, 2, 1.0 / 3},       // (2/3 - 1/2) / (1/2)
      {3.0, 4, 1.0 / 9},       // (1/3 - 1/4) / (3/4)
      {2.5, 2, std::nullopt},  // superlinear (caches)
      {0.5, 2, std::nullopt},  // slower than serial (it would read 3.0)
      {0.05, 2, std::nullopt}, // (it would read 19.0)
      {1.7, 1, std::nullopt},  // one thread: does not apply
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.speedup) + " on " + std::to_string(c.threads));
    const auto e = karp_flatt(c.speedup, c.threads);
    ASSERT_EQ(e.has_value(), c.e.has_value());
    if (e) {
      EXPECT_NEAR(*e, *c.e, 1e-12);
    }
  }
  // A row that ran fewer threads than asked for is judged on the threads it got.
  Report report = sample_report(true);
  PairResult& pair = report.pairs[0];
  pair.rows[1].threads_granted = 1;
  compute_speedups(pair);
  EXPECT_DOUBLE_EQ(*pair.rows[1].efficiency, 2.0);
  EXPECT_FALSE(pair.rows[1].serial_fraction);
}

TEST(SpeedupReportOutput, JsonAndCsvCarryTheRowsAndTheVerdict) {
  for (const bool verified : {true, false}) {
    SCOPED_TRACE(verified);
    const Report report = sample_report(verified);
    std::ostringstream text;
    write_json(text, report);
    const json doc = json::parse(text.str());
    EXPECT_EQ(doc["schema_version"], 5);
    EXPECT_EQ(doc["verified"], verified);
    EXPECT_EQ(doc["machine"]["cpu"], "CPU \"X\", rev 2\n\x01");
    for (const char* key :
         {"date_utc", "host", "version", "commit", "load_average_start", "load_average_end"})
      EXPECT_TRUE(doc["context"].contains(key)) << key;
    // Said once, in "machine".
    for (const char* key : {"cpu", "logical_cores", "compiler", "build_type"}) {
      EXPECT_TRUE(doc["machine"].contains(key)) << key;
      EXPECT_FALSE(doc["context"].contains(key)) << key;
    }
    EXPECT_EQ(doc["settings"]["ranks"], json::array());
    const json& row = doc["pairs"][0]["rows"][1];
    EXPECT_EQ(row["mean_seconds"], 0.1);
    EXPECT_EQ(row["stddev_seconds"], 0);
    EXPECT_EQ(row["threads_granted"], 2);
    // Every timed run, in order: the times the medians are of, and what --compare reads.
    EXPECT_EQ(row["runs_seconds"], json::parse("[0.1, 0.1]"));
    EXPECT_EQ(doc["pairs"][0]["rows"][0]["runs_seconds"], json::parse("[0.2, 0.2]"));
    if (verified) {
      EXPECT_EQ(row["speedup"], 2);
      EXPECT_EQ(row["efficiency"], 1);
      EXPECT_EQ(row["serial_fraction"], 0);
    } else {  // a failed row timed something other than the work: no speed-up
      EXPECT_TRUE(row["speedup"].is_null());
      EXPECT_TRUE(row["serial_fraction"].is_null());
    }

    std::ostringstream csv;
    write_csv(csv, report);
    EXPECT_EQ(csv.str().substr(0, csv.str().find('\n')),
              "pair,series,form,baseline,threads,bound,runs,median_seconds,min_seconds,"
              "max_seconds,speedup,efficiency,verified,warnings,threads_granted,serial_fraction,"
              "contended,others_cpu_seconds,mean_seconds,stddev_seconds,count_unit,"
              "runs_planned,partial");
    EXPECT_NE(
        csv.str().find("trial,find_primes_single_naive,find_primes_multi_naive,false,2,1000,"
                       "2,0.1,0.1,0.1," +
                       std::string(verified ? "2,1,true" : ",,false") + ",noisy: spread 30%,2," +
                       (verified ? "0" : "") + ",false,0,0.1,0,threads,2,false\n"),
        std::string::npos)
        << csv.str();

    std::ostringstream table;
    write_table(table, report, 120);
    EXPECT_NE(table.str().find(verified ? "All results verified." : "VERIFICATION FAILED"),
              std::string::npos);
    // A failed row: no speed-up, and its note on its own line, apart from the verdict.
    const std::string failed_row =
        "100.0 ± 0.0 ms  100.0 - 100.0 ms        -      -      -  FAILED\n"
        "      noisy: spread 30%\n";
    EXPECT_EQ(table.str().find(failed_row) != std::string::npos, !verified) << table.str();
    for (std::istringstream lines(table.str()); !lines.eof();) {
      std::string line;
      std::getline(lines, line);
      EXPECT_LE(terminal_columns(line), 120u) << line;
    }
  }
}

// The distributed pair's MPI rows count ranks in every format; times are written to the
// nanosecond.
TEST(SpeedupReportOutput, MpiRowsCountRanksAndTimesAreWrittenToTheNanosecond) {
  Report report;
  report.ranks = {1, 2};
  PairResult pair;
  pair.name = "distributed";
  pair.bound = 1000;
  pair.check = "checked";
  Row serial = new_row("segsieve", "segsieve -t 1", 1, true);
  serial.timing = summarize({10.718335999999784, 10.7183361});
  Row mpi = new_row("segsieve", "segsieve_mpi", 2, false);
  mpi.ranks = true;
  mpi.threads_granted = 2;
  mpi.timing = summarize({6.0000000004, 6.0000000006});
  pair.rows = {serial, mpi};
  compute_speedups(pair);
  report.pairs = {pair};

  std::ostringstream text;
  write_json(text, report);
  const json doc = json::parse(text.str());
  EXPECT_EQ(doc["settings"]["ranks"], json::array({1, 2}));
  const json& serial_row = doc["pairs"][0]["rows"][0];
  EXPECT_EQ(serial_row["threads"], 1);
  EXPECT_FALSE(serial_row.contains("ranks"));
  EXPECT_EQ(serial_row["seconds"], json::array({10.718336, 10.7183361}));
  EXPECT_NE(text.str().find("10.718336,"), std::string::npos) << text.str();
  const json& mpi_row = doc["pairs"][0]["rows"][1];
  EXPECT_EQ(mpi_row["ranks"], 2);
  EXPECT_EQ(mpi_row["ranks_granted"], 2);
  EXPECT_FALSE(mpi_row.contains("threads"));
  EXPECT_FALSE(mpi_row.contains("threads_granted"));
  EXPECT_EQ(mpi_row["median_seconds"], 6.000000001);

  std::ostringstream csv;
  write_csv(csv, report);
  EXPECT_NE(csv.str().find("\ndistributed,segsieve,segsieve_mpi,false,2,"), std::string::npos);
  EXPECT_TRUE(csv.str().ends_with(",ranks,0,false\n")) << csv.str();

  std::ostringstream table;
  write_pair(table, report.pairs[0], 100);
  EXPECT_NE(table.str().find("   ranks    median "), std::string::npos) << table.str();
  EXPECT_EQ(table.str().find("threads"), std::string::npos) << table.str();
}

// The progress line is drawn only where the table cannot land inside it: with standard
// output on the same terminal (cleared before each write) or in a file, never when standard
// output is a pipe (it may reach the terminal through tee after the line was drawn again) or
// another terminal.
TEST(SpeedupReportOutput, ProgressIsDrawnOnlyWhereTheTableCannotInterleave) {
  struct Terminal {
    int master = -1, slave = -1;
    Terminal() {
      master = posix_openpt(O_RDWR | O_NOCTTY);
      if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return;
      slave = open(ptsname(master), O_RDWR | O_NOCTTY);
    }
    ~Terminal() {
      if (slave >= 0) close(slave);
      if (master >= 0) close(master);
    }
  };
  const Terminal terminal, other;
  if (terminal.slave < 0 || other.slave < 0) GTEST_SKIP() << "no pseudo-terminal to test with";
  int pipe_ends[2];
  ASSERT_EQ(pipe(pipe_ends), 0);
  const std::string dir = parprimes::testing::temp_dir();
  const int file = open((dir + "/table.txt").c_str(), O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(file, 0);
  const int tty = terminal.slave;
  EXPECT_TRUE(progress_fits(tty, tty));
  EXPECT_TRUE(progress_fits(file, tty));
  EXPECT_FALSE(progress_fits(pipe_ends[1], tty));
  EXPECT_FALSE(progress_fits(other.slave, tty));
  EXPECT_FALSE(progress_fits(tty, pipe_ends[1]));
  EXPECT_FALSE(progress_fits(tty, file));
  for (const int fd : {pipe_ends[0], pipe_ends[1], file}) close(fd);
}

// The estimate of the time left: the current pair's rest at its own measured rate, the later
// pairs' at the whole report's, each scaled by its expected work (runs on t threads do 1/t
// of a serial run's work, up to the cores there are).
TEST(SpeedupReportOutput, TimeLeftScalesMeasuredTimeByTheWorkToCome) {
  EXPECT_DOUBLE_EQ(run_work(1, 2), 1.0);
  EXPECT_DOUBLE_EQ(run_work(2, 2), 0.5);
  EXPECT_DOUBLE_EQ(run_work(8, 2), 0.5);  // no more at once than the cores
  EXPECT_DOUBLE_EQ(run_work(4, 8), 0.25);
  const std::vector<double> work = {10, 4, 2};
  struct Case {
    size_t current;
    double pair_done, pair_seconds, total_done, total_seconds;
    std::optional<double> left;
  };
  const std::vector<Case> cases = {
      {0, 0, 0, 0, 0, std::nullopt},  // nothing measured yet
      {0, 4, 8, 4, 8, 24.0},          // 6 * 2 s + (4 + 2) * 2 s
      {1, 1, 5, 12, 30, 20.0},        // 3 * 5 s + 2 * 2.5 s: this pair is slower
      {1, 0, 0, 12, 30, 15.0},        // a pair just begun goes at the report's rate
      {1, 5, 9, 16, 40, 5.0},         // more done than planned: only the later pair is left
      {2, 1, 1, 15, 30, 1.0},         // the last pair: its own rest only
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.current);
    const auto left = remaining_seconds(work, c.current, c.pair_done, c.pair_seconds,
                                        c.total_done, c.total_seconds);
    ASSERT_EQ(left.has_value(), c.left.has_value());
    if (left) {
      EXPECT_DOUBLE_EQ(*left, *c.left);
    }
  }
}

// At every width the table keeps within it, dropping columns in the order --help gives and
// then giving each form a line of its own; the default is 80 columns.
TEST(SpeedupReportOutput, TheTableKeepsWithinItsWidth) {
  Report report = sample_report(false);
  report.machine.cpu = "Some Processor Model Name With Many Words In It @ 3.40GHz";
  report.machine.openmp_limits = {"OMP_THREAD_LIMIT=2", "OMP_NUM_THREADS=2"};
  report.pairs[0].rows[1].warnings.push_back("short: a median below what its clock times well");
  report.pairs[0].rows[1].contended = true;
  report.pairs[0].rows[1].others_cpu_seconds = 0.4;
  report.pairs[0].rows[1].total_run_seconds = 0.2;
  report.interrupted_by = 2;
  struct Case {
    size_t width;
    std::vector<std::string> shown, left_out;
  };
  // The forms take 26 columns: the row is 63 without the columns that may go, which are kept
  // while they fit in the order efficiency (7), mean ± σ (15 here), serial (7), min - max (18).
  const std::vector<Case> cases = {
      {120, {"min - max", "mean ± σ", "effic.", "serial"}, {}},
      {100, {"mean ± σ", "effic.", "serial"}, {"min - max"}},
      {85, {"mean ± σ", "effic."}, {"min - max", "serial"}},
      {80, {"effic.", "serial"}, {"min - max", "mean ± σ"}},
      {70, {"effic."}, {"min - max", "mean ± σ", "serial"}},
      {60, {}, {"min - max", "mean ± σ", "serial", "effic."}},
      {40, {}, {"min - max", "mean ± σ", "serial", "effic."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    std::ostringstream table;
    write_table(table, report, c.width);
    std::istringstream lines(table.str());
    for (std::string line; std::getline(lines, line);)
      EXPECT_LE(terminal_columns(line), c.width) << line;
    // The column heads: from "form" to "check".
    const size_t head = table.str().find("\n  form");
    ASSERT_NE(head, std::string::npos) << table.str();
    const std::string heads = table.str().substr(head, table.str().find("check\n", head) - head);
    for (const std::string& column : c.shown)
      EXPECT_NE(heads.find(column), std::string::npos) << table.str();
    for (const std::string& column : c.left_out)
      EXPECT_EQ(heads.find(column), std::string::npos) << table.str();
    // The forms and their verdicts are always there, each form at the start of a line.
    EXPECT_NE(table.str().find("\n  find_primes_multi_naive"), std::string::npos) << table.str();
    EXPECT_NE(table.str().find("FAILED"), std::string::npos);
  }
  std::ostringstream standard, eighty;
  write_table(standard, report);
  write_table(eighty, report, 80);
  EXPECT_EQ(standard.str(), eighty.str());
}

// The script names the plot without its directory (gnuplot runs from there), quoted; the axis
// holds the thread counts run; the ideal stops at the core count.
TEST(SpeedupReportOutput, GnuplotScriptNamesThePlotBesideItAndKeepsToTheCountsRun) {
  const std::string script = gnuplot_script(sample_report(true), "/tmp/my plots/it's \"here\".svg");
  EXPECT_NE(script.find("set output 'it''s \"here\".svg'\n"), std::string::npos) << script;
  EXPECT_EQ(script.find("/tmp"), std::string::npos);
  EXPECT_NE(script.find("title 'trial: find_primes_multi_naive'"), std::string::npos);
  // 2 threads, never moved off the count: speed-up 2, slowest and fastest runs both 2, and
  // noisy, so drawn hollow
  EXPECT_NE(script.find("\n2 2.0000 2.0000 2.0000 1\n"), std::string::npos) << script;
  EXPECT_NE(script.find("set xtics ('2' 2) nomirror\n"), std::string::npos);
  EXPECT_NE(script.find("'hollow marker: contended or noisy'"), std::string::npos);
  EXPECT_NE(script.find("linecolor rgb '#000000' title 'trial: find_primes_multi_naive'"),
            std::string::npos);
  EXPECT_NE(script.find("x < 2 ? x : 2"), std::string::npos);
  EXPECT_NE(script.find("plot 1 with lines"), std::string::npos);
  EXPECT_EQ(gnuplot_script_path("out/r.svg"), "out/r.gp");
}

// --plot FILE.png draws with gnuplot's pngcairo terminal where it has one, else its png one;
// the name's ending decides the format, and only .svg and .png are plots.
TEST(SpeedupReportOutput, APngPlotTakesTheBestPngTerminalGnuplotHas) {
  EXPECT_EQ(plot_format("out/r.svg"), PlotFormat::svg);
  EXPECT_EQ(plot_format("r.png"), PlotFormat::png);
  for (const char* other : {"r.pdf", "r.svg.txt", ".png", "png", "r.PNG", ""})
    EXPECT_FALSE(plot_format(other).has_value()) << other;
  EXPECT_EQ(gnuplot_script_path("out/r.png"), "out/r.gp");

  const std::vector<std::pair<std::string, std::string>> terminals = {
      {" cairolatex canvas png pngcairo svg \n", "pngcairo"},
      {"pngcairo", "pngcairo"},
      {"dumb gif png svg", "png"},
      {"dumb pngx svg", ""},  // a name that only starts with png
      {"dumb svg xterm", ""},
      {"", ""}};
  for (const auto& [listed, chosen] : terminals) EXPECT_EQ(png_terminal(listed), chosen) << listed;

  const Report report = sample_report(true);
  for (const char* terminal : {"pngcairo", "png"}) {
    const std::string script = gnuplot_script(report, "/tmp/plots/r.png", terminal);
    EXPECT_NE(script.find("set terminal " + std::string(terminal) + " size 1200,720 "),
              std::string::npos)
        << script;
    EXPECT_NE(script.find("set output 'r.png'\n"), std::string::npos) << script;
    EXPECT_EQ(script.find("set terminal svg"), std::string::npos);
  }
  EXPECT_NE(gnuplot_script(report, "r.svg").find("set terminal svg size 1200,720 "),
            std::string::npos);
}

// The header's load warning in words that hold for every count of free cores: none free,
// one, some, all; and no warning while the load fits in what the run leaves free.
TEST(SpeedupReportOutput, TheLoadWarningReadsRightForEveryCountOfFreeCores) {
  struct Case {
    double load;
    int cores, busiest;
    std::string words;  // between "at the start, " and ": other programs are busy"
  };
  const std::vector<Case> cases = {
      {10.22, 2, 2, "and this run needs all 2 logical cores"},
      {3.0, 16, 32, "and this run needs all 16 logical cores"},  // more threads than cores
      {1.5, 1, 1, "and this run needs the only logical core"},
      {2.0, 4, 3, "more than the 1 of 4 logical cores that this run leaves free"},
      {3.5, 4, 1, "more than the 3 of 4 logical cores that this run leaves free"},
      {5.0, 4, 0, "more than the 4 logical cores there are"},
      {1.5, 1, 0, "more than the 1 logical core there is"},
      {1.1, 4, 3, ""},   // within the one free core and what contention counts
      {0.15, 2, 2, ""},  // below what contention counts
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.load) + " on " + std::to_string(c.cores));
    const std::string warning = load_warning(c.load, c.cores, c.busiest);
    if (c.words.empty()) {
      EXPECT_EQ(warning, "");
      continue;
    }
    char load[16];
    std::snprintf(load, sizeof load, "%.2f", c.load);
    EXPECT_EQ(warning, "the load average is " + std::string(load) + " at the start, " + c.words +
                           ": other programs are busy, so expect contended rows");
  }
}

// mean ± σ in the mean's unit and to its decimals, as the median is written; the mean alone
// for one run, which has no deviation.
TEST(SpeedupReportOutput, MeanAndDeviationShareTheMeansUnit) {
  Timing one = summarize({0.0179});
  EXPECT_EQ(mean_and_deviation(one), "17.9 ms");
  Timing t;
  t.seconds = {1, 2};
  const std::vector<std::tuple<double, double, std::string>> cases = {
      {0.0179, 0.0004, "17.9 ± 0.4 ms"},
      {1.932, 0.12, "1.932 ± 0.120 s"},
      {0.000456, 0.000012, "456 ± 12 us"},
      {0.9, 1.5, "900.0 ± 1500.0 ms"},
  };
  for (const auto& [mean, deviation, text] : cases) {
    t.mean = mean;
    t.stddev = deviation;
    EXPECT_EQ(mean_and_deviation(t), text);
  }
}

// The Markdown export of a small report, byte for byte: the serial form's star and the
// failed row's mark escaped as Markdown, every column, the notes, the check and the summary.
TEST(SpeedupReportOutput, MarkdownHoldsTheTableRowsWithTheirMarks) {
  Report report = sample_report(false);
  report.machine.cpu = "CPU <X> | rev_2";
  report.machine.compiler = "g++ 12.2.0";
  report.machine.build_type = "Release";
  std::ostringstream out;
  write_markdown(out, report);
  EXPECT_EQ(out.str(),
            "# parprimes speed-up report\n"
            "\n"
            "- machine: CPU \\<X\\> \\| rev\\_2, 2 logical cores\n"
            "- build: g++ 12.2.0, Release\n"
            "- timing: 1 warm-up and 2 timed runs per row, median wall time; speed-up = serial "
            "median / median (\\* marks the serial form); efficiency = speed-up / threads; "
            "serial = the Karp-Flatt serial fraction\n"
            "\n"
            "## trial (bound 1e3)\n"
            "\n"
            "| form | threads | median | mean ± σ | min - max | speed-up | effic. | serial | "
            "check | notes |\n"
            "| :--- | ---: | ---: | ---: | ---: | ---: | ---: | ---: | :--- | :--- |\n"
            "| find\\_primes\\_single\\_naive \\* | 1 | 200.0 ms | 200.0 ± 0.0 ms | "
            "200.0 - 200.0 ms | 1.00 | 1.00 | - | ok |  |\n"
            "| find\\_primes\\_multi\\_naive | 2 | 100.0 ms | 100.0 ± 0.0 ms | "
            "100.0 - 100.0 ms | - | - | - | **FAILED** | noisy: spread 30% |\n"
            "\n"
            "check: checked\n"
            "\n"
            "**FAILED:** trial: find\\_primes\\_multi\\_naive (2 threads) disagrees\n"
            "\n"
            "VERIFICATION FAILED: see the FAILED lines above.\n");
}

// A row that a signal stopped after 2 of its 5 runs: in the table, Markdown, JSON, CSV and
// HTML with its 2 runs and the mark "partial (2 of 5 runs)", with no speed-up; the summary
// says the report stopped and does not claim more than was verified.
TEST(SpeedupReportOutput, APartialRowIsMarkedInEveryFormatAndHasNoSpeedup) {
  Report report = sample_report(true);
  report.interrupted_by = 2;
  PairResult& pair = report.pairs[0];
  pair.incomplete = true;
  pair.rows[1].runs_planned = 5;
  compute_speedups(pair);
  const Row& partial = pair.rows[1];
  ASSERT_TRUE(partial.partial());
  EXPECT_FALSE(partial.speedup || partial.efficiency || partial.serial_fraction);
  EXPECT_FALSE(pair.rows[0].partial());
  EXPECT_EQ(partial_rows(report), 1u);
  const std::string mark = "partial (2 of 5 runs)";

  std::ostringstream table;
  write_table(table, report, 100);
  EXPECT_NE(table.str().find("\n  find_primes_multi_naive          2  100.0 ms 100.0 ± 0.0 ms"
                             "        -      -      -  ok\n      " +
                             mark + "; noisy: spread 30%\n"),
            std::string::npos)
      << table.str();
  EXPECT_NE(table.str().find("\nINCOMPLETE: stopped by signal 2 after 0 complete pairs; the "
                             "results above are what was measured; the\n  row marked partial "
                             "was stopped before all its runs and has no speed-up.\nAll results "
                             "shown verified.\n"),
            std::string::npos)
      << table.str();

  std::ostringstream markdown;
  write_markdown(markdown, report);
  EXPECT_NE(markdown.str().find("| - | - | - | ok | " + mark + "; noisy: spread 30% |\n"),
            std::string::npos)
      << markdown.str();

  std::ostringstream text;
  write_json(text, report);
  const json row = json::parse(text.str())["pairs"][0]["rows"][1];
  EXPECT_EQ(row["runs"], 2);
  EXPECT_EQ(row["runs_planned"], 5);
  EXPECT_EQ(row["partial"], true);
  EXPECT_TRUE(row["speedup"].is_null());
  EXPECT_EQ(json::parse(text.str())["pairs"][0]["rows"][0]["partial"], false);

  std::ostringstream csv;
  write_csv(csv, report);
  EXPECT_NE(csv.str().find(",threads,5,true\n"), std::string::npos) << csv.str();

  std::ostringstream html;
  write_html(html, report, nullptr);
  EXPECT_NE(html.str().find(mark + ": a signal stopped the report during it"), std::string::npos);
  EXPECT_NE(html.str().find("1 of 2 rows are to trust"), std::string::npos);
}

// The progress line never reaches the last column, whatever the terminal's width, and keeps
// the times when it has to cut.
TEST(SpeedupReportOutput, ProgressLineFitsTheTerminal) {
  ProgressState state;
  state.pair_index = 2;
  state.pair_count = 5;
  state.pair = "trial";
  state.what = "find_primes_open_mp_naive, 2 threads: run 3 of 5";
  state.elapsed = 75;
  state.remaining = 3725;
  const std::string full = progress_line(state, 160);
  EXPECT_EQ(full,
            "[2/5 trial] find_primes_open_mp_naive, 2 threads: run 3 of 5 (1:15, ~1:02:05 "
            "left)");
  for (const size_t width : {160u, 80u, 40u, 20u, 1u}) {
    SCOPED_TRACE(width);
    const std::string line = progress_line(state, width);
    EXPECT_LT(line.size(), std::max<size_t>(width, 1));
    if (width >= 40) {
      EXPECT_NE(line.find("(1:15, ~1:02:05 left)"), std::string::npos) << line;
    }
  }
  EXPECT_EQ(progress_line(state, 80),  // the pair's name goes first
            "[2/5] find_primes_open_mp_naive, 2 threads: run 3 of 5 (1:15, ~1:02:05 left)");
  EXPECT_EQ(progress_line(state, 40), "[2/5] find_pri... (1:15, ~1:02:05 left)");
  state.remaining.reset();  // before the first run: no estimate yet
  EXPECT_EQ(progress_line(state, 160).find("left"), std::string::npos);
}

// Where an output named through links goes: the end of the chain (relative links read from
// their own directory), created when missing; what is no regular file is refused.
TEST(SpeedupReportOutput, OutputsFollowLinksToTheirTargetsAndRefuseWhatIsNoFile) {
  const std::string dir = parprimes::testing::temp_dir();
  auto link = [&](const std::string& target, const std::string& name) {
    ASSERT_EQ(symlink(target.c_str(), (dir + "/" + name).c_str()), 0) << name;
  };
  ASSERT_EQ(mkdir((dir + "/sub").c_str(), 0755), 0);
  std::ofstream(dir + "/file.json") << "old";
  std::ofstream(dir + "/sub/deep.json") << "old";
  ASSERT_EQ(mkfifo((dir + "/fifo.json").c_str(), 0644), 0);
  link("file.json", "link.json");
  link("link.json", "chain.json");
  link(dir + "/file.json", "absolute.json");
  link("sub/deep.json", "down.json");
  link("../file.json", "sub/up.json");
  link("new.json", "dangling.json");
  link("fifo.json", "to_fifo.json");
  link("to_fifo.json", "chain_to_fifo.json");
  link("sub", "to_dir");
  link("loop_b", "loop_a");
  link("loop_a", "loop_b");

  const std::vector<std::pair<std::string, std::string>> written = {
      {"file.json", "/file.json"},     {"link.json", "/file.json"},
      {"chain.json", "/file.json"},    {"absolute.json", "/file.json"},
      {"down.json", "/sub/deep.json"}, {"sub/up.json", "/sub/../file.json"},
      {"dangling.json", "/new.json"},  {"missing.json", "/missing.json"},
  };
  for (const auto& [name, target] : written) {
    SCOPED_TRACE(name);
    const OutputTarget t = output_target(dir + "/" + name);
    EXPECT_EQ(t.error, "");
    EXPECT_EQ(t.path, dir + target);
  }
  const std::vector<std::pair<std::string, std::string>> refused = {
      {"fifo.json", "it is a FIFO"},
      {"to_fifo.json", "it links to a FIFO"},
      {"chain_to_fifo.json", "it links to a FIFO"},
      {"to_dir", "it links to a directory"},
      {"sub", "it is a directory"},
      {"loop_a", std::strerror(ELOOP)},
  };
  for (const auto& [name, why] : refused) {
    SCOPED_TRACE(name);
    EXPECT_EQ(output_target(dir + "/" + name).error,
              "cannot write " + dir + "/" + name + ": " + why);
  }
}

// Written through a chain of links, the target gets the content and every link stays a link;
// a dangling link's target is created; no temporary file is left.
TEST(SpeedupReportOutput, WritingThroughLinksReplacesTheTargetAndKeepsTheLinks) {
  const std::string dir = parprimes::testing::temp_dir();
  std::ofstream(dir + "/target.json") << "old";
  ASSERT_EQ(symlink("target.json", (dir + "/link.json").c_str()), 0);
  ASSERT_EQ(symlink("link.json", (dir + "/chain.json").c_str()), 0);
  ASSERT_EQ(symlink("made.csv", (dir + "/dangling.csv").c_str()), 0);
  EXPECT_EQ(write_file(dir + "/chain.json", [](std::ostream& out) { out << "new"; }), "");
  EXPECT_EQ(write_file(dir + "/dangling.csv", [](std::ostream& out) { out << "a,b\n"; }), "");
  EXPECT_EQ(parprimes::testing::read_file(dir + "/target.json"), "new");
  EXPECT_EQ(parprimes::testing::read_file(dir + "/made.csv"), "a,b\n");
  for (const char* name : {"link.json", "chain.json", "dangling.csv"}) {
    struct stat info {};
    ASSERT_EQ(lstat((dir + "/" + name).c_str(), &info), 0) << name;
    EXPECT_TRUE(S_ISLNK(info.st_mode)) << name;
  }
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir),
                          std::filesystem::directory_iterator()),
            5);
}

// A write that fails half-way (the file size limit, its signal ignored) says why, and leaves
// the old file whole.
TEST(SpeedupReportOutput, AFailedWriteSaysWhyAndKeepsTheOldFile) {
  const std::string dir = parprimes::testing::temp_dir();
  std::ofstream(dir + "/r.json") << "old";
  rlimit previous{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
  const auto old_handler = signal(SIGXFSZ, SIG_IGN);
  rlimit small = previous;
  small.rlim_cur = 1024;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const std::string error =
      write_file(dir + "/r.json", [](std::ostream& out) { out << std::string(4096, 'x'); });
  setrlimit(RLIMIT_FSIZE, &previous);
  signal(SIGXFSZ, old_handler);
  EXPECT_EQ(error, "cannot write " + dir + "/r.json: " + std::strerror(EFBIG));
  EXPECT_EQ(parprimes::testing::read_file(dir + "/r.json"), "old");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir),
                          std::filesystem::directory_iterator()),
            1);
}

}  // namespace

namespace {

// A signal during a row's last run, handled as the report handles Ctrl-C: the run still
// returned its time, so the row keeps all its runs; the pair's block, stopped before it said
// how its results are checked, shows that row and holds no empty or blank-only line. The
// signal stays noted for the life of the process, so the test runs in a child of its own
// (as a death test does), which leaves the tests after it in this program untouched.
void signal_during_the_last_run() {
  install_interrupt_handlers();
  Row row = new_row("s", "find_primes_multi_naive", 2, false);
  parprimes::testing::NoProgress progress;
  int calls = 0;
  const int repeat = 3;
  EXPECT_THROW(measure_row(row, kDefaultWarmup, repeat, progress,
                           [&] {
                             if (++calls == repeat + 1) raise(SIGINT);  // after the warm-up
                             return 0.01 * calls;
                           }),
               Interrupted);
  EXPECT_EQ(row.timing.seconds.size(), static_cast<size_t>(repeat));
  PairResult pair;
  pair.name = "trial";
  pair.bound = 1000;
  pair.incomplete = true;
  pair.rows = {row};
  std::ostringstream out;
  write_pair(out, pair);
  const std::string text = out.str();
  EXPECT_NE(text.find("\n  find_primes_multi_naive "), std::string::npos) << text;
  std::istringstream lines(text.substr(1));  // the block starts with the line between blocks
  for (std::string line; std::getline(lines, line);) {
    EXPECT_NE(line.find_first_not_of(' '), std::string::npos) << text;
    EXPECT_NE(line.back(), ' ') << text;
  }
}

// A second signal ends the report at once, from its handler: the progress line standing on
// standard error is erased first, so the message that says so does not start on it.
TEST(SpeedupReportOutput, ASecondSignalErasesTheProgressLineBeforeItsMessage) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        install_interrupt_handlers();
        ProgressLine progress(true);
        progress.begin_pair(1, 1, "trial");
        progress.show("checking");
        raise(SIGINT);
        raise(SIGINT);
        std::exit(0);
      },
      ::testing::ExitedWithCode(130),
      "\\[1/1 trial\\] checking \\(0:00\\)\r\x1b\\[Kspeedup_report: stopped at once by a "
      "second signal\n$");
}

TEST(SpeedupReportOutput, ASignalDuringTheLastRunKeepsTheFinishedRowAndNoEmptyLine) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        signal_during_the_last_run();
        std::exit(::testing::Test::HasFailure() ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
