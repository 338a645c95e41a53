// speedup_report when the machine or its children misbehave: a program on every core marks
// rows contended, a thread limit shows in the rows that ran fewer threads, a hung child is
// killed at --timeout, a signal to the report leaves no child and no half-written file behind
// (also during a long reference count of pi(x), which --timeout bounds too) and keeps the
// finished pairs in the JSON and CSV, a grandchild holding the
// output does not stretch a run, Ctrl-C on a terminal leaves no progress line behind and keeps
// the row it stopped, partial, and unusable outputs are refused before any run.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "child_processes.h"
#include "report_test_files.h"
#include <parprimes/process.h>

extern char** environ;

namespace {

using nlohmann::json;
using parprimes::run_process;
using namespace parprimes::testing;
using namespace std::chrono_literals;

const std::string kReport = SPEEDUP_REPORT;
// Whether the report counts pi(x) with primesieve beyond its table of known values.
constexpr bool kHavePrimesieve = HAVE_PRIMESIEVE;

int usable_cores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  return sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
}

std::vector<pid_t> read_pids(const std::string& path) {
  std::vector<pid_t> pids;
  std::istringstream in(read_file(path));
  for (long pid = 0; in >> pid;) pids.push_back(static_cast<pid_t>(pid));
  return pids;
}

// A programs directory: the real stepgen_serial and a stand-in stepgen_omp script.
std::string programs_with_stand_in(const std::string& script) {
  const std::string dir = temp_dir();
  EXPECT_EQ(symlink(STEPGEN_SERIAL, (dir + "/stepgen_serial").c_str()), 0);
  write_script(dir + "/stepgen_omp", script);
  return dir;
}

// Child processes this test started, killed and reaped however the test ends.
class Children {
 public:
  ~Children() {
    for (const pid_t pid : pids_) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }
  // Runs `argv` with standard output and error to `output`, in this environment with the
  // "NAME=VALUE" entries of `env` set.
  pid_t start(const std::vector<std::string>& argv, const std::string& output,
              const std::vector<std::string>& env = {}) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<std::string> env_strings;
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string entry = *e;
      const size_t eq = entry.find('=');
      const std::string name = eq == std::string::npos ? entry : entry.substr(0, eq + 1);
      if (std::none_of(env.begin(), env.end(),
                       [&](const std::string& v) { return v.compare(0, name.size(), name) == 0; }))
        env_strings.push_back(entry);
    }
    env_strings.insert(env_strings.end(), env.begin(), env.end());
    std::vector<char*> envp;
    for (std::string& e : env_strings) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) throw std::runtime_error("cannot start " + argv[0]);
    pids_.push_back(pid);
    return pid;
  }
  // The exit status of `pid` within `limit`, or -1 (it is then killed by the destructor).
  int wait(pid_t pid, std::chrono::milliseconds limit) {
    int status = 0;
    if (!eventually([&] { return waitpid(pid, &status, WNOHANG) == pid; }, limit)) return -1;
    std::erase(pids_, pid);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

 private:
  std::vector<pid_t> pids_;
};

// Stand-ins that let the distributed pair start (segsieve, segsieve_mpi, and mpirun on PATH)
// but never run: the pair first counts pi(x) for its check, at a bound no table holds, which
// takes primesieve hours. What stops the report ends that count.
struct DistributedStandIns {
  std::string programs;
  std::vector<std::string> env;
};

DistributedStandIns distributed_stand_ins() {
  const std::string dir = temp_dir();
  for (const char* name : {"segsieve", "segsieve_mpi", "mpirun"})
    write_script(dir + "/" + name, "exit 1\n");
  const char* path = std::getenv("PATH");
  return {dir, {"PATH=" + dir + ":" + (path != nullptr ? path : "/usr/bin:/bin")}};
}

const std::vector<std::string> kLongReferenceCount = {"--only", "distributed", "--bound",
                                                      "distributed=1e14"};

// The report's child counting pi(x) (speedup_report --reference-prime-count X), or 0.
pid_t reference_counter(pid_t report) {
  const std::string tasks = "/proc/" + std::to_string(report) + "/task";
  std::error_code error;
  for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
    for (const pid_t child : read_pids(task.path().string() + "/children")) {
      const std::string cmdline = read_file("/proc/" + std::to_string(child) + "/cmdline");
      if (cmdline.find(std::string("--reference-prime-count") + '\0') != std::string::npos)
        return child;
    }
  }
  return 0;
}

// Only the files the test made itself are in `dir`: nothing half-written is left.
void expect_only(const std::string& dir, const std::vector<std::string>& names) {
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    EXPECT_NE(std::find(names.begin(), names.end(), entry.path().filename().string()), names.end())
        << entry.path();
}

TEST(SpeedupReportRuns, ASignalEndsALongReferenceCountAtOnce) {
  if (!kHavePrimesieve) GTEST_SKIP() << "built without primesieve: no count beyond known values";
  const std::string dir = temp_dir();
  const DistributedStandIns stand_ins = distributed_stand_ins();
  std::vector<std::string> argv = {kReport, "--programs", stand_ins.programs, "--json",
                                   dir + "/r.json"};
  argv.insert(argv.end(), kLongReferenceCount.begin(), kLongReferenceCount.end());
  Children children;
  const pid_t report = children.start(argv, dir + "/output", stand_ins.env);
  pid_t counter = 0;
  ASSERT_TRUE(eventually([&] { return (counter = reference_counter(report)) != 0; }, 30s))
      << read_file(dir + "/output");
  const auto sent = std::chrono::steady_clock::now();
  ASSERT_EQ(kill(report, SIGTERM), 0);
  EXPECT_EQ(children.wait(report, 10s), 143) << read_file(dir + "/output");
  EXPECT_LT(std::chrono::steady_clock::now() - sent, 2s);
  EXPECT_TRUE(eventually([&] { return !running(counter); })) << counter;
  expect_only(dir, {"output"});
}

TEST(SpeedupReportRuns, TheTimeLimitEndsALongReferenceCountAndNamesIt) {
  if (!kHavePrimesieve) GTEST_SKIP() << "built without primesieve: no count beyond known values";
  const std::string dir = temp_dir();
  const DistributedStandIns stand_ins = distributed_stand_ins();
  std::vector<std::string> args = {"--programs", stand_ins.programs, "--timeout",
                                   "1",          "--json",           dir + "/r.json"};
  args.insert(args.end(), kLongReferenceCount.begin(), kLongReferenceCount.end());
  const auto run = run_process(kReport, args, stand_ins.env);
  EXPECT_TRUE(run.exited_with(3)) << run.err;
  EXPECT_TRUE(
      run.err.ends_with("speedup_report: the reference count pi(1e14) with primesieve did "
                        "not finish within the time limit of 1 s (--timeout) and was "
                        "stopped\n"))
      << run.err;
  expect_only(dir, {});
}

TEST(SpeedupReportRuns, AProgramOnEveryCoreMarksTheParallelRowsContended) {
  const std::string dir = temp_dir();
  Children hogs;
  for (int i = 0; i < usable_cores(); ++i)
    hogs.start({"/bin/sh", "-c", "while :; do :; done"}, "/dev/null");
  // Rows of a few hundred milliseconds: what the programs take from them must clear the noise
  // floor (two clock ticks a core, times the square root of the runs) whatever the scheduler
  // does, which rows of --quick's 20 ms do not always.
  const auto run = run_process(
      kReport, {"--quick", "--only", "trial", "--bound", "trial=1e6", "--json", dir + "/r.json"});
  ASSERT_TRUE(run.exited_with(0)) << run.err;
  EXPECT_NE(run.out.find("Contended rows: trial"), std::string::npos) << run.out;
  const json report = json::parse(read_file(dir + "/r.json"));
  for (const json& row : report["pairs"][0]["rows"]) {
    if (row["baseline"].get<bool>()) continue;
    SCOPED_TRACE(row.dump());
    EXPECT_TRUE(row["contended"].get<bool>());
    EXPECT_GT(row["others_cpu_seconds"].get<double>(), 0);
  }
}

TEST(SpeedupReportRuns, AThreadLimitShowsInTheRowsThatRanFewerThreads) {
  const std::string dir = temp_dir();
  const auto run = run_process(kReport,
                               {"--quick", "--only", "generator,counting", "--threads", "2",
                                "--repeat", "1", "--json", dir + "/r.json", "--width", "200"},
                               {"OMP_THREAD_LIMIT=1"});
  ASSERT_TRUE(run.exited_with(0)) << run.err;
  EXPECT_NE(run.out.find("default team of 1 thread; teams limited by the inherited "
                         "OMP_THREAD_LIMIT=1"),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("ran 1 of 2 threads"), std::string::npos) << run.out;
  const json report = json::parse(read_file(dir + "/r.json"));
  int limited = 0;
  for (const json& pair : report["pairs"]) {
    for (const json& row : pair["rows"]) {
      if (row["baseline"].get<bool>()) continue;
      SCOPED_TRACE(row.dump());
      EXPECT_EQ(row["threads_granted"].get<int>(), 1);
      EXPECT_TRUE(row["serial_fraction"].is_null());
      ++limited;
    }
  }
  EXPECT_EQ(limited, 3);  // stepgen_omp, countPrimeParallelOpenMP, caculate_prime_parallel
}

TEST(SpeedupReportRuns, AHungProgramIsKilledAtTheTimeLimitAndNamed) {
  const std::string dir = temp_dir();
  const std::string programs =
      programs_with_stand_in("echo $$ > " + dir + "/pids\nexec sleep 600\n");
  const auto start = std::chrono::steady_clock::now();
  const auto run = run_process(kReport, {"--programs", programs, "--only", "generator", "--bound",
                                         "generator=1000", "--timeout", "2"});
  EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
  EXPECT_TRUE(run.exited_with(3)) << run.err;
  EXPECT_NE(run.err.find("stepgen_omp 1000 did not exit within the time limit of 2 s "
                         "(--timeout) and was killed"),
            std::string::npos)
      << run.err;
  for (const pid_t pid : read_pids(dir + "/pids"))
    EXPECT_TRUE(eventually([&] { return !running(pid); })) << pid;
}

TEST(SpeedupReportRuns, ASignalKillsTheRunningChildAndLeavesNoFile) {
  for (const auto& [signal, status] : {std::pair{SIGTERM, 143}, {SIGINT, 130}, {SIGHUP, 129}}) {
    SCOPED_TRACE(signal);
    const std::string dir = temp_dir();
    const std::string programs = programs_with_stand_in(
        "echo $$ >> " + dir + "/pids\nsleep 600 &\necho $! >> " + dir + "/pids\nwait\n");
    Children children;
    const pid_t report =
        children.start({kReport, "--programs", programs, "--only", "generator", "--bound",
                        "generator=1000", "--json", dir + "/r.json", "--csv", dir + "/r.csv"},
                       dir + "/output");
    ASSERT_TRUE(eventually([&] { return read_pids(dir + "/pids").size() == 2; }));
    ASSERT_EQ(kill(report, signal), 0);
    EXPECT_EQ(children.wait(report, 10s), status) << read_file(dir + "/output");
    for (const pid_t pid : read_pids(dir + "/pids"))
      EXPECT_TRUE(eventually([&] { return !running(pid); })) << pid;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
      EXPECT_TRUE(entry.path().filename() == "pids" || entry.path().filename() == "output")
          << entry.path();
  }
}

// The stand-in leaves a grandchild holding its output for 5 s and warns on standard error as
// an OpenMP runtime does about a bad setting; its results agree all the same.
TEST(SpeedupReportRuns, AGrandchildHoldingTheOutputDoesNotStretchTheRun) {
  const std::string dir = temp_dir();
  const std::string programs = programs_with_stand_in(
      "if [ \"$2\" = --no-print ]; then\n"
      "  printf '\\nlibgomp: Invalid value for environment variable OMP_NUM_THREADS\\n' >&2\n"
      "  (sleep 5 &)\n"
      "  exit 0\n"
      "fi\n"
      "exec \"$(dirname \"$0\")/stepgen_serial\" \"$@\"\n");
  const auto run = run_process(
      kReport, {"--programs", programs, "--only", "generator", "--bound", "generator=1000",
                "--threads", "2", "--repeat", "2", "--json", dir + "/r.json"});
  ASSERT_TRUE(run.exited_with(0)) << run.out << run.err;
  const json row = json::parse(read_file(dir + "/r.json"))["pairs"][0]["rows"][1];
  EXPECT_EQ(row["form"], "stepgen_omp");
  EXPECT_LT(row["max_seconds"].get<double>(), 2.5);
  EXPECT_TRUE(row["verified"].get<bool>());
  const std::string warnings = row["warnings"].dump();
  EXPECT_NE(warnings.find("output still open after exit"), std::string::npos) << warnings;
  EXPECT_NE(warnings.find("standard error: libgomp: Invalid value for environment variable "
                          "OMP_NUM_THREADS"),
            std::string::npos)
      << warnings;
}

// Two pairs, the second of which hangs in its 2-thread row: the stand-in static_scan_timer
// records whether the generator's block was already on standard output when it started, and
// copies the JSON and CSV as they were then. SIGINT then ends the report: the schedules block
// shows its one timed row, marked incomplete, and the JSON and CSV keep the generator pair
// (written when it finished, before the next pair ran) and that row.
TEST(SpeedupReportRuns, EachPairsBlockAndFilesComeBeforeTheNextPairAndSigintKeepsWhatWasMeasured) {
  const std::string dir = temp_dir();
  const std::string programs = temp_dir();
  for (const auto& [name, target] : {std::pair{"stepgen_serial", STEPGEN_SERIAL},
                                     {"stepgen_omp", STEPGEN_OMP},
                                     {"dynamic_scan_timer", DYNAMIC_SCAN_TIMER}})
    ASSERT_EQ(symlink(target, (programs + "/" + name).c_str()), 0);
  write_script(programs + "/static_scan_timer",
               "if [ \"$OMP_NUM_THREADS\" = 2 ]; then\n"
               "  cp " +
                   dir + "/r.json " + dir +
                   "/early.json\n"
                   "  cp " +
                   dir + "/r.csv " + dir +
                   "/early.csv\n"
                   "  grep -c '^  check: the primes stepgen_omp printed' " +
                   dir + "/output > " + dir +
                   "/seen\n"
                   "  exec sleep 600\n"
                   "fi\n"
                   "exec " STATIC_SCAN_TIMER " \"$@\"\n");
  Children children;
  const pid_t report = children.start(
      {kReport, "--programs", programs, "--quick", "--only", "generator,schedules", "--threads",
       "1,2", "--repeat", "1", "--json", dir + "/r.json", "--csv", dir + "/r.csv"},
      dir + "/output");
  ASSERT_TRUE(eventually([&] { return exists(dir + "/seen"); }, 60s)) << read_file(dir + "/output");
  ASSERT_TRUE(eventually([&] { return read_file(dir + "/seen") == "1\n"; }, 1s))
      << read_file(dir + "/output");
  ASSERT_EQ(kill(report, SIGINT), 0);
  EXPECT_EQ(children.wait(report, 10s), 130);
  const std::string output = read_file(dir + "/output");
  EXPECT_NE(output.find("\ngenerator (bound 5e5)\n"), std::string::npos) << output;
  const size_t schedules =
      output.find("\nschedules (bound 3e4) INCOMPLETE: stopped before all its rows ran\n");
  ASSERT_NE(schedules, std::string::npos) << output;
  EXPECT_NE(output.find("  static_scan_timer *", schedules), std::string::npos) << output;
  EXPECT_EQ(output.find("dynamic_scan_timer", schedules), std::string::npos) << output;
  EXPECT_NE(output.find("INCOMPLETE: stopped by signal 2 after 1 complete pair;"),
            std::string::npos)
      << output;
  EXPECT_NE(output.find("speedup_report: wrote "), std::string::npos) << output;

  // While the schedules pair ran: the generator pair alone, the report not complete.
  const json early = json::parse(read_file(dir + "/early.json"));
  EXPECT_FALSE(early["complete"].get<bool>());
  ASSERT_EQ(early["pairs"].size(), 1u);
  EXPECT_EQ(early["pairs"][0]["name"], "generator");
  EXPECT_TRUE(early["pairs"][0]["complete"].get<bool>());
  const std::string early_csv = read_file(dir + "/early.csv");
  EXPECT_NE(early_csv.find("\ngenerator,stepgen_serial,stepgen_omp,false,2,"), std::string::npos)
      << early_csv;
  EXPECT_EQ(early_csv.find("\nschedules,"), std::string::npos) << early_csv;

  // After the signal: the generator pair whole, and the schedules row that was timed.
  const json stopped = json::parse(read_file(dir + "/r.json"));
  EXPECT_FALSE(stopped["complete"].get<bool>());
  ASSERT_EQ(stopped["pairs"].size(), 2u);
  EXPECT_EQ(stopped["pairs"][0], early["pairs"][0]);
  EXPECT_FALSE(stopped["pairs"][1]["complete"].get<bool>());
  ASSERT_EQ(stopped["pairs"][1]["rows"].size(), 1u);
  EXPECT_EQ(stopped["pairs"][1]["rows"][0]["form"], "static_scan_timer");
  const std::string csv = read_file(dir + "/r.csv");
  EXPECT_EQ(csv.rfind(early_csv, 0), 0u) << csv;
  EXPECT_NE(csv.find("\nschedules,static_scan_timer,static_scan_timer,true,1,"), std::string::npos)
      << csv;
  expect_only(dir, {"output", "seen", "r.json", "r.csv", "early.json", "early.csv"});
}

// A pseudo-terminal for speedup_report's standard output and error, 100 columns wide, and
// everything the terminal received, read as it comes so that the report never waits on it.
class Terminal {
 public:
  Terminal() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
    name_ = ptsname(master_);
    winsize size{};
    size.ws_col = 100;
    size.ws_row = 30;
    ioctl(master_, TIOCSWINSZ, &size);
    // Held open, so that the terminal stays readable after the report has closed it.
    slave_ = open(name_.c_str(), O_RDWR | O_NOCTTY);
  }
  ~Terminal() {
    if (slave_ >= 0) close(slave_);
    if (master_ >= 0) close(master_);
  }
  bool usable() const { return slave_ >= 0; }
  const std::string& name() const { return name_; }
  // What arrived so far, after reading what is there now.
  const std::string& text() {
    char buffer[4096];
    pollfd ready{master_, POLLIN, 0};
    while (poll(&ready, 1, 0) == 1 && (ready.revents & POLLIN) != 0) {
      const ssize_t n = read(master_, buffer, sizeof buffer);
      if (n <= 0) break;
      text_.append(buffer, static_cast<size_t>(n));
    }
    return text_;
  }

 private:
  int master_ = -1, slave_ = -1;
  std::string name_, text_;
};

// Ctrl-C on a terminal, as a user runs the report: the stand-in stepgen_omp hangs in its 2-
// thread row's third timed run, SIGINT kills it and stops the report. The progress line drawn
// last is cleared before the next text, so no message starts on it; the row stays with the 2
// runs it made, marked partial in the table and the JSON.
TEST(SpeedupReportRuns, CtrlCOnATerminalClearsTheProgressLineAndKeepsThePartialRow) {
  Terminal terminal;
  if (!terminal.usable()) GTEST_SKIP() << "no pseudo-terminal to test with";
  const std::string dir = temp_dir();
  const std::string programs = programs_with_stand_in(
      "if [ \"$2\" = --no-print ] && [ \"$OMP_NUM_THREADS\" = 2 ]; then\n"
      "  echo run >> " +
      dir +
      "/calls\n"
      "  if [ \"$(wc -l < " +
      dir + "/calls)\" -eq 4 ]; then touch " + dir +
      "/hung; exec sleep 600; fi\n"
      "fi\n"
      "exec \"$(dirname \"$0\")/stepgen_serial\" \"$@\"\n");
  Children children;
  const pid_t report = children.start(
      {kReport, "--programs", programs, "--only", "generator", "--bound", "generator=1000",
       "--threads", "1,2", "--runs", "5", "--json", dir + "/r.json"},
      terminal.name());
  ASSERT_TRUE(eventually(
      [&] {
        terminal.text();
        return exists(dir + "/hung");
      },
      60s))
      << terminal.text();
  // The progress line of the hung run is on the terminal before the signal comes.
  ASSERT_TRUE(eventually([&] {
    return terminal.text().find("stepgen_omp, 2 threads: run 3 of 5") != std::string::npos;
  })) << terminal.text();
  ASSERT_EQ(kill(report, SIGINT), 0);
  int status = -1;
  ASSERT_TRUE(eventually([&] {
    terminal.text();
    status = children.wait(report, 10ms);
    return status != -1;
  }));
  EXPECT_EQ(status, 130);
  EXPECT_TRUE(eventually([&] {
    return terminal.text().find("speedup_report: wrote ") != std::string::npos;
  })) << terminal.text();
  const std::string text = terminal.text();
  // After the last line drawn, the erase comes before any line ends.
  const size_t drawn = text.rfind("\r\x1b[K[");
  ASSERT_NE(drawn, std::string::npos) << text;
  const std::string after = text.substr(drawn + 4);
  const size_t erased = after.find("\r\x1b[K");
  ASSERT_NE(erased, std::string::npos) << after;
  EXPECT_LT(erased, after.find('\n')) << after;
  EXPECT_NE(after.find("\ngenerator (bound 1e3) INCOMPLETE: stopped before all its rows ran\r\n"),
            std::string::npos)
      << after;
  EXPECT_NE(after.find("partial (2 of 5 runs)"), std::string::npos) << after;
  EXPECT_NE(after.find("\nINCOMPLETE: stopped by signal 2 after 0 complete pairs; the results "
                       "above are what was measured; the\r\n  row marked partial was stopped "
                       "before all its runs and has no speed-up.\r\nAll results shown "
                       "verified.\r\n"),
            std::string::npos)
      << after;

  const json rows = json::parse(read_file(dir + "/r.json"))["pairs"][0]["rows"];
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_FALSE(rows[1]["partial"].get<bool>());
  EXPECT_EQ(rows[2]["runs_seconds"].size(), 2u);
  EXPECT_EQ(rows[2]["runs_planned"], 5);
  EXPECT_TRUE(rows[2]["partial"].get<bool>());
  EXPECT_TRUE(rows[2]["speedup"].is_null());

  // Compared with itself, the stopped report's whole rows are the same and its partial row
  // gets no verdict. Contention, which a busy machine adds to any row, is taken out first.
  json saved = json::parse(read_file(dir + "/r.json"));
  for (json& row : saved["pairs"][0]["rows"]) row["contended"] = false;
  std::ofstream(dir + "/s.json") << saved.dump();
  const auto compared =
      run_process(kReport, {"--compare", dir + "/s.json", dir + "/s.json", "--json", "-"});
  EXPECT_TRUE(compared.exited_with(0)) << compared.err;
  const json verdicts = json::parse(compared.out)["comparison"]["rows"];
  ASSERT_EQ(verdicts.size(), 3u) << compared.out;
  EXPECT_EQ(verdicts[1]["verdict"], "same");
  EXPECT_EQ(verdicts[2]["verdict"], "not comparable");
  const std::string stopped = "partial in " + dir + "/s.json: 2 of 5 runs";
  EXPECT_EQ(verdicts[2]["reason"], stopped + "; " + stopped);
}

TEST(SpeedupReportRuns, UnusableOutputsAreRefusedBeforeAnyRun) {
  const std::string dir = temp_dir();
  ASSERT_EQ(mkfifo((dir + "/fifo.json").c_str(), 0644), 0);
  // Links, which must stay as they are: to the report's standard output (a pipe here), to a
  // FIFO (the plot's script), in a loop.
  const std::vector<std::pair<std::string, std::string>> links = {{"/proc/self/fd/1", "stdout"},
                                                                  {"fifo.json", "p.gp"},
                                                                  {"loop_b", "loop_a"},
                                                                  {"loop_a", "loop_b"}};
  for (const auto& [target, name] : links)
    ASSERT_EQ(symlink(target.c_str(), (dir + "/" + name).c_str()), 0) << name;
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"--json", dir + "/fifo.json"}, "cannot write " + dir + "/fifo.json: it is a FIFO"},
      {{"--csv", dir}, "cannot write " + dir + ": it is a directory"},
      {{"--table", "/dev/null"}, "cannot write /dev/null: it is a device, not a file"},
      {{"--json", dir + "/stdout"}, "cannot write " + dir + "/stdout: it links to a FIFO"},
      {{"--plot", dir + "/p.svg"}, "cannot write " + dir + "/p.gp: it links to a FIFO"},
      {{"--csv", dir + "/loop_a"},
       "cannot write " + dir + "/loop_a: Too many levels of symbolic links"},
  };
  for (const auto& [args, message] : cases) {
    SCOPED_TRACE(message);
    // Every pair at its full bound, were it run; nothing on standard output means not even
    // the header was printed. A note that a pair is skipped (no Open MPI) may come first.
    const auto run = run_process(kReport, args);
    EXPECT_TRUE(run.exited_with(3));
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(run.err.ends_with("speedup_report: " + message + "\n")) << run.err;
    EXPECT_EQ(run.err.find("cannot write"), run.err.rfind("cannot write")) << run.err;
  }
  for (const auto& [target, name] : links) {
    std::error_code error;
    EXPECT_EQ(std::filesystem::read_symlink(dir + "/" + name, error), target) << name;
  }
}

TEST(SpeedupReportRuns, AFullStandardOutputExitsWith3) {
  const auto run = run_process("/bin/sh", {"-c", "exec \"$0\" \"$@\" > /dev/full", kReport,
                                           "--quick", "--only", "counting", "--repeat", "1"});
  EXPECT_TRUE(run.exited_with(3)) << run.err;
  EXPECT_NE(run.err.find("speedup_report: cannot write standard output"), std::string::npos)
      << run.err;
}

}  // namespace
