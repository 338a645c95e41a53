// speedup_report as a user runs it: bad command lines exit with 2 and a hint, missing
// programs and unwritable files are named before anything runs, and a quick report checks
// and times every pair.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "json_reader.h"
#include "process.h"

namespace {

using parprimes::run_process;
using parprimes::testing::Json;
using parprimes::testing::JsonReader;

// Starts the built speedup_report as a child process and judges it by what a user sees: exit
// status, both output streams and the files it leaves. SPEEDUP_REPORT and STEPGEN_SERIAL are
// macros the build must define as paths. Tests that write files take a fresh directory from
// temp_dir, and JSON reports are read back through JsonReader. The statuses expected here are 0
// for success, 1 for a disagreement, 2 for bad usage, and 3 for a missing program or an output
// that cannot be written.
const std::string kReport = SPEEDUP_REPORT;
const std::string kHint = "Try 'speedup_report --help'.\n";

// A file that cannot be opened gives an empty string, not an error; the callers notice because the
// content they look for, or the JSON they parse, is not there.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// True for an empty or unreadable file as well; it only says that the path is there.
bool exists(const std::string& path) {
  return access(path.c_str(), F_OK) == 0;
}

// A fresh directory for one test's files.
std::string temp_dir() {
  // mkdtemp replaces the six X's in place, so it needs this string's own writable buffer, which
  // then holds the real name.
  std::string pattern = ::testing::TempDir() + "speedup_report_XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  return pattern;
}

TEST(SpeedupReportCli, BadCommandLinesExitWith2WithAMessageAndAHint) {
  // Each case pairs the arguments with a piece of the message they must cause. In the last one
  // --help comes first, yet the bad option after it still makes the command line an error.
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"--frobnicate"}, "unknown option '--frobnicate'"},
      {{"extra"}, "unexpected argument 'extra'"},
      {{"--threads", "0"}, "--threads expects"},
      {{"--threads"}, "'--threads' needs a value"},
      {{"--repeat", "many"}, "--repeat expects"},
      {{"--only", "bogus"}, "unknown pair 'bogus'"},
      {{"--bound", "trial"}, "--bound expects PAIR=NUMBER"},
      {{"--bound", "counting=1e10"}, "the bound of counting"},
      {{"--plot", "speedup.png"}, "must end in .svg"},
      {{"--help", "--quick=1"}, "'--quick' takes no value"},
  };
  for (const auto& [args, message] : cases) {
    SCOPED_TRACE(testing::PrintToString(args));
    const auto run = run_process(kReport, args);
    EXPECT_TRUE(run.exited_with(2));
    EXPECT_EQ(run.out, "");
    // rfind with start position 0 can match only at the front, so this asks whether the message
    // starts with the program's name.
    EXPECT_EQ(run.err.rfind("speedup_report: ", 0), 0u) << run.err;
    EXPECT_NE(run.err.find(message), std::string::npos) << run.err;
    // Guards the subtraction below: on shorter output it would wrap to a huge position and substr
    // would throw.
    ASSERT_GE(run.err.size(), kHint.size());
    EXPECT_EQ(run.err.substr(run.err.size() - kHint.size()), kHint);
    // One line for the message and one for the hint, so a message spread over more lines fails.
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 2) << run.err;
  }
}

TEST(SpeedupReportCli, HelpListsEveryOptionWithItsDefaultAndTheExitStatuses) {
  const auto run = run_process(kReport, {"--help"});
  EXPECT_TRUE(run.exited_with(0));
  EXPECT_EQ(run.err, "");
  for (const char* option : {"--threads LIST", "--repeat N", "--only LIST", "--bound PAIR=N",
                             "--quick", "--table FILE", "--json FILE", "--csv FILE",
                             "--plot FILE.svg", "--programs DIR", "--timeout SECONDS", "--help"}) {
    // Cuts out one option's entry, from its name to the next line that starts with two blanks and
    // two dashes. After the last option there is no such line: find returns npos, and substr then
    // takes everything to the end.
    const size_t at = run.out.find(std::string("  ") + option);
    ASSERT_NE(at, std::string::npos) << option;
    // Every option but the two switches states its default on its own lines.
    const std::string entry = run.out.substr(at, run.out.find("\n  --", at + 1) - at);
    // The name is made a std::string because comparing two const char pointers would compare
    // addresses, not text.
    if (std::string(option) != "--quick" && std::string(option) != "--help") {
      EXPECT_NE(entry.find("default"), std::string::npos) << entry;
    }
  }
  // The line break, the two blanks before and the blank after make sure the pair has an entry of
  // its own and is not just mentioned in a sentence.
  for (const char* pair : {"generator", "trial", "sieve", "counting", "schedules"})
    EXPECT_NE(run.out.find(std::string("\n  ") + pair + " "), std::string::npos) << pair;
  EXPECT_NE(run.out.find("1e7"), std::string::npos);
  EXPECT_NE(run.out.find("  1  a parallel form disagreed"), std::string::npos);
  EXPECT_NE(run.out.find("  2  bad usage"), std::string::npos);
}

TEST(SpeedupReportCli, AMissingProgramIsNamedWithWhereItWasLookedFor) {
  // With only the schedules pair chosen, the programs of the other pairs play no part in which
  // missing one is named.
  const auto run = run_process(kReport, {"--programs", "/nonexistent/bin", "--only", "schedules"});
  EXPECT_TRUE(run.exited_with(3));
  EXPECT_EQ(run.out, "");
  EXPECT_NE(run.err.find("speedup_report: cannot find the program static_scan_timer: looked for "
                         "/nonexistent/bin/static_scan_timer"),
            std::string::npos)
      << run.err;
}

TEST(SpeedupReportCli, AnUnwritableOutputIsRefusedBeforeAnythingRuns) {
  // The directory itself does not exist, so opening the file fails even for root, whom file
  // permissions would not stop.
  const auto run = run_process(kReport, {"--json", "/nonexistent/dir/report.json"});
  EXPECT_TRUE(run.exited_with(3));
  EXPECT_EQ(run.out, "");
  EXPECT_NE(run.err.find("cannot write /nonexistent/dir/report.json"), std::string::npos)
      << run.err;
}

// No gnuplot on PATH, or GNUPLOT naming none: one line says how to get it, and the rest,
// the script included, is written.
TEST(SpeedupReportCli, WithoutGnuplotOneLineSaysHowToGetItAndTheRestIsWritten) {
  const std::string dir = temp_dir();
  const std::vector<std::vector<std::string>> environments = {
      {"PATH=" + dir, "GNUPLOT"},  // nothing on PATH
      {"GNUPLOT="},                // switched off
      {"GNUPLOT=" + dir + "/gnuplot"},
      {"GNUPLOT=no-such-gnuplot"}};
  for (const auto& env : environments) {
    SCOPED_TRACE(env.front());
    // The four rounds share one directory, so a script left by the round before would satisfy the
    // check for r.gp below.
    std::remove((dir + "/r.gp").c_str());
    // One pair, one run and one team size keep the four rounds short.
    const auto run = run_process(kReport,
                                 {"--quick", "--only", "counting", "--repeat", "1", "--threads",
                                  "2", "--json", dir + "/r.json", "--plot", dir + "/r.svg"},
                                 env);
    // A missing gnuplot is no failure: the results were still checked, so the status stays 0.
    EXPECT_TRUE(run.exited_with(0)) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_NE(run.err.find("gnuplot-nox"), std::string::npos) << run.err;
    EXPECT_NE(run.out.find("All results verified."), std::string::npos);
    EXPECT_TRUE(exists(dir + "/r.json"));
    EXPECT_TRUE(exists(dir + "/r.gp"));
    // The picture must be absent, not left behind as an empty file.
    EXPECT_FALSE(exists(dir + "/r.svg"));
  }
}

// The gnuplot the tests may use: $GNUPLOT when set (empty: none), else Debian's.
TEST(SpeedupReportCli, PlotIsDrawnWhenGnuplotIsInstalled) {
  // Unset and empty differ: a null pointer selects the default path, while an empty value means
  // that no gnuplot may be used and skips the test.
  const char* chosen = std::getenv("GNUPLOT");
  const std::string gnuplot = chosen != nullptr ? chosen : "/usr/bin/gnuplot";
  if (gnuplot.empty() || access(gnuplot.c_str(), X_OK) != 0)
    GTEST_SKIP() << "no gnuplot to draw with (install gnuplot-nox)";
  const std::string dir = temp_dir();
  const auto run = run_process(kReport,
                               {"--quick", "--only", "counting", "--repeat", "1", "--threads", "2",
                                "--plot", dir + "/r.svg"},
                               {"GNUPLOT=" + gnuplot});
  // Without a successful run there may be no picture to read, so the test ends here and shows the
  // program's own message.
  ASSERT_TRUE(run.exited_with(0)) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_NE(read_file(dir + "/r.svg").find("<svg"), std::string::npos);
}

// A parallel form that prints a wrong prime: the report still prints its table and writes its
// files, names the pair, the bound and the first difference, and exits with 1. The stand-in
// stepgen_omp is a script beside the real stepgen_serial.
TEST(SpeedupReportCli, ADisagreementIsNamedAndExitsWith1) {
  const std::string dir = temp_dir();
  // --programs points at this one directory, so the real serial program has to appear in it beside
  // the script.
  ASSERT_EQ(symlink(STEPGEN_SERIAL, (dir + "/stepgen_serial").c_str()), 0);
  {
    // The inner block closes the stream before the script is run. Until then its text may still
    // sit in the buffer, and Linux refuses to execute a file that is open for writing.
    std::ofstream fake(dir + "/stepgen_omp");
    // Called with --no-print as its second argument, the script succeeds silently; otherwise it
    // prints 9 where 7 belongs.
    fake << "#!/bin/sh\n"
            "[ \"$2\" = --no-print ] && exit 0\n"
            "printf '2 3 5 9'\n";
  }
  // A file made by ofstream has no execute permission, so the script could not be started without
  // this.
  ASSERT_EQ(chmod((dir + "/stepgen_omp").c_str(), 0755), 0);

  // Up to 10 the right answer is 2 3 5 7, so the script's list has the right length and just one
  // wrong value.
  const auto run =
      run_process(kReport, {"--programs", dir, "--only", "generator", "--bound", "generator=10",
                            "--repeat", "1", "--threads", "2", "--json", dir + "/r.json"});
  EXPECT_TRUE(run.exited_with(1));
  EXPECT_EQ(run.err,
            "speedup_report: generator: stepgen_omp (2 threads) disagrees with stepgen_serial at "
            "bound 10: 7 is missing (expected 4 values, got 4)\n");
  EXPECT_NE(run.out.find("FAILED"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("VERIFICATION FAILED"), std::string::npos) << run.out;
  // The JSON is complete and readable even though the run failed.
  const Json report = JsonReader::parse(read_file(dir + "/r.json"));
  EXPECT_FALSE(report["verified"].boolean());
  // Refers into the tree owned by report, which must stay alive while rows is used.
  const Json& rows = report["pairs"].array().at(0)["rows"];
  // The verdict is kept per row: the serial program stays verified while its parallel partner
  // fails, and that one row makes the whole report unverified.
  EXPECT_TRUE(rows.array().at(0)["verified"].boolean());   // stepgen_serial
  EXPECT_FALSE(rows.array().at(1)["verified"].boolean());  // the stand-in
}

// The whole quick report, as CI runs it: every pair present, every check passed, every time
// positive, and the table and CSV written beside the JSON.
TEST(SpeedupReportCli, QuickReportChecksAndTimesEveryPair) {
  const std::string dir = temp_dir();
  const auto run = run_process(kReport, {"--quick", "--table", dir + "/r.txt", "--json",
                                         dir + "/r.json", "--csv", dir + "/r.csv"});
  ASSERT_TRUE(run.exited_with(0)) << run.err;
  EXPECT_EQ(run.err, "");  // no progress: standard error is no terminal here
  EXPECT_NE(run.out.find("All results verified."), std::string::npos) << run.out;
  // The table file must hold byte for byte what went to standard output.
  EXPECT_EQ(read_file(dir + "/r.txt"), run.out);

  const Json report = JsonReader::parse(read_file(dir + "/r.json"));
  EXPECT_EQ(report["schema_version"].number(), 1);
  EXPECT_TRUE(report["verified"].boolean());
  EXPECT_GE(report["machine"]["logical_cores"].number(), 1);
  EXPECT_GE(report["machine"]["openmp_default_team"].number(), 1);
  // The number of runs is read from the report itself, then held against every row below; the next
  // line pins it to 3 for --quick.
  const int repeat = static_cast<int>(report["settings"]["repeat"].number());
  EXPECT_EQ(repeat, 3);

  std::set<std::string> pairs;
  std::set<std::string> forms;
  size_t rows = 0;
  for (const Json& pair : report["pairs"].array()) {
    const std::string name = pair["name"].string();
    SCOPED_TRACE(name);
    pairs.insert(name);
    EXPECT_TRUE(pair["verified"].boolean());
    EXPECT_TRUE(pair["failures"].array().empty());
    EXPECT_GT(pair["bound"].number(), 0);
    EXPECT_FALSE(pair["check"].string().empty());
    for (const Json& row : pair["rows"].array()) {
      // Counted over all pairs for the check of the CSV's length at the end.
      ++rows;
      const std::string form = row["form"].string();
      SCOPED_TRACE(form + " at " + std::to_string(row["threads"].number()));
      forms.insert(form);
      EXPECT_TRUE(row["verified"].boolean());
      EXPECT_EQ(row["runs"].number(), repeat);
      // The recorded times must match the number of runs, one for each, before the loop below
      // looks at their values.
      ASSERT_EQ(row["seconds"].array().size(), static_cast<size_t>(repeat));
      for (const Json& s : row["seconds"].array()) EXPECT_GT(s.number(), 0);
      EXPECT_GT(row["min_seconds"].number(), 0);
      EXPECT_LE(row["min_seconds"].number(), row["median_seconds"].number());
      EXPECT_LE(row["median_seconds"].number(), row["max_seconds"].number());
      // A baseline row is measured against itself, so its speed-up is exactly 1. Any other row
      // needs a positive speed-up and efficiency, except dynamic_scan_timer.
      if (row["baseline"].boolean()) {
        EXPECT_EQ(row["speedup"].number(), 1);
      } else if (form != "dynamic_scan_timer") {
        EXPECT_GT(row["speedup"].number(), 0);
        EXPECT_GT(row["efficiency"].number(), 0);
      } else {
        // The key must still be present with the value null: if it were left out, operator[] would
        // throw.
        EXPECT_TRUE(row["speedup"].is_null());
      }
    }
  }
  // Comparing whole sets catches an unexpected name as well as a missing one, so a new pair or
  // form has to be added here.
  EXPECT_EQ(pairs, (std::set<std::string>{"generator", "trial", "sieve", "counting", "schedules"}));
  EXPECT_EQ(forms,
            (std::set<std::string>{
                "stepgen_serial", "stepgen_omp", "find_primes_single_naive",
                "find_primes_multi_naive", "find_primes_open_mp_naive", "find_primes_single_filter",
                "find_primes_multi_filter", "find_primes_open_mp_filter", "countPrimeSerial",
                "countPrimeParallelOpenMP", "caculate_prime_serial", "caculate_prime_parallel",
                "static_scan_timer", "dynamic_scan_timer"}));

  const std::string csv = read_file(dir + "/r.csv");
  // One line for each row plus the header. A line break inside a field, or a last line without
  // one, would upset the count.
  EXPECT_EQ(static_cast<size_t>(std::count(csv.begin(), csv.end(), '\n')), rows + 1);
}

}  // namespace
