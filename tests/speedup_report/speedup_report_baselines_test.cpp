// Named baselines in-process: where the default folder is, what a missing baseline's message
// names, and a baseline saved whole into a folder of the test's own.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "compare/baselines.h"
#include "report_test_files.h"
#include "temp_folder.h"

namespace {

using namespace parprimes::report;
using parprimes::testing::read_file;

TEST(SpeedupReportBaselines, TheDefaultFolderIsTheReportFolderBesideTheProgramsFolder) {
  EXPECT_EQ(default_baseline_dir("/src/build/release/bin"), "/src/build/release/report/baselines");
  EXPECT_EQ(default_baseline_dir("/src/build/release/bin/"), "/src/build/release/report/baselines");
  EXPECT_EQ(default_baseline_dir("bin"), "report/baselines");
  EXPECT_EQ(baseline_path("/b", "main"), "/b/main.json");
  EXPECT_EQ(baseline_title("/b", "main"), "baseline main (/b/main.json)");
}

// A missing baseline names itself, the file looked for and what the folder holds: nothing
// (the folder is missing), no baseline, or the names of those there (files whose name would
// not be accepted, and other files, left out).
TEST(SpeedupReportBaselines, AMissingBaselineSaysWhereItWasLookedForAndWhatIsThere) {
  const TempFolder folder("speedup_report_baselines");
  const std::string dir = folder / "baselines";
  const std::string looked = "no baseline named main: looked for " + dir + "/main.json";
  EXPECT_EQ(
      missing_baseline(dir, "main"),
      looked + " (the folder " + dir + " does not exist; save one with --save-baseline main)");
  ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
  EXPECT_EQ(missing_baseline(dir, "main"),
            looked + " (no baseline is saved there; save one with --save-baseline)");
  for (const char* name : {"b.json", "a.json", ".hidden.json", "notes.txt", "two words.json"})
    std::ofstream(dir + "/" + name) << "{}";
  ASSERT_EQ(mkdir((dir + "/folder.json").c_str(), 0755), 0);
  EXPECT_EQ(missing_baseline(dir, "main"), looked + " (saved there: a, b)");
  EXPECT_EQ(missing_baseline(dir, "a"), "");
  EXPECT_EQ(missing_baseline(dir, "folder"),
            "no baseline named folder: looked for " + dir + "/folder.json, which is not a file");
}

// Saving makes the folder with its parents, writes the text whole and leaves no temporary
// file; saving again replaces it. A folder that cannot be made is said before any timing.
TEST(SpeedupReportBaselines, SavingMakesTheFolderAndReplacesTheBaselineWhole) {
  const TempFolder folder("speedup_report_baselines");
  const std::string dir = folder / "report/baselines";
  ASSERT_EQ(prepare_baseline(dir, "main"), "");
  EXPECT_EQ(save_baseline(dir, "main", "{\"first\": 1}\n"), "");
  EXPECT_EQ(save_baseline(dir, "main", "{\"second\": 2}\n"), "");
  EXPECT_EQ(read_file(dir + "/main.json"), "{\"second\": 2}\n");
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    names.push_back(entry.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"main.json"});
  EXPECT_TRUE(names_baseline(dir, "main", dir + "/../baselines/main.json"));
  EXPECT_FALSE(names_baseline(dir, "main", dir + "/other.json"));

  std::ofstream(folder / "file") << "x";
  const std::string blocked = folder / "file/baselines";
  EXPECT_EQ(
      prepare_baseline(blocked, "main")
          .rfind("cannot save the baseline main: cannot make the folder " + blocked + " (", 0),
      0u)
      << prepare_baseline(blocked, "main");
}

}  // namespace
