// Every program we ship as a user meets it first: --help starts with its usage line and fits
// 80 columns (segsieve, segsieve_mpi, speedup_report, and the scripts that answer --help), and
// --version is the one line parprimes::version_line makes, the same form for every program.
// A program not built here (segsieve_mpi without Open MPI), or bash missing for the scripts,
// reports itself skipped.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include <parprimes/process.h>
#include <parprimes/version_line.h>

namespace {

struct Program {
  std::string name;
  std::string path;                 // "" when not built here
  std::vector<std::string> prefix;  // arguments before --help (a script's path)
};

std::vector<Program> built_programs() {
  return {{"segsieve", SEGSIEVE, {}},
          {"segsieve_mpi", SEGSIEVE_MPI, {}},
          {"speedup_report", SPEEDUP_REPORT, {}}};
}

std::vector<Program> scripts() {
  const std::string dir = SCRIPTS_DIR;
  std::vector<Program> out;
  for (const char* script :
       {"segsieve_bench.sh", "segsieve_mpi_bench.sh", "stepgen_bench.sh", "cluster-in-a-box"})
    out.push_back({script, BASH, {dir + "/" + script}});
  return out;
}

// Open MPI runs a singleton rank as root only when told so.
const std::vector<std::string> kEnv = {
    "OMPI_ALLOW_RUN_AS_ROOT=1", "OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1", "ASAN_OPTIONS=detect_leaks=0"};

parprimes::ProcessResult run(const Program& program, const std::string& option) {
  std::vector<std::string> args = program.prefix;
  args.push_back(option);
  return parprimes::run_process(program.path, args, kEnv);
}

// Each line of `text` longer than 80 columns (bytes: the help is ASCII), with its number.
std::vector<std::string> long_lines(const std::string& text) {
  std::vector<std::string> found;
  size_t number = 1;
  for (size_t at = 0; at < text.size(); ++number) {
    const size_t end = std::min(text.find('\n', at), text.size());
    if (end - at > 80)
      found.push_back(std::to_string(number) + " (" + std::to_string(end - at) +
                      "): " + text.substr(at, end - at));
    at = end + 1;
  }
  return found;
}

void expect_help_shape(const Program& program) {
  SCOPED_TRACE(program.name);
  const parprimes::ProcessResult help = run(program, "--help");
  EXPECT_TRUE(help.exited_with(0)) << help.exit_status << " " << help.err;
  EXPECT_EQ(help.err, "");
  const std::string usage = "sage: " + program.name + " ";
  EXPECT_TRUE((help.out.starts_with("U") || help.out.starts_with("u")) &&
              help.out.compare(1, usage.size(), usage) == 0)
      << help.out.substr(0, help.out.find('\n'));
  EXPECT_EQ(long_lines(help.out), std::vector<std::string>{}) << help.out;
  EXPECT_GT(std::count(help.out.begin(), help.out.end(), '\n'), 5) << help.out;
}

}  // namespace

TEST(ShippedPrograms, HelpStartsWithUsageAndFitsEightyColumns) {
  for (const Program& program : built_programs()) {
    if (program.path.empty()) continue;  // the skip is the next test's to report
    expect_help_shape(program);
  }
  if (std::string(SEGSIEVE_MPI).empty())
    GTEST_SKIP() << "segsieve_mpi is not built (no Open MPI): the others were checked";
}

TEST(ShippedPrograms, ScriptsHelpStartsWithUsageAndFitsEightyColumns) {
  if (std::string(BASH).empty()) GTEST_SKIP() << "bash not found";
  for (const Program& script : scripts()) expect_help_shape(script);
}

// One form for every program: "NAME 1.2.3 (commit 0123456789ab)" (with "-dirty" for a tree
// with changes), or "NAME 1.2.3" where the build knew no commit; the line feed after it.
TEST(ShippedPrograms, VersionLinesShareOneForm) {
  for (const Program& program : built_programs()) {
    if (program.path.empty()) continue;
    SCOPED_TRACE(program.name);
    const parprimes::ProcessResult version = run(program, "--version");
    EXPECT_TRUE(version.exited_with(0)) << version.err;
    EXPECT_EQ(version.out, parprimes::version_line(program.name) + "\n");
    const std::string line = version.out.substr(0, version.out.find('\n'));
    ASSERT_TRUE(line.starts_with(program.name + " ")) << line;
    const std::string rest = line.substr(program.name.size() + 1);
    const size_t blank = rest.find(' ');
    const std::string number = rest.substr(0, blank);
    EXPECT_EQ(std::count(number.begin(), number.end(), '.'), 2) << line;
    EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(number.front())) != 0) << line;
    if (blank != std::string::npos) {
      std::string commit = rest.substr(blank);
      ASSERT_TRUE(commit.starts_with(" (commit ") && commit.ends_with(")")) << line;
      commit = commit.substr(9, commit.size() - 10);
      if (commit.ends_with("-dirty")) commit.resize(commit.size() - 6);
      EXPECT_EQ(commit.size(), 12u) << line;
      EXPECT_EQ(commit.find_first_not_of("0123456789abcdef"), std::string::npos) << line;
    }
  }
  if (std::string(SEGSIEVE_MPI).empty())
    GTEST_SKIP() << "segsieve_mpi is not built (no Open MPI): the others were checked";
}
