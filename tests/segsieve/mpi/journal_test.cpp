// segsieve_mpi's --journal file on its own (no MPI): a new journal and its lines read back, of
// a count and of k-tuplets; a journal of another job refused with status 2, saying which job
// it is for, and a damaged one with status 1 and the line number, both left as they were; a torn
// last line dropped with a warning and cut away; a symbolic link or a folder refused; a file that
// is not a journal left as it was; jobs opening one new journal together finding one header, and a
// journal in use refused; a job of more chunks than a journal takes refused. The program's use of
// it runs in segsieve_mpi_test.
#include "journal.h"
#include "chunk_plan.h"
#include "temp_folder.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <latch>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace {

using parprimes::segsieve_mpi::ChunkResult;
using parprimes::segsieve_mpi::Journal;
using parprimes::segsieve_mpi::JournalError;
using parprimes::segsieve_mpi::JournalJob;
using parprimes::segsieve_mpi::kJournalMostChunks;
using parprimes::segsieve_mpi::NumberChunks;

// [0, 10^6] in chunks of 10^5: 11 chunks, indices 0 to 10.
const JournalJob kJob = {0, 1'000'000, 0, 100'000, true};
const std::string kHeader = "segsieve_mpi-journal 1 0 1000000 100000 1\n";

std::vector<std::string> warnings;
void collect(const std::string& message) {
  warnings.push_back(message);
}

class JournalTest : public ::testing::Test {
 protected:
  JournalTest() { warnings.clear(); }

  std::string path(const std::string& name) const { return folder_ / name; }
  std::vector<std::string> names() const { return folder_.names(); }

  static std::string read(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  static void write(const std::string& file, const std::string& text) {
    std::ofstream(file, std::ios::binary) << text;
  }

  // The error that opening `file` for `job` throws, or a failed test.
  static JournalError refusal(const std::string& file, const JournalJob& job = kJob) {
    try {
      Journal journal(file, job, collect);
    } catch (const JournalError& e) {
      return e;
    }
    ADD_FAILURE() << file << " was accepted";
    return JournalError("", 0);
  }

 private:
  TempFolder folder_{"segsieve_journal"};
};

// A line with its right check, as the program writes it.
std::string line(const std::string& body) {
  char hex[9];
  std::snprintf(hex, sizeof hex, "%08x",
                static_cast<unsigned>(parprimes::segsieve_mpi::fnv1a32(body)));
  return body + " " + hex + "\n";
}

TEST(JournalCheck, IsFnv1a32) {
  EXPECT_EQ(parprimes::segsieve_mpi::fnv1a32(""), 0x811c9dc5u);
  EXPECT_EQ(parprimes::segsieve_mpi::fnv1a32("a"), 0xe40c292cu);
  EXPECT_EQ(parprimes::segsieve_mpi::fnv1a32("foobar"), 0xbf9cf968u);
}

// A new journal: created with mode 0644 less the umask and its header; the lines recorded are
// read back by the next job; a --chunk of 0 takes the journal's length.
TEST_F(JournalTest, RecordsAreReadBackByTheNextJob) {
  const std::string file = path("journal");
  {
    Journal journal(file, kJob, collect);
    EXPECT_EQ(journal.chunk_length(), 100'000u);
    EXPECT_TRUE(journal.done().empty());
    journal.record(3, {7, 8});
    journal.record(0, {78498, 37550402023});
    journal.close();
  }
  EXPECT_EQ(read(file), kHeader + line("3 7 8") + line("0 78498 37550402023"));
  struct stat info {};
  ASSERT_EQ(stat(file.c_str(), &info), 0);
  const mode_t mask = umask(022);
  umask(mask);
  EXPECT_EQ(info.st_mode & 0777, 0644 & ~mask);

  JournalJob other_default = kJob;
  other_default.default_chunk = 30;  // another rank count's default: the journal's is kept
  Journal again(file, other_default, collect);
  EXPECT_EQ(again.chunk_length(), 100'000u);
  ASSERT_EQ(again.done().size(), 2u);
  EXPECT_EQ(again.done().at(3), (ChunkResult{7, 8}));
  EXPECT_EQ(again.done().at(0), (ChunkResult{78498, 37550402023}));
  EXPECT_TRUE(warnings.empty());
}

// Another job's journal: status 2, a message that says which job the journal is for and which
// this one is, as their command lines give them, and not a byte changed (a torn line is not
// cut away). A job with -c takes only a journal of the same kinds.
TEST_F(JournalTest, AnotherJobIsRefusedSayingWhichAndLeftAsItWas) {
  const std::string file = path("journal");
  const std::string counted = kHeader + line("3 7 8") + "4 1";
  const std::string tuplets = "segsieve_mpi-journal 2 0 1000000 100000 23\n" + line("3 7 8");
  constexpr unsigned kTwins = 1u << 1;
  constexpr unsigned kTwinsTriplets = kTwins | 1u << 2;
  struct Case {
    std::string text;
    JournalJob job;
    std::string message;  // after "the journal 'FILE' is for another job: "
  };
  const std::string sum_chunks = "[0, 1000000] --sum in chunks of 100000, not ";
  const std::vector<Case> cases = {
      {counted, {0, 2'000'000, 0, 100'000, true}, sum_chunks + "[0, 2000000] --sum"},
      {counted, {1, 1'000'000, 0, 100'000, true}, sum_chunks + "[1, 1000000] --sum"},
      {counted, {0, 1'000'000, 0, 100'000, false}, sum_chunks + "[0, 1000000]"},
      {counted,
       {0, 1'000'000, 200'000, 100'000, true},
       sum_chunks + "[0, 1000000] --sum in chunks of 200000"},
      {counted, {0, 1'000'000, 0, 100'000, false, kTwins}, sum_chunks + "[0, 1000000] -c2"},
      {tuplets,
       {0, 1'000'000, 0, 100'000, false, kTwins},
       "[0, 1000000] -c2 -c3 in chunks of 100000, not [0, 1000000] -c2"},
      {tuplets,
       {0, 1'000'000, 0, 100'000, true},
       "[0, 1000000] -c2 -c3 in chunks of 100000, not [0, 1000000] --sum"},
      {tuplets,
       {0, 1'000'000, 0, 100'000, false, kTwinsTriplets | 1u},
       "[0, 1000000] -c2 -c3 in chunks of 100000, not [0, 1000000] -c1 -c2 -c3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    write(file, c.text);
    const JournalError e = refusal(file, c.job);
    EXPECT_EQ(e.status, 2);
    EXPECT_EQ(std::string(e.what()), "the journal '" + file + "' is for another job: " + c.message);
    EXPECT_EQ(read(file), c.text);
  }
}

// A journal of k-tuplets (-c2 -c3 -c6): a header naming the kinds, a count per kind on each
// line, read back by the next job of the same kinds; its damaged lines are refused as others.
TEST_F(JournalTest, TupletCountsAreReadBackByTheNextJob) {
  const JournalJob job = {0, 1'000'000, 0, 100'000, false, 1u << 1 | 1u << 2 | 1u << 5};
  const std::string file = path("journal");
  ChunkResult result;
  result.of_kind(2) = 8169;
  result.of_kind(3) = 1397;
  result.of_kind(6) = 2;
  {
    Journal journal(file, job, collect);
    journal.record(0, result);
    journal.close();
  }
  const std::string header = "segsieve_mpi-journal 2 0 1000000 100000 236\n";
  EXPECT_EQ(read(file), header + line("0 8169 1397 2"));
  {
    Journal again(file, job, collect);
    ASSERT_EQ(again.done().size(), 1u);
    EXPECT_EQ(again.done().at(0), result);
  }
  struct Case {
    std::string text;
    std::string message;
  };
  const std::vector<Case> cases = {
      {header + line("1 5 6"), "line 2: not 5 fields (INDEX, a count per kind, CHECK)"},
      {header + line("1 5 6 7 8"), "line 2: not 5 fields (INDEX, a count per kind, CHECK)"},
      {header + line("1 5 x 7"), "line 2: a field is not a number"},
      {header + line("10 5 6 7") + line("10 5 6 8"),
       "line 3: chunk 10 appears again with other values"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    write(file, c.text);
    const JournalError e = refusal(file, job);
    EXPECT_EQ(e.status, 1);
    EXPECT_NE(std::string(e.what()).find("the journal '" + file + "' is damaged at " + c.message),
              std::string::npos)
        << e.what();
  }
}

// Any damaged line but a torn last one: status 1, its line number, the file as it was.
TEST_F(JournalTest, DamagedLineIsRefusedWithItsNumber) {
  std::string flipped = line("3 7 8");
  flipped[2] = '9';  // "3 9 8" under the check of "3 7 8"
  struct Case {
    std::string text;
    std::string message;
  };
  const std::vector<Case> cases = {
      {kHeader + line("0 1 2") + flipped, "line 3: its check does not match"},
      {kHeader + line("0 1 2") + line("7 100"), "line 3: not four fields"},
      {kHeader + line("7  100 5"), "line 2: not four fields"},
      {kHeader + "\n" + line("0 1 2"), "line 2: not four fields"},
      {kHeader + line("7 1x0 5"), "line 2: a field is not a number"},
      {kHeader + line("07 100 5"), "line 2: a field is not a number"},
      {kHeader + line("7 100 18446744073709551616"), "line 2: a field is not a number"},
      {kHeader + line("11 0 0"), "line 2: chunk 11 is past the last one (11 chunks)"},
      {kHeader + line("5 1 2") + line("6 1 2") + line("5 1 3"),
       "line 4: chunk 5 appears again with other values"},
      {"segsieve_mpi-journal 3 0 1000000 100000 1\n",
       "line 1: journal format 3, this program reads formats 1 and 2"},
      {"segsieve_mpi-journal 1 0 1000000 0 1\n", "line 1: a header field is not valid"},
      // Kinds: digits 1 to 6, ascending, some k of 2 or more.
      {"segsieve_mpi-journal 2 0 1000000 100000 1\n", "line 1: a header field is not valid"},
      {"segsieve_mpi-journal 2 0 1000000 100000 32\n", "line 1: a header field is not valid"},
      {"segsieve_mpi-journal 2 0 1000000 100000 27\n", "line 1: a header field is not valid"},
      {"segsieve_mpi-journal 2 0 1000000 100000 22\n", "line 1: a header field is not valid"},
      {"some other file\n", "line 1: not a segsieve_mpi journal header"},
      // A first line without its newline is a torn header only if a header could start so.
      {"my notes", "line 1: not a segsieve_mpi journal header"},
      {std::string(4, '\0'), "line 1: not a segsieve_mpi journal header"},
      {"segsieve_mpi-journal 1 0 1e6", "line 1: not a segsieve_mpi journal header"},
      {"segsieve_mpi-journal 1 0 1000000 100000 1 0", "line 1: not a segsieve_mpi journal header"},
      {"segsieve_mpi-journal 1 0  1000000", "line 1: not a segsieve_mpi journal header"},
      {"segsieve_mpi-journal 1 " + std::string(100, '7'),
       "line 1: not a segsieve_mpi journal header"},
  };
  const std::string file = path("journal");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    write(file, c.text);
    const JournalError e = refusal(file);
    EXPECT_EQ(e.status, 1);
    EXPECT_NE(std::string(e.what()).find("the journal '" + file + "' is damaged at " + c.message),
              std::string::npos)
        << e.what();
    EXPECT_EQ(read(file), c.text);
  }
}

// A line seen twice with the same values is no damage (a chunk whose line reached the disk
// twice); the chunk counts once.
TEST_F(JournalTest, TheSameLineTwiceCountsOnce) {
  const std::string file = path("journal");
  write(file, kHeader + line("5 1 2") + line("5 1 2"));
  Journal journal(file, kJob, collect);
  EXPECT_EQ(journal.done().size(), 1u);
}

// A torn last line (the writer died in it), the header's too, is dropped with a warning naming
// it and cut from the file before the next line goes in.
TEST_F(JournalTest, TornLastLineIsDroppedAndCutAway) {
  struct Case {
    std::string text;
    size_t done;
    std::string kept;
    std::string warning;
  };
  const std::string whole = kHeader + line("0 1 2");
  const std::vector<Case> cases = {
      {whole + line("1 3 4").substr(0, 6), 1, whole, "line 3 is cut short"},
      {kHeader.substr(0, 10), 0, kHeader, "line 1 is cut short"},
      // Torn before its chunk length's end, written by a job on another rank count.
      {"segsieve_mpi-journal 1 0 1000000 26", 0, kHeader, "line 1 is cut short"},
      // A tuplet job's header, torn: nothing of it is kept.
      {"segsieve_mpi-journal 2 0 1000000 100000 2", 0, kHeader, "line 1 is cut short"},
  };
  const std::string file = path("journal");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    warnings.clear();
    write(file, c.text);
    Journal journal(file, kJob, collect);
    EXPECT_EQ(journal.done().size(), c.done);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("the journal '" + file + "': " + c.warning), std::string::npos)
        << warnings[0];
    journal.record(1, {3, 4});
    journal.close();
    EXPECT_EQ(read(file), c.kept + line("1 3 4"));
  }
}

// Never through a symbolic link (a link planted at the path could have the job append to any
// file), never anything but a regular file: refused with the path and the reason.
TEST_F(JournalTest, ALinkOrAFolderIsRefused) {
  write(path("target"), kHeader);
  std::filesystem::create_symlink(path("target"), path("link"));
  std::filesystem::create_directory(path("folder"));
  struct Case {
    std::string file;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {path("link"), "it is a symbolic link"},
      {path("folder"), "not a regular file"},
      {path("missing/journal"), "No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const JournalError e = refusal(c.file);
    EXPECT_EQ(e.status, 1);
    EXPECT_NE(std::string(e.what()).find("'" + c.file + "': " + c.reason), std::string::npos)
        << e.what();
  }
  EXPECT_EQ(read(path("target")), kHeader);
}

// Jobs started together on a new journal: each round, threads (each its own open file, as
// processes have) open one new path at once and the one that gets it holds it until every
// other has tried. One opens it, every other is refused as the journal is in use (never "File
// exists" from two creations racing); the file holds one header and no temporary file stays.
TEST_F(JournalTest, JobsStartedTogetherFindOneJournal) {
  constexpr int kThreads = 8;
  constexpr int kRounds = 30;
  static std::atomic<int> warned{0};
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round);
    const std::string file = path("journal" + std::to_string(round));
    std::latch start(kThreads);
    std::latch tried(kThreads);
    std::vector<std::string> outcomes(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        start.arrive_and_wait();
        std::optional<Journal> journal;
        try {
          journal.emplace(file, kJob, [](const std::string&) { ++warned; });
          outcomes[static_cast<size_t>(t)] = "opened";
        } catch (const JournalError& e) {
          outcomes[static_cast<size_t>(t)] = std::to_string(e.status) + " " + e.what();
        }
        tried.count_down();
        if (journal) tried.wait();  // held while the others try
      });
    }
    for (std::thread& thread : threads) thread.join();
    const std::string in_use = "1 the journal '" + file + "' is in use by another job";
    EXPECT_EQ(std::count(outcomes.begin(), outcomes.end(), "opened"), 1);
    EXPECT_EQ(std::count(outcomes.begin(), outcomes.end(), in_use), kThreads - 1)
        << testing::PrintToString(outcomes);
    EXPECT_EQ(read(file), kHeader);
  }
  EXPECT_EQ(warned, 0);
  EXPECT_EQ(names().size(), static_cast<size_t>(kRounds));  // the journals alone
}

// A journal in use by a job is refused to another (status 1, the file as it was) until the
// first closes it.
TEST_F(JournalTest, AJournalInUseIsRefusedUntilReleased) {
  const std::string file = path("journal");
  {
    Journal first(file, kJob, collect);
    first.record(2, {5, 6});
    const JournalError e = refusal(file);
    EXPECT_EQ(e.status, 1);
    EXPECT_EQ(std::string(e.what()), "the journal '" + file + "' is in use by another job");
    EXPECT_EQ(read(file), kHeader + line("2 5 6"));
    first.close();
  }
  Journal second(file, kJob, collect);
  EXPECT_EQ(second.done().size(), 1u);
}

// A job of more than kJournalMostChunks chunks is refused with status 2 before any file is
// made or changed, whether its --chunk or an existing header's chunk length gives the count;
// the count itself is accepted. The shortest chunk length named in the message is the
// shortest that fits.
TEST_F(JournalTest, AJobOfTooManyChunksIsRefused) {
  // Chunks of 1000: [0, 10^9 - 1] is 10^6 of them, [0, 10^9] one more (1001 would fit).
  const JournalJob fits = {0, 999'999'999, 1000, 1, false};
  const JournalJob too_many = {0, 1'000'000'000, 1000, 1, false};
  {
    Journal journal(path("fits"), fits, collect);
    EXPECT_EQ(journal.chunk_length(), 1000u);
  }
  EXPECT_EQ(read(path("fits")), "segsieve_mpi-journal 1 0 999999999 1000 0\n");

  const std::string message =
      "cannot hold [0, 1000000000] in chunks of 1000 numbers (1000001 "
      "chunks, at most 1000000): give --chunk 1001 or more";
  const JournalError fresh = refusal(path("new"), too_many);
  EXPECT_EQ(fresh.status, 2);
  EXPECT_NE(std::string(fresh.what()).find(message), std::string::npos) << fresh.what();
  EXPECT_EQ(names(), (std::vector<std::string>{"fits"}));

  // An existing journal of such a job, taken up without --chunk (written before the limit).
  const std::string old = "segsieve_mpi-journal 1 0 1000000000 1000 0\n" + line("0 4 0");
  write(path("old"), old);
  JournalJob without_chunk = too_many;
  without_chunk.chunk = 0;
  const JournalError taken = refusal(path("old"), without_chunk);
  EXPECT_EQ(taken.status, 2);
  EXPECT_NE(std::string(taken.what()).find(message), std::string::npos) << taken.what();
  EXPECT_EQ(read(path("old")), old);

  struct Interval {
    uint64_t start;
    uint64_t stop;
  };
  for (const Interval& i :
       {Interval{0, 0}, Interval{0, 999'999}, Interval{0, 1'000'000}, Interval{0, 1'000'000'000},
        Interval{7, 123'456'789'012}, Interval{0, UINT64_MAX}, Interval{5, 4}}) {
    SCOPED_TRACE(std::to_string(i.start) + " " + std::to_string(i.stop));
    const uint64_t shortest = parprimes::segsieve_mpi::shortest_journal_chunk(i.start, i.stop);
    EXPECT_LE(NumberChunks::chunk_count(i.start, i.stop, shortest).value(), kJournalMostChunks);
    if (shortest > 1) {
      EXPECT_GT(NumberChunks::chunk_count(i.start, i.stop, shortest - 1).value_or(UINT64_MAX),
                kJournalMostChunks);
    }
  }
}

}  // namespace
