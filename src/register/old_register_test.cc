/*
 * Writes registers of known text to a test host's disk and checks what ReadOldRegister makes of
 * them: the header fields, the entry lines kept, whether the file is trusted, and the stop when
 * opening or memory fails. Small builders compose the two header layouts from shared entry lines,
 * and two helpers bring the lines held and the lines expected into one string form, so that whole
 * lists compare at once. One test needs no disk: it drives OldRegisterLines directly, in the order
 * its look-ups require, every Add first, then Index, then FirstLineOf.
 */
#include "register/old_register.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <initializer_list>
#include <optional>
#include <random>

#include "core/stops.h"
#include "dos/memory.h"
#include "register/description_sources.h"
#include "register/register_format.h"
#include "support/faulty_disk.h"
#include "support/stop_of.h"
#include "support/test_host.h"

namespace {

// The last line gets its line end too; a case that needs an unfinished last line appends it to the
// result. An empty string gives the empty line that ends the entries.
std::string Crlf(std::initializer_list<std::string> lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

/// The kept lines as "name=description|" each (the name empty for a line that names no
/// file), the form the look-up holds them in.
std::string Lines(const OldRegister& old) {
  std::string all;
  // Name and Description count from 1 and do not check the index, so starting at 0 would read
  // before the first line.
  for (size_t i = 1; i <= old.lines.Count(); ++i) {
    all += std::string(old.lines.Name(i)) + "=" + std::string(old.lines.Description(i)) + "|";
  }
  return all;
}

/// A register line as Lines shows it when kept.
std::string Kept(const std::string& line) {
  // The line must have at least 32 characters, or substr(32) throws. A line without a blank and
  // one that begins with a blank both give an empty name.
  const size_t blank = line.find(' ');
  return (blank == std::string::npos ? "" : line.substr(0, blank)) + "=" + line.substr(32) +
         "|";
}

const std::string kTools = FormatEntryPrefix("TOOLS.ZIP", 123, 1995, 3, 5) + "Disk tools";
// A bare prefix of 32 characters is not longer than the limit, so it goes to `bare` and not to
// `lines`. That is why README.TXT stands in both registers but in no expected list.
const std::string kReadme = FormatEntryPrefix("README.TXT", 48, 1994, 11, 23);
const std::string kGame = FormatEntryPrefix("GAME.ZIP", 9, 1995, 1, 2) + "Old text";
const std::string kFooter = FormatFooter(180, 3);

std::string BinRegister() {
  // The empty line before the footer ends the reading, so the footer is never taken for an entry
  // although it follows the entries directly.
  return Crlf({BinTopBorder(), FormatBoxLine("AREA", "Games for all"), BinBottomBorder(), "",
               kTools, kReadme, kGame, "", kFooter});
}

std::string AscRegister() {
  return Crlf({AscPathLine("C:\\AREA"), AscLifetimeLine("6"), "", kTools, kReadme, kGame, "",
               kFooter});
}

}  // namespace

// When the layout is the reader's own, the header is consumed whole and the first candidate is
// TOOLS.ZIP. When it is the other one, the reader takes one line fewer, and the first candidate is
// the empty line after the header; the loop tests for an empty line only after its first pass, so
// TOOLS.ZIP is still reached. The box description keeps its padding: 13 characters and 47 blanks
// make 60.
TEST(OldRegister, EachLayoutReadByEachMode) {
  struct Case {
    const char* what;
    std::string text;
    ListMode mode;
    std::string description;
    std::string lifetime_text;
  } cases[] = {
      {"BIN by BIN", BinRegister(), ListMode::kBin, "Games for all" + std::string(47, ' '), "99"},
      {"BIN by ASC", BinRegister(), ListMode::kAsc, "", "99"},
      {"ASC by ASC", AscRegister(), ListMode::kAsc, "", "6"},
      {"ASC by BIN", AscRegister(), ListMode::kBin, "", "99"},
  };
  for (const Case& c : cases) {
    TestHost host;
    host.MakeDir("AREA");
    host.WriteFile("AREA/REGISTER.DIR", c.text);
    OldRegister old = ReadOldRegister(*host.disk, "C:\\AREA", c.mode);
    EXPECT_TRUE(old.found) << c.what;
    EXPECT_EQ(Lines(old), Kept(kTools) + Kept(kGame)) << c.what;
    EXPECT_EQ(old.directory_description, c.description) << c.what;
    EXPECT_EQ(old.lifetime_text, c.lifetime_text) << c.what;
    EXPECT_EQ(old.lifetime, LifetimeValue(c.lifetime_text)) << c.what;
  }
}

TEST(OldRegister, OnlyARegisterOfTheRunsUserAloneIsTrusted) {
  // A register anyone else wrote or may write could set a lifetime that erases the
  // directory's files, or descriptions for them: it is read as none.
  struct Case {
    const char* what;
    mode_t mode;
    bool other_owner;
    bool second_name;
    bool trusted;
  } cases[] = {
      {"the run's own, 644", 0644, false, false, true},
      {"the run's own, 600", 0600, false, false, true},
      {"group may write", 0664, false, false, false},
      {"others may write", 0646, false, false, false},
      {"another user's", 0644, true, false, false},
      {"a second name elsewhere", 0644, false, true, false},
  };
  for (const Case& c : cases) {
    if (c.other_owner && geteuid() != 0) continue;  // only root can give a file away
    TestHost host;
    host.MakeDir("AREA");
    host.WriteFile("AREA/REGISTER.DIR", AscRegister());
    const std::string path = host.HostPath("AREA/REGISTER.DIR");
    // Set outright, because the mode a new file gets depends on the process's umask.
    ASSERT_EQ(chmod(path.c_str(), c.mode), 0) << c.what;
    if (c.other_owner) {
      ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0) << c.what;
    }
    if (c.second_name) {
      ASSERT_EQ(link(path.c_str(), host.HostPath("elsewhere").c_str()), 0) << c.what;
    }
    OldRegister old = ReadOldRegister(*host.disk, "C:\\AREA", ListMode::kAsc);
    EXPECT_EQ(old.found, c.trusted) << c.what;
    EXPECT_EQ(old.distrusted, !c.trusted) << c.what;
    // 6 can come only from the register's lifetime line, so 99 shows that nothing of a distrusted
    // one was used.
    EXPECT_EQ(old.lifetime, c.trusted ? 6 : 99) << c.what;
    EXPECT_EQ(Lines(old), c.trusted ? Kept(kTools) + Kept(kGame) : "") << c.what;
  }
}

TEST(OldRegister, MissingRegisterGivesDefaults) {
  TestHost host;
  host.MakeDir("AREA");
  OldRegister old = ReadOldRegister(*host.disk, "C:\\AREA", ListMode::kBin);
  EXPECT_FALSE(old.found);
  EXPECT_EQ(old.lines.Count(), 0u);
  EXPECT_EQ(old.lifetime_text, "99");
  EXPECT_EQ(old.lifetime, 99);
}

TEST(OldRegister, HandMadeRegisterWithOddLines) {
  TestHost host;
  host.MakeDir("AREA");
  const std::string no_blank(40, 'N');
  const std::string leading_blank = " " + std::string(40, 'L');
  const std::string note = "HAND written note, longer than 32 characters";
  const std::string tools_again = FormatEntryPrefix("TOOLS.ZIP", 1, 1995, 3, 5) + "Later";
  // In ASC mode the first three lines pass as the header, whatever they say, so TOOLS.ZIP is the
  // first candidate. "short line" is under the limit and goes to `bare`; GAME.ZIP lies behind the
  // empty line and is never read.
  host.WriteFile("AREA/REGISTER.DIR",
                 Crlf({"Some title", "* lifetime (months): 5", "x", kTools, no_blank,
                       leading_blank, tools_again, note, "short line", "", kGame, kFooter}));
  OldRegister old = ReadOldRegister(*host.disk, "C:\\AREA", ListMode::kAsc);
  // Wrong case in the lifetime line: no lifetime. Reading stops at the empty line.
  EXPECT_EQ(old.lifetime_text, "99");
  EXPECT_EQ(Lines(old), Kept(kTools) + Kept(no_blank) + Kept(leading_blank) +
                            Kept(tools_again) + Kept(note));

  std::string description;
  LookUpOldDescription(old, "TOOLS.ZIP", &description);
  EXPECT_EQ(description, "Disk tools");  // the first line of a name wins
  LookUpOldDescription(old, "HAND", &description);
  // The description is cut at the column, not at a word: here it is "2 characters".
  EXPECT_EQ(description, note.substr(32));
  description = "unchanged";
  LookUpOldDescription(old, "GAME.ZIP", &description);
  LookUpOldDescription(old, "", &description);
  EXPECT_EQ(description, "unchanged");
}

// FirstLineOf remembers where the last look-up ended, so its answer must not depend on what was
// asked before. Each order runs on the same object and starts from the place the previous order
// left.
TEST(OldRegister, LookUpsInAnyOrderFindTheFirstLineOfEachName) {
  // Names out of order, some twice, a few lines naming no file; then in name order (as this
  // program writes them, held without an index), some twice.
  for (const bool in_order : {false, true}) {
    OldRegisterLines lines;
    std::vector<std::string> names;
    for (int i = 0; i < 300; ++i) {
      char sorted[16];
      // The zero padding makes text order equal number order, and i / 2 gives each name to two
      // neighbouring lines; equal neighbours still count as in order.
      std::snprintf(sorted, sizeof sorted, "F%04d.TXT", i / 2);
      const std::string name = in_order ? sorted : "F" + std::to_string(i * 37 % 101) + ".TXT";
      const std::string line = !in_order && i % 50 == 7
                                   ? std::string(40, 'X')
                                   : FormatEntryPrefix(name, i, 1995, 3, 5) + "line " +
                                         std::to_string(i);
      ASSERT_EQ(lines.Add(line), StringList::kAdded);
      names.push_back(name);
    }
    lines.Index();
    const auto slow = [&](const std::string& name) -> size_t {
      for (size_t i = 1; i <= lines.Count(); ++i) {
        if (lines.Name(i) == name) return i;
      }
      return 0;
    };
    std::vector<std::string> asked = names;
    asked.push_back("NOSUCH");
    // "A" sorts before every kept name, "NOSUCH" and "ZZZ" after them, so misses at both ends are
    // covered.
    asked.push_back("A");
    asked.push_back("ZZZ");
    std::sort(asked.begin(), asked.end());
    // Rising order searches on from the last place, falling order has to restart at the front for
    // each smaller name, and the shuffle mixes both. The fixed seed keeps a failure repeatable.
    std::vector<std::string> orders[3] = {asked, {asked.rbegin(), asked.rend()}, asked};
    std::mt19937 random(3);
    std::shuffle(orders[2].begin(), orders[2].end(), random);
    for (const auto& order : orders) {
      for (const std::string& name : order) EXPECT_EQ(lines.FirstLineOf(name), slow(name)) << name;
    }
  }
}

// The loop handles a candidate before it tries to read another, so an entry with nothing after it
// is still kept. Past the end Next gives empty lines, which join neither list.
TEST(OldRegister, TheLastLineCounts) {
  TestHost host;
  host.MakeDir("AREA");
  struct Case {
    std::string text;
    std::string lines;
  } cases[] = {
      // No footer, no line end after the last entry.
      {Crlf({AscPathLine("C:\\AREA"), AscLifetimeLine("99"), "", kTools}) + kGame,
       Kept(kTools) + Kept(kGame)},
      // The first candidate is also the last line.
      {Crlf({AscPathLine("C:\\AREA"), AscLifetimeLine("99"), "", kGame}), Kept(kGame)},
      // A register cut short inside its header.
      {Crlf({AscPathLine("C:\\AREA")}), ""},
  };
  for (const Case& c : cases) {
    host.WriteFile("AREA/REGISTER.DIR", c.text);
    EXPECT_EQ(Lines(ReadOldRegister(*host.disk, "C:\\AREA", ListMode::kAsc)), c.lines);
  }
}

TEST(OldRegister, FailuresStopTheRun) {
  TestHost host;
  host.MakeDir("AREA");
  host.WriteFile("AREA/REGISTER.DIR", AscRegister());

  FaultyDisk faulty(host.disk.get());
  faulty.fail_at = 1;
  // A stop, and not a DirectoryLeftOut, shows that the failed open counted as a fault of the disk;
  // step code 3 is the one ReadOldRegister passes for it.
  std::optional<RunStop> stop = StopOf([&] { ReadOldRegister(faulty, "C:\\AREA", ListMode::kAsc); });
  ASSERT_TRUE(stop);
  EXPECT_EQ(ExitCode(*stop), 3);
  EXPECT_EQ(stop->step_code, 3);

  // Each Add checks memory twice, so TOOLS.ZIP uses up both successes. README.TXT then fails in
  // `bare`, which must stop the run just as `lines` would.
  SetMemoryFailAfter(2);  // the first line is kept, the second is not
  EXPECT_EQ(StopCode([&] { ReadOldRegister(*host.disk, "C:\\AREA", ListMode::kAsc); }), 1);
}
