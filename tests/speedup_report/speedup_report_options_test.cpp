// speedup_report's command line, parsed in-process: a table of good lines with what they
// give, a table of bad lines with the words their message must hold, and the number forms.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "cli/help.h"
#include "cli/option_parser.h"
#include "model/catalogue.h"
#include <parprimes/numbers.h>

namespace {

using namespace parprimes;
using namespace parprimes::report;

// Fixed, not read from the machine, so the expected thread lists below hold wherever the tests
// run: with 2 cores the default list is {1, 2}.
constexpr int kCores = 2;

// Hands back the Options directly, which suits lines that must be accepted. The tests that expect
// a mistake call parse_arguments instead, whose result holds either Options or a UsageError.
Options parse(const std::vector<std::string>& args) {
  return parse_options(args, kCores);
}

// The ids stand in catalogue order, and comparing vectors compares order too: a test that expects
// all_pairs() also pins the order in which the parser lists the pairs.
std::vector<PairId> all_pairs() {
  std::vector<PairId> ids;
  for (const PairInfo& p : pair_catalogue()) ids.push_back(p.id);
  return ids;
}

TEST(SpeedupReportOptions, NoArgumentsRunEveryPairWithItsDefaults) {
  const Options o = parse({});
  EXPECT_FALSE(o.help);
  EXPECT_FALSE(o.quick);
  EXPECT_EQ(o.threads, (std::vector<int>{1, 2}));
  EXPECT_EQ(o.repeat, kDefaultRepeat);
  EXPECT_EQ(o.pairs, all_pairs());
  // Walking the catalogue rather than a fixed list covers a pair added later, and at() throws when
  // a pair has no bound at all, so a missing entry cannot pass unnoticed.
  for (const PairInfo& p : pair_catalogue()) EXPECT_EQ(o.bounds.at(p.id), p.default_bound);
  EXPECT_TRUE(o.json_path.empty() && o.csv_path.empty() && o.plot_path.empty());
  EXPECT_TRUE(o.programs_dir.empty());
}

TEST(SpeedupReportOptions, QuickTakesTheQuickBoundsWhereverItStands) {
  // Both orders are needed. In the second line the explicit bound comes before --quick, so a
  // parser that filled in the quick bounds the moment it met --quick would overwrite trial's 1e6.
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"--quick", "--bound", "trial=1e6"}, {"--bound", "trial=1e6", "--quick"}}) {
    const Options o = parse(args);
    EXPECT_TRUE(o.quick);
    EXPECT_EQ(o.repeat, kQuickRepeat);
    // Only trial was given a bound, so it alone keeps 1'000'000; naming one pair must not stop the
    // others from taking their quick bounds.
    for (const PairInfo& p : pair_catalogue())
      EXPECT_EQ(o.bounds.at(p.id), p.id == PairId::trial ? 1'000'000u : p.quick_bound) << p.name;
  }
}

TEST(SpeedupReportOptions, GoodLinesGiveTheirSettings) {
  struct Case {
    std::vector<std::string> args;
    std::vector<int> threads;
    int repeat;
    std::vector<PairId> pairs;
    // Last, with a default, so that a row which says nothing of the warm-up can leave it out and
    // still have the default checked.
    int warmup = kDefaultWarmup;
  };
  // Thread lists come back sorted and without duplicates: "4,1,2,2" gives {1, 2, 4}. A count above
  // kCores is accepted, as "2^3" giving 8 shows. Pairs come back in catalogue order, not as typed,
  // so "sieve,generator" gives generator first. A second --only replaces the first: counting, then
  // schedules, leaves schedules alone.
  const std::vector<Case> cases = {
      {{"--threads", "4,1,2,2"}, {1, 2, 4}, kDefaultRepeat, all_pairs()},
      // --runs and --repeat are one setting: the last given wins, --quick or not.
      {{"--runs", "7"}, {1, 2}, 7, all_pairs()},
      {{"--quick", "--runs=1"}, {1, 2}, 1, all_pairs()},
      {{"--runs", "3", "--repeat", "4"}, {1, 2}, 4, all_pairs()},
      {{"--repeat", "4", "--runs", "1e3"}, {1, 2}, 1000, all_pairs()},
      {{"--warmup", "0"}, {1, 2}, kDefaultRepeat, all_pairs(), 0},
      {{"--warmup=100", "--quick"}, {1, 2}, kQuickRepeat, all_pairs(), 100},
      {{"--threads=3"}, {3}, kDefaultRepeat, all_pairs()},
      {{"--threads", "2^3"}, {8}, kDefaultRepeat, all_pairs()},
      {{"--repeat", "7"}, {1, 2}, 7, all_pairs()},
      {{"--repeat=1e1", "--quick"}, {1, 2}, 10, all_pairs()},
      {{"--only", "sieve,generator"}, {1, 2}, kDefaultRepeat, {PairId::generator, PairId::sieve}},
      {{"--only=counting", "--only", "schedules"}, {1, 2}, kDefaultRepeat, {PairId::schedules}},
  };
  for (const Case& c : cases) {
    // The rows share the same assertions, so the arguments are attached to a failure to tell which
    // row it came from.
    SCOPED_TRACE(testing::PrintToString(c.args));
    const Options o = parse(c.args);
    EXPECT_EQ(o.threads, c.threads);
    EXPECT_EQ(o.repeat, c.repeat);
    EXPECT_EQ(o.warmup, c.warmup);
    EXPECT_EQ(o.pairs, c.pairs);
  }
}

TEST(SpeedupReportOptions, BoundsFilesAndHelp) {
  // Unlike --only, a repeated --bound adds to the earlier one: trial and counting from the first
  // and sieve from the second are all expected below. The -h at the end must not discard the
  // settings read before it.
  const Options o = parse({"--bound", "trial=1e6,counting=2.5e5", "--bound=sieve=10^7", "--table",
                           "t.txt", "--json", "a.json", "--csv=b.csv", "--plot", "out/c.svg",
                           "--html", "r.html", "--programs", "/opt/bin", "-h"});
  EXPECT_EQ(o.bounds.at(PairId::trial), 1'000'000u);
  EXPECT_EQ(o.bounds.at(PairId::counting), 250'000u);
  EXPECT_EQ(o.bounds.at(PairId::sieve), 10'000'000u);
  // A pair that no --bound names keeps its own default, here while --quick is not given.
  EXPECT_EQ(o.bounds.at(PairId::generator), pair_info(PairId::generator).default_bound);
  EXPECT_EQ(o.table_path, "t.txt");
  EXPECT_EQ(o.json_path, "a.json");
  EXPECT_EQ(o.csv_path, "b.csv");
  EXPECT_EQ(o.plot_path, "out/c.svg");
  EXPECT_EQ(o.html_path, "r.html");
  EXPECT_EQ(o.programs_dir, "/opt/bin");
  EXPECT_TRUE(o.help);
  EXPECT_EQ(o.timeout_seconds, kDefaultTimeout);
  EXPECT_EQ(parse({"--timeout", "2"}).timeout_seconds, 2);
  EXPECT_EQ(parse({"--timeout=1e3"}).timeout_seconds, 1000);
  // 0 means that no width was given. It cannot be mistaken for a user's choice, since --width
  // refuses numbers below 40.
  EXPECT_EQ(parse({}).width, 0u);
  EXPECT_EQ(parse({"--width", "40"}).width, 40u);
  EXPECT_TRUE(parse({"--version"}).version);
  // A lone "-" is kept as the path and stands for standard output; machine_readable_stdout then
  // reports that a machine format goes there. A file really called "-" has to be written "./-",
  // which is why that form gives false below.
  const Options dash = parse({"--json", "-", "--csv", "r.csv"});
  EXPECT_EQ(dash.json_path, "-");
  EXPECT_TRUE(machine_readable_stdout(dash));
  EXPECT_TRUE(machine_readable_stdout(parse({"--csv=-"})));
  EXPECT_FALSE(machine_readable_stdout(parse({"--json", "./-"})));
  EXPECT_TRUE(machine_readable_stdout(parse({"--export-markdown", "-"})));
  EXPECT_EQ(parse({"--export-markdown", "t.md"}).markdown_path, "t.md");
  EXPECT_EQ(parse({"--plot", "p.png"}).plot_path, "p.png");
}

// Bad lines and the words their message must contain. The program tests check that the same
// lines make the binary exit with 2.
struct BadLine {
  std::vector<std::string> args;
  // A fragment looked for anywhere in the message, not the whole text. It must not be empty, since
  // an empty string is found in every message.
  std::string message;
};

// Several rows sit just outside a range to pin its edge: 39 and 1001 for a width of 40 to 1000,
// 101 for a warm-up of 0 to 100. In the rows on escaping, the argument holds the real control
// character while the expected text holds a backslash and a letter: a tab goes in, "\\t" is looked
// for.
std::vector<BadLine> bad_lines() {
  return {
      {{"--frobnicate"}, "unknown option '--frobnicate'"},
      {{"--frobnicate=3"}, "unknown option '--frobnicate'"},
      {{"extra"}, "unexpected argument 'extra'"},
      {{"-x"}, "unexpected argument '-x'"},
      {{"--"}, "unexpected argument '--'"},
      {{"--quick=yes"}, "'--quick' takes no value"},
      {{"--threads"}, "'--threads' needs a value"},
      {{"--threads", "0"}, "--threads expects"},
      {{"--threads", "1,,2"}, "not '1,,2'"},
      {{"--threads", "two"}, "--threads expects"},
      {{"--threads", "2000"}, "from 1 to 1024"},
      {{"--repeat", "0"}, "--repeat expects a whole number from 1 to 1000, not '0'"},
      {{"--width", "39"}, "--width expects a whole number of columns from 40 to 1000, not '39'"},
      {{"--width", "1001"}, "not '1001'"},
      {{"--repeat", "1.5"}, "not '1.5'"},
      {{"--repeat", "-3"}, "not '-3'"},
      {{"--only", "sieve,bogus"}, "unknown pair 'bogus' after --only (pairs: generator, trial"},
      {{"--only", ""}, "unknown pair ''"},
      {{"--bound", "trial"}, "--bound expects PAIR=NUMBER"},
      {{"--bound", "nothing=5"}, "unknown pair 'nothing' after --bound"},
      {{"--bound", "counting=3e9"}, "the bound of counting must be a whole number from 2 to"},
      {{"--bound", "trial=1"}, "not '1'"},
      {{"--bound", "trial=1e"}, "not '1e'"},
      {{"--bound", "sieve=1e12"}, "the bound of sieve"},
      {{"--plot", "x.pdf"}, "--plot draws SVG or PNG: the file name must end in .svg or .png"},
      {{"--plot", ".png"}, "not '.png'"},
      {{"--warmup", "101"}, "--warmup expects a whole number from 0 to 100, not '101'"},
      {{"--warmup", "-1"}, "--warmup expects"},
      {{"--warmup", ""}, "--warmup expects"},
      {{"--runs", "0"}, "--runs expects a whole number from 1 to 1000, not '0'"},
      {{"--runs", "2.5"}, "not '2.5'"},
      {{"--runs=1001"}, "--runs expects"},
      {{"--json", "-", "--export-markdown", "-"}, "--json - and --export-markdown - cannot both"},
      {{"--export-markdown", "-", "--csv", "-"}, "--csv - and --export-markdown - cannot both"},
      {{"--export-markdown", ""}, "--export-markdown needs a file name"},
      {{"--json", ""}, "--json needs a file name"},
      {{"--csv"}, "'--csv' needs a value"},
      {{"--timeout", "0"}, "--timeout expects whole seconds from 1 to 86400, not '0'"},
      {{"--timeout", "1.5"}, "not '1.5'"},
      {{"--timeout", "1e6"}, "--timeout expects"},
      {{"--version=2"}, "'--version' takes no value"},
      {{"--json", "-", "--csv", "-"}, "cannot both take standard output"},
      {{"--table", "-"}, "--table takes a file name"},
      // Empty and blank values of the numeric options.
      {{"--bound", "counting="}, "the bound of counting must be a whole number from 2 to"},
      {{"--bound=counting= "}, "not ' '"},
      {{"--threads", ""}, "--threads expects a comma-separated list"},
      {{"--threads", " "}, "not ' '"},
      {{"--threads=1,"}, "not '1,'"},
      {{"--ranks", ""}, "--ranks expects a comma-separated list of rank counts"},
      {{"--repeat", ""}, "--repeat expects a whole number from 1 to 1000, not ''"},
      {{"--repeat="}, "--repeat expects"},
      {{"--timeout", ""}, "--timeout expects whole seconds from 1 to 86400, not ''"},
      {{"--timeout", "\t"}, "not '\\t'"},
      // A refused expression's reason follows it.
      {{"--bound", "trial=2^(1/0)"}, "not '2^(1/0)' (division by zero)"},
      // Control characters in an echoed value are shown escaped, backslashes doubled.
      {{"--threads", "1\n2\r\x1b[31m\x7f"}, "not '1\\n2\\r\\x1b[31m\\x7f'"},
      {{"--only", "a\\b"}, "unknown pair 'a\\\\b'"},
      {{"--frobnicate\n"}, "unknown option '--frobnicate\\n'"},
      // --help reads the whole line: what is wrong in it is still a usage error.
      {{"--help", "extra"}, "unexpected argument 'extra'"},
      {{"--version", "--threads", "0"}, "--threads expects"},
      // --compare OLD NEW times nothing: options that only shape timing have no use there.
      {{"--compare"}, "'--compare' needs a value"},
      {{"--compare", ""}, "--compare needs a file name"},
      {{"--compare", "a.json", "b.json", "--quick"}, "'--quick' has no use with --compare OLD NEW"},
      {{"--threads", "2", "--compare", "a.json", "b.json"}, "'--threads' has no use"},
      {{"--compare", "a.json", "b.json", "--csv", "c.csv"}, "'--csv' has no use"},
      {{"--compare", "a.json", "b.json", "c.json"}, "unexpected argument 'c.json'"},
      {{"--compare", "a.json", "b.json", "--save-baseline", "x"}, "'--save-baseline' has no use"},
      {{"--compare", "a.json", "b.json", "--baseline", "x"}, "'--baseline' has no use"},
      // Baselines: one report to compare with, and a folder only where a baseline is named.
      {{"--baseline", "x", "--compare", "a.json"}, "--baseline and --compare both name"},
      {{"--baseline-dir", "d"}, "--baseline-dir has no use without --save-baseline or --baseline"},
      {{"--baseline-dir", "", "--baseline", "x"}, "--baseline-dir needs a file name"},
      {{"--baseline"}, "'--baseline' needs a value"},
  };
}

TEST(SpeedupReportOptions, BadLinesGiveAMessageNamingTheMistake) {
  for (const BadLine& line : bad_lines()) {
    SCOPED_TRACE(testing::PrintToString(line.args));
    // get_if gives null when the line was accepted, so the ASSERT must come before mistake is
    // dereferenced. A failed ASSERT also leaves the whole test, so the rows after an accepted line
    // are not tried in that run.
    const auto parsed = parse_arguments(line.args, kCores);
    const auto* mistake = std::get_if<UsageError>(&parsed);
    ASSERT_NE(mistake, nullptr) << "accepted";
    EXPECT_NE(std::string(mistake->what()).find(line.message), std::string::npos)
        << mistake->what();
  }
}

// --compare takes one saved report, or two when a file name follows it directly.
TEST(SpeedupReportOptions, CompareTakesOneOrTwoReports) {
  struct Case {
    std::vector<std::string> args;
    std::string old_report;
    // Empty when only one report was named, which is how the last check in the loop tells the two
    // uses apart.
    std::string new_report;
  };
  // A word starting with '-' after the first report is read as an option, not as the second
  // report: "a.json --quick" leaves new_report empty. A second report whose name starts with a
  // dash therefore needs a path in front, as in "./-b.json". --quick is accepted with one report,
  // though bad_lines has it refused with two.
  const std::vector<Case> cases = {
      {{}, "", ""},
      {{"--compare", "a.json"}, "a.json", ""},
      {{"--compare", "a.json", "--quick"}, "a.json", ""},
      {{"--compare", "a.json", "b.json"}, "a.json", "b.json"},
      {{"--compare=a.json", "b.json", "--json", "-", "--width", "60"}, "a.json", "b.json"},
      {{"--json", "c.json", "--compare", "a.json", "./-b.json"}, "a.json", "./-b.json"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const Options o = parse(c.args);
    EXPECT_EQ(o.compare_old, c.old_report);
    EXPECT_EQ(o.compare_new, c.new_report);
    // True only with two reports; with one, the options that shape timing still have a use.
    EXPECT_EQ(compares_saved_reports(o), !c.new_report.empty());
  }
}

// A baseline's name becomes a file name in the baselines folder: only letters, digits, '-',
// '_' and '.' make one, never a path, and the message says what is wrong with a refused one.
TEST(SpeedupReportOptions, BaselineNamesAreOfASafeSetOnly) {
  struct Case {
    std::string name;
    std::string problem;  // empty: accepted
  };
  // Where a name breaks several rules, the row fixes which one is reported: "../up" is refused for
  // its '/', and ".." for holding '..' rather than for its leading dot. Lengths of 100 and 101
  // stand on either side of the limit. Characters are judged byte by byte, so the two-byte letter
  // in the last row is reported by its first byte, \xc3.
  const std::vector<Case> cases = {
      {"main", ""},
      {"v1.2-rc_3", ""},
      {"A", ""},
      {"trailing.", ""},
      {std::string(100, 'x'), ""},
      {"", "'' is empty"},
      {"a/b", "'a/b' holds '/'"},
      {"/etc/passwd", "holds '/'"},
      {"../up", "'../up' holds '/'"},
      {"..", "'..' holds '..'"},
      {"a..b", "'a..b' holds '..'"},
      {".hidden", "'.hidden' starts with '.'"},
      {std::string(101, 'x'), "is longer than 100 characters"},
      {"two words", "holds ' '"},
      {"star*", "holds '*'"},
      {"~home", "holds '~'"},
      {"back\\slash", "holds '\\\\'"},
      {"line\nbreak", "'line\\nbreak' holds '\\n'"},
      {"na\xc3\xafve", "holds '\\xc3'"},
  };
  for (const Case& c : cases) {
    // Both options must apply the same rules, and the message must begin with the one that was
    // typed.
    for (const std::string option : {"--save-baseline", "--baseline"}) {
      SCOPED_TRACE(option + " " + c.name);
      const auto parsed = parse_arguments(std::vector<std::string>{option, c.name}, kCores);
      if (c.problem.empty()) {
        // The text after << is evaluated only when the assertion fails. That matters here, because
        // std::get<UsageError> would throw on an accepted line.
        ASSERT_TRUE(std::holds_alternative<Options>(parsed)) << std::get<UsageError>(parsed).what();
        const Options& o = std::get<Options>(parsed);
        EXPECT_EQ(option == "--baseline" ? o.baseline : o.save_baseline, c.name);
        continue;
      }
      ASSERT_TRUE(std::holds_alternative<UsageError>(parsed)) << "accepted";
      const std::string message = std::get<UsageError>(parsed).what();
      // rfind with position 0 can match only at the very start, so a result of 0 means that the
      // message begins with this text. The particular problem is then looked for separately.
      EXPECT_EQ(message.rfind(option + " expects a name of letters, digits, '-', '_' and '.', "
                                       "not starting with '.' and without '..': ",
                              0),
                0u)
          << message;
      EXPECT_NE(message.find(c.problem), std::string::npos) << message;
    }
  }
  // Saving under one name while comparing with another is a valid line, and the two names must not
  // end up in each other's field.
  const Options both =
      parse({"--save-baseline", "new", "--baseline", "old", "--baseline-dir", "d"});
  EXPECT_EQ(both.save_baseline, "new");
  EXPECT_EQ(both.baseline, "old");
  EXPECT_EQ(both.baseline_dir, "d");
  EXPECT_TRUE(both.compare_old.empty());  // the baseline's file is found by main
}

// The core count closes the list when it is no power of two, as 6 does after 4, and is not
// repeated when it is one, as with 8. A count of 0 still gives one thread, so the list is not
// empty.
TEST(SpeedupReportOptions, DefaultThreadsArePowersOfTwoAndTheCoreCount) {
  EXPECT_EQ(default_threads(0), (std::vector<int>{1}));
  EXPECT_EQ(default_threads(1), (std::vector<int>{1}));
  EXPECT_EQ(default_threads(2), (std::vector<int>{1, 2}));
  EXPECT_EQ(default_threads(6), (std::vector<int>{1, 2, 4, 6}));
  EXPECT_EQ(default_threads(8), (std::vector<int>{1, 2, 4, 8}));
}

// The help at any core count: lines of 80 columns at most (the default thread list grows with
// the cores), every default filled in.
TEST(SpeedupReportHelp, EveryLineFitsIn80ColumnsAtAnyCoreCount) {
  // 1024 is the hard case for the line length: its default list has eleven entries, from 1 to
  // 1024.
  for (const int cores : {1, 2, 6, 16, 1024}) {
    SCOPED_TRACE(cores);
    const std::string help = help_text(cores);
    std::istringstream lines(help);
    // size() counts bytes, so a character of several bytes would count for more than the column it
    // takes.
    for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 80u) << line;
    // A brace left in the text is taken as a default that was not filled in, so the help cannot
    // use a literal '{' for anything else.
    EXPECT_EQ(help.find('{'), std::string::npos) << help;
  }
  EXPECT_NE(help_text(6).find("(default: 1,2,4,6:"), std::string::npos);
}

// Every option the help lists is one the parser reads: alone, a switch parses and an option
// with a value asks for it.
TEST(SpeedupReportHelp, EveryOptionListedIsRead) {
  std::istringstream lines(help_text(kCores));
  int listed = 0;
  for (std::string line; std::getline(lines, line);) {
    // Only lines with two spaces and then a long option are taken as entries; continuation lines
    // and other text are passed over.
    if (line.rfind("  --", 0) != 0) continue;
    const std::string name = line.substr(2, line.find(' ', 2) - 2);
    // The layout tells the two kinds apart: one space and then a word means a value, two spaces
    // mean that the description follows. In a line starting "  --threads LIST", the name has 9
    // characters and index 12 is the 'L'. The size check comes first so that a line ending after
    // the name is not read past its end.
    const bool takes_value = line.size() > name.size() + 3 && line[name.size() + 3] != ' ';
    SCOPED_TRACE(line);
    ++listed;
    const auto parsed = parse_arguments(std::vector<std::string>{name}, kCores);
    if (takes_value) {
      const auto* mistake = std::get_if<UsageError>(&parsed);
      ASSERT_NE(mistake, nullptr);
      EXPECT_EQ(std::string(mistake->what()), "option '" + name + "' needs a value");
    } else {
      EXPECT_TRUE(std::holds_alternative<Options>(parsed));
    }
  }
  // Guards the filter above: if the help's layout changed and no line matched, the loop would
  // check nothing and pass. Adding or removing a listed option means changing this number.
  EXPECT_EQ(listed, 23);
}

TEST(SpeedupReportNumbers, ParseCountReadsEveryWrittenForm) {
  // The optional keeps a parsed 0 apart from a refusal. The largest 64-bit value is accepted and
  // the next one refused, as is 2^64, so overflow must be detected rather than wrapped. A huge
  // exponent is no reason to refuse by itself: 1^99999999999999 is 1, while 1e99999999999 does not
  // fit. A fraction is fine when the exponent makes it whole: 1.50e1 is 15.
  const std::vector<std::pair<std::string, std::optional<uint64_t>>> cases = {
      {"0", 0},
      {"10000000", 10'000'000},
      {"1e7", 10'000'000},
      {"1E7", 10'000'000},
      {"2.5e6", 2'500'000},
      {"1.50e1", 15},
      {".5e1", 5},
      {"10^7", 10'000'000},
      {"2^10", 1024},
      {"7^0", 1},
      {"1^99999999999999", 1},
      {"18446744073709551615", UINT64_MAX},
      {"18446744073709551616", std::nullopt},
      {"1e20", std::nullopt},
      {"2^64", std::nullopt},
      {"1e99999999999", std::nullopt},
      {"1.25e1", std::nullopt},  // 12.5 is not whole
      {"", std::nullopt},
      {"e5", std::nullopt},
      {"1e", std::nullopt},
      {"1.e3", std::nullopt},
      {"^3", std::nullopt},
      {"+5", 5},  // a unary plus
      {" 5", std::nullopt},
      {"-5", std::nullopt},  // below 0
      {"5x", std::nullopt},
      {"1e-3", std::nullopt},
  };
  for (const auto& [text, value] : cases) EXPECT_EQ(parse_count(text), value) << "'" << text << "'";
}

// A shortened count must lose no digits, so 2'147'483'646 is written in full. So is 1'500'000,
// although 15e5 would be exact: the short forms expected here have a single digit before the e.
TEST(SpeedupReportNumbers, ShortCountUsesPowersOfTenOnlyWhenExact) {
  EXPECT_EQ(short_count(999), "999");
  EXPECT_EQ(short_count(1000), "1e3");
  EXPECT_EQ(short_count(5'000'000), "5e6");
  EXPECT_EQ(short_count(1'500'000), "1500000");
  EXPECT_EQ(short_count(2'147'483'646), "2147483646");
}

}  // namespace
