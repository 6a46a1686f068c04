/*
 * Small directories are made on a test host, collected, and compared by name order, count and
 * stored fields. The mode and the output names in the host's settings decide which files are left
 * out. Further tests cover the binary kinds, a stop for want of memory halfway through a
 * directory, and names held in place or on the heap.
 */
#include "register/entry_collection.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "core/run_context.h"
#include "core/stops.h"
#include "dos/memory.h"
#include "support/stop_of.h"
#include "support/test_host.h"

namespace {

std::string Names(const std::vector<DirectoryEntry>& entries) {
  std::string names;
  // A blank follows each name, the last one too, so the expected strings end in a blank.
  for (const DirectoryEntry& e : entries) names += e.name.str() + " ";
  return names;
}

void MakeMixedArea(TestHost& host) {
  host.MakeDir("AREA/SUB");
  // The AB and ABC names test the order: a leading part comes first, and "." (46) sorts before "1"
  // (49), so ABC.ZIP precedes ABC1.ZIP.
  for (const char* name : {"TOOLS.ZIP", "SETUP.EXE", "README.TXT", "REGISTER.DIR", "GREAT.TXT",
                           "GREAT.BIN", "NEWS.TXT", ".HIDDEN", "ABC1.ZIP", "ABC.ZIP", "AB", "ABC",
                           "RO.TXT"}) {
    host.WriteFile(std::string("AREA/") + name, "x");
  }
  chmod(host.HostPath("AREA/RO.TXT").c_str(), 0444);
  host.settings.great_name_asc = "GREAT.TXT";
  host.settings.great_name_bin = "GREAT.BIN";
  host.settings.news_file_name = "NEWS.TXT";
}

std::vector<DirectoryEntry> Collect(TestHost& host, const std::string& directory) {
  RunContext run = host.Context();
  return CollectEntries(run, directory);
}

}  // namespace

TEST(EntryCollection, BinaryKinds) {
  struct Case {
    const char* name;
    bool binary;
  } cases[] = {
      {"PROG.EXE", true}, {"EXE", true},        {"A.B.ZIP", true},  {"PIC.JPG", true},
      {"MOD.TPU", true},  {"PROG", false},      {"PROG.EX", false}, {"prog.exe", false},
      {"PROG.", false},   {"ZIP.TXT", false},   {"X.MPG", true},    {"X.SQZ", true},
  };
  // Without a dot the whole name is compared, so "EXE" is binary and "PROG" is not; "PROG." leaves
  // an empty kind, and small letters do not match.
  for (const Case& c : cases) EXPECT_EQ(IsBinaryFile(c.name), c.binary) << c.name;
}

TEST(EntryCollection, ListsOrdinaryFilesInNameOrderLeavingOutTheRunsOwn) {
  TestHost host;
  MakeMixedArea(host);
  struct Case {
    ListMode mode;
    bool exclude_binary;
    std::string names;
  } cases[] = {
      {ListMode::kAsc, false,
       "AB ABC ABC.ZIP ABC1.ZIP GREAT.BIN NEWS.TXT README.TXT RO.TXT SETUP.EXE TOOLS.ZIP "},
      {ListMode::kAsc, true, "AB ABC GREAT.BIN NEWS.TXT README.TXT RO.TXT "},
      {ListMode::kBin, false,
       "AB ABC ABC.ZIP ABC1.ZIP GREAT.TXT README.TXT RO.TXT SETUP.EXE TOOLS.ZIP "},
  };
  for (const Case& c : cases) {
    // Collecting adds to the counter, so it must start from 0 for each case to equal the number of
    // entries.
    host.counters.found = 0;
    host.settings.mode = c.mode;
    host.settings.exclude_binary = c.exclude_binary;
    std::vector<DirectoryEntry> entries = Collect(host, "C:\\AREA");
    EXPECT_EQ(Names(entries), c.names);
    EXPECT_EQ(host.counters.found, static_cast<int64_t>(entries.size()));
  }
}

TEST(EntryCollection, KeepsSizeDateAndAttributes) {
  TestHost host;
  host.MakeDir("AREA");
  host.WriteFile("AREA/RO.TXT", std::string(300, 'x'));
  host.SetFileDate("AREA/RO.TXT", 1994, 11, 23);
  chmod(host.HostPath("AREA/RO.TXT").c_str(), 0444);
  std::vector<DirectoryEntry> entries = Collect(host, "C:\\AREA");
  ASSERT_EQ(entries.size(), 1u);
  // The fields are packed: read by value, never bound to a reference.
  EXPECT_EQ(static_cast<int64_t>(entries[0].size), 300);
  // The date is the upper half: 14 years after 1980 give 7168, month 11 gives 352 and day 23 makes
  // it 7543.
  EXPECT_EQ(entries[0].date_time >> 16, ((1994u - 1980) << 9) | (11 << 5) | 23);
  // Archive is 32 and read-only is 1, the latter from the mode 0444.
  EXPECT_EQ(entries[0].attributes, 32 | 1);

  // A directory that is not there gives an empty list and no stop.
  EXPECT_TRUE(Collect(host, "C:\\NOWHERE").empty());
}

TEST(EntryCollection, WantOfMemoryStops) {
  TestHost host;
  host.MakeDir("AREA");
  host.WriteFile("AREA/A.TXT", "a");
  host.WriteFile("AREA/B.TXT", "b");
  // One check comes before the list and one before each entry. With 0 the first fails and nothing
  // is counted; with 2 the list and one file pass, and the second file stops the run.
  for (long checks : {0L, 2L}) {
    host.counters.found = 0;
    SetMemoryFailAfter(checks);
    EXPECT_EQ(StopCode([&] { Collect(host, "C:\\AREA"); }), 1) << checks;
    EXPECT_EQ(host.counters.found, checks == 0 ? 0 : 1);
  }
}

TEST(EntryName, HoldsAnyNameThroughCopiesAndMoves) {
  // The lengths are 0, 10, 12, 13, 15 and 200: up to 12 a name is held in place, from 13 on the
  // heap, so both sides of the bound are tried.
  for (const std::string& text : {std::string(), std::string("README.TXT"),
                                 std::string("TWELVE12.TXT"), std::string("THIRTEEN1.TXT"),
                                 std::string("FIFTEEN_CHARS.X"), std::string(200, 'L')}) {
    EntryName name(text);
    EXPECT_EQ(name.str(), text);
    EntryName copy = name;
    EntryName moved = std::move(name);
    EXPECT_EQ(copy.str(), text);
    EXPECT_EQ(moved.str(), text);
    copy = moved;
    // Giving up the old text here must not touch the copy, which needs storage of its own.
    moved = EntryName("X");
    EXPECT_EQ(copy.str(), text);
    EXPECT_EQ(moved.str(), "X");
    std::vector<EntryName> grown;
    for (int i = 0; i < 100; ++i) grown.push_back(copy);  // moved as the vector grows
    EXPECT_EQ(grown.front().str(), text);
    EXPECT_EQ(grown.back().str(), text);
  }
}
