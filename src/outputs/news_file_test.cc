/*
 * Checks the news file from its date arithmetic up to recovery after a killed run. The fixture
 * prepares a NewsFile on a test host, feeds it register lines, lets them through with
 * RegisterInPlace and compares the whole file. Since Prepare also prunes what an earlier run left,
 * many cases write an old NEWS.TXT first and look at what remains of it. Disks that fail or count
 * on purpose drive the paths where the old copy is moved aside and put back, and the last cases
 * leave a journal behind for the next Prepare to replay or discard.
 */
#include "outputs/news_file.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include "core/stops.h"
#include "support/faulty_disk.h"
#include "support/stop_of.h"
#include "support/test_host.h"

namespace {

TEST(NewsCutoff, CountsBackThroughMonthsOfFixedLength) {
  struct Case {
    const char* today;
    int lifetime;
    int day, month, year;
  };
  // With 20 days from 15.03, going back to the end of February uses 15, and the 5 left over give
  // 28 - 5 = 23.02. With 75, 15 + 28 + 31 days lead to 31.12.1994 and the last one to 30.12.
  // February has 28 days in 1996 too, and a negative lifetime moves the cut-off forward without a
  // check of the month's length.
  const Case cases[] = {
      {"15.03.1995", 20, 23, 2, 1995}, {"15.03.1995", 15, 28, 2, 1995},
      {"15.03.1995", 0, 15, 3, 1995},  {"01.03.1996", 1, 28, 2, 1996},
      {"15.03.1995", -5, 20, 3, 1995}, {"10.01.1995", 10, 31, 12, 1994},
      {"15.03.1995", 75, 30, 12, 1994},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.today) + " " + std::to_string(c.lifetime));
    NewsCutoff cutoff = ComputeNewsCutoff(c.today, c.lifetime);
    EXPECT_EQ(cutoff.day, c.day);
    EXPECT_EQ(cutoff.month, c.month);
    EXPECT_EQ(cutoff.year, c.year);
  }
}

/// A register line: name padded to 14, size right-aligned in 7 (or wider), date, blank,
/// description.
std::string EntryLine(const std::string& name, const std::string& size,
                      const std::string& description) {
  std::string line = name;
  line.resize(14, ' ');
  if (size.size() < 7) line.append(7 - size.size(), ' ');
  // The two blanks and the date make up the ten characters that AddEntry skips after the size; the
  // blank that follows is the first character it keeps of the rest.
  return line + size + "  15-03/95 " + description;
}

class NewsFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host.settings.area_path = "C:\\AREA";
    host.settings.news_file_name = "NEWS.TXT";
    host.settings.news_on = true;
    host.MakeDir("AREA");
  }
  void TearDown() override { news.Close(); }

  /// Prepares the news file and reports how the preparation ended: -1 without a stop.
  int Prepare(DiskInterface* disk = nullptr) {
    return StopCode([&] { news.Prepare(disk ? *disk : *host.disk, host.clock, host.settings); });
  }

  void AddEntries(const std::vector<std::pair<std::string, std::string>>& entries) {
    for (const auto& [own_name, line] : entries) news.AddEntry(own_name, line);
    // No RegisterComplete came before, so there is no journal here: the waiting lines are just
    // written and flushed.
    news.RegisterInPlace();
  }

  std::string News() { return host.ReadFile("AREA/NEWS.TXT"); }

  TestHost host;
  // Declared after host so that it is destroyed first: it keeps pointers to the host's disk and
  // clock.
  NewsFile news;
};

TEST_F(NewsFileTest, FirstRunWritesHeaderBlockAndEntryLines) {
  host.WriteFile("HEADER.NEW", "New files\r\n=========\r\n");
  ASSERT_EQ(Prepare(), -1);
  // Two characters too long: the tail after the file name holds 53, which is 7 for the size, 1
  // blank and 45 of description.
  std::string desc47(47, 'd');
  // Directory names shorter than 12 are made up for by blanks after the file name, so each size
  // field starts after 26 characters. The nine-digit size runs two past its field and pushes its
  // description right by as much.
  AddEntries({{"", EntryLine("FILE.ZIP", "12345", "A main file")},
              {"GAMES", EntryLine("DOOM.ZIP", "1234567", desc47)},
              {"TWELVECHARS.", EntryLine("X", "5", "x")},
              {"", EntryLine("BIG.ISO", "123456789", "Wide size")}});
  // Written through once the register is in place: nothing waits for the close.
  EXPECT_EQ(News(),
            "New files\r\n=========\r\n"
            "\r\n"
            "[ 15.03.1995 ]\r\n"
            "\\FILE.ZIP                   12345 A main file\r\n"
            "GAMES\\DOOM.ZIP            1234567 " + std::string(45, 'd') + "\r\n"
            "TWELVECHARS.\\X                  5 x\r\n"
            "\\BIG.ISO                  123456789 Wide size\r\n");
}

// The dated header is added by the first AddEntry, not by Prepare, so a run without new files
// leaves no empty block.
TEST_F(NewsFileTest, NoNewFileAddsNoBlockAndNoHeaderFileGivesNoHeader) {
  ASSERT_EQ(Prepare(), -1);
  news.Close();
  EXPECT_EQ(News(), "");
}

TEST_F(NewsFileTest, PruningKeepsFromTheFirstBlockOnOrAfterTheCutoff) {
  host.settings.news_lifetime = 20;  // cut-off 23.02.1995
  host.WriteFile("HEADER.NEW", "Fresh header\r\n");
  // "[ oops ]" reads as day, month and year 0 and so counts as too old. The copy starts at the
  // first header that passes and then runs to the end without looking at dates, which is why the
  // 1990 block stays. The blank line before the first kept header is lost, and the closing lone LF
  // counts as a line end, so no CR LF is added.
  host.WriteFile("AREA/NEWS.TXT",
                 "Old header\r\n"
                 "[ oops ]\r\n"
                 "\r\n[ 22.02.1995 ]\r\nold entry\r\n"
                 "\r\n[ 23.02.1995 ]\r\nkept entry\r\n"
                 "\r\n[ 01.01.1990 ]\r\nalso kept\n");
  ASSERT_EQ(Prepare(), -1);
  AddEntries({{"", EntryLine("NEW.ZIP", "1", "new")}});
  EXPECT_EQ(News(),
            "Fresh header\r\n"
            "[ 23.02.1995 ]\r\nkept entry\r\n"
            "\r\n[ 01.01.1990 ]\r\nalso kept\n"
            "\r\n[ 15.03.1995 ]\r\n\\NEW.ZIP                        1 new\r\n");
  EXPECT_FALSE(host.Exists("AREA/111.$$$"));
}

TEST_F(NewsFileTest, BlockDatesCompareByYearThenMonthThenDay) {
  host.settings.news_lifetime = 20;  // cut-off 23.02.1995
  struct Case {
    const char* header;
    bool kept;
  };
  // 24.01 has a later day than the cut-off and 31.12.1994 a later day and month; both must still
  // lose to the earlier month or year.
  const Case cases[] = {
      {"[ 22.02.1995 ]", false}, {"[ 23.02.1995 ]", true},  {"[ 01.03.1995 ]", true},
      {"[ 24.01.1995 ]", false}, {"[ 31.12.1994 ]", false}, {"[ 01.01.1996 ]", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.header);
    std::string block = std::string(c.header) + "\r\nentry\r\n";
    host.WriteFile("AREA/NEWS.TXT", "\r\n" + block);
    ASSERT_EQ(Prepare(), -1);
    news.Close();
    EXPECT_EQ(News(), c.kept ? block : "");
  }
}

TEST_F(NewsFileTest, ABlockHeaderOnTheLastLineStartsNothing) {
  host.settings.news_lifetime = 5;
  // The date is well inside the lifetime (cut-off 10.03.1995); the block is dropped only because
  // no line follows it.
  host.WriteFile("AREA/NEWS.TXT", "header\r\nentry\r\n[ 15.03.1995 ]\r\n");
  ASSERT_EQ(Prepare(), -1);
  news.Close();
  EXPECT_EQ(News(), "");
}

TEST_F(NewsFileTest, PruningCopiesLongLinesWholeAndTakesNoLongLineForAHeader) {
  host.settings.news_lifetime = 20;  // cut-off 23.02.1995
  const std::string long_line(100000, 'x');
  // The 01.03.1995 line has a date that would pass, but its head does not end in a line end, so it
  // is no header. The final long line has no line end and gets CR LF.
  host.WriteFile("AREA/NEWS.TXT",
                 long_line + "\r\n" +
                 "[ 01.03.1995 ]" + long_line + "\r\nnot kept: no header\r\n" +
                 "\r\n[ 02.03.1995 ]\r\n" + long_line + "\r\nkept\r\n" + long_line);
  ASSERT_EQ(Prepare(), -1);
  news.Close();
  EXPECT_EQ(News(), "[ 02.03.1995 ]\r\n" + long_line + "\r\nkept\r\n" + long_line + "\r\n");
}

TEST_F(NewsFileTest, TwoRunsOnOneDayGiveTwoBlocks) {
  for (int run = 0; run < 2; ++run) {
    ASSERT_EQ(Prepare(), -1);
    AddEntries({{"", EntryLine("A.ZIP", "1", "a")}});
    news.Close();
  }
  std::string block = "\r\n[ 15.03.1995 ]\r\n\\A.ZIP                          1 a\r\n";
  // The second run's pruning starts at the first run's header and drops the blank line before it;
  // the new block brings its own.
  EXPECT_EQ(News(), block.substr(2) + block);
}

/// Counts the renames; with `all_taken` every target name is held.
struct RenameCountingDisk : FaultyDisk {
  using FaultyDisk::FaultyDisk;
  bool all_taken = false;
  int renames = 0;
  int Rename(const std::string& from, const std::string& to) override {
    ++renames;
    // kIoFileExists is the one result on which MoveAside goes on to the next name; any other ends
    // the search at once.
    return all_taken ? kIoFileExists : FaultyDisk::Rename(from, to);
  }
};

TEST_F(NewsFileTest, OldCopyTakesTheFirstFreeNameBeyond999Too) {
  host.settings.news_lifetime = 0;
  const std::string old = "[ 15.03.1995 ]\r\nentry\r\n\r\n";
  host.WriteFile("AREA/111.$$$", "left from an earlier run");
  host.WriteFile("AREA/NEWS.TXT", old);
  ASSERT_EQ(Prepare(), -1);
  news.Close();
  EXPECT_EQ(News(), old);
  EXPECT_EQ(host.ReadFile("AREA/111.$$$"), "left from an earlier run");
  EXPECT_FALSE(host.Exists("AREA/222.$$$"));

  // Every short name taken (one by a directory), and 1000.$$$: the copy is 1001.$$$, the
  // one name tried after them, and goes once the news is whole.
  for (char c = '2'; c <= '8'; ++c) host.WriteFile("AREA/" + std::string(3, c) + ".$$$", "x");
  host.MakeDir("AREA/999.$$$");
  host.WriteFile("AREA/1000.$$$", "y");
  host.disk->ForgetDirectories();
  RenameCountingDisk counting(host.disk.get());
  EXPECT_EQ(Prepare(&counting), -1);
  news.Close();
  // Nine short names and 1000.$$$ are refused, then 1001.$$$ is free.
  EXPECT_EQ(counting.renames, 11);
  EXPECT_EQ(News(), old);
  EXPECT_FALSE(host.Exists("AREA/1001.$$$"));
  EXPECT_EQ(host.ReadFile("AREA/1000.$$$"), "y");
  EXPECT_EQ(host.ReadFile("AREA/888.$$$"), "x");

  // Names taken faster than the listing showed: the tries end, bounded by what it listed,
  // the run stops and the news stays where it was.
  RenameCountingDisk taken(host.disk.get());
  taken.all_taken = true;
  EXPECT_EQ(Prepare(&taken), kSetupStopExitCode);
  // The listing holds ten old-copy names, so 10 + 16 refusals are allowed and the next one gives
  // up.
  EXPECT_LE(taken.renames, 10 + 16 + 1);
  EXPECT_EQ(News(), old);
}

TEST_F(NewsFileTest, ADirectoryOfTheNewsFileNameIsNeverMovedAside) {
  host.MakeDir("AREA/NEWS.TXT");
  host.WriteFile("AREA/NEWS.TXT/KEEP.ZIP", "x");
  EXPECT_EQ(Prepare(), kSetupStopExitCode);
  EXPECT_EQ(host.ReadFile("AREA/NEWS.TXT/KEEP.ZIP"), "x");
  EXPECT_FALSE(host.Exists("AREA/111.$$$"));
}

TEST_F(NewsFileTest, NewsGoesBackUnderItsNameWhenTheNewFileCannotBeCreated) {
  host.WriteFile("AREA/NEWS.TXT", "[ 15.03.1995 ]\r\nentry\r\n");
  FaultyDisk faulty(host.disk.get());
  faulty.fail_at = 3;  // the open and the rename succeed, the create after them fails
  int exit_code = Prepare(&faulty);
  EXPECT_EQ(exit_code, kSetupStopExitCode);
  // Names the step that failed, so that a change in the number of disk calls before it cannot go
  // unnoticed.
  EXPECT_EQ(faulty.failed, "create C:\\AREA\\NEWS.TXT");
  EXPECT_EQ(News(), "[ 15.03.1995 ]\r\nentry\r\n");
  EXPECT_FALSE(host.Exists("AREA/111.$$$"));
}

}  // namespace

namespace {

/// How far a run got with a directory of new files before it was killed.
enum class KilledAt {
  kBeforeTheRegister,   // the journal written, the register not yet in place
  kAfterTheRegister,    // the register in place, no line in the news file yet
  kInTheAppend,         // the register in place, half the lines appended
  kBeforeTheErase,      // every line appended, the journal not yet erased
};

}  // namespace

TEST_F(NewsFileTest, AKilledRunsLinesAreInTheNewsOnceExactlyWhenItsRegisterWentIn) {
  const std::string lines = "\r\n[ 15.03.1995 ]\r\n"
                            "\\NEW.ZIP                        1 new\r\n"
                            "\\TWO.ZIP                        2 two\r\n";
  for (KilledAt at : {KilledAt::kBeforeTheRegister, KilledAt::kAfterTheRegister,
                      KilledAt::kInTheAppend, KilledAt::kBeforeTheErase}) {
    SCOPED_TRACE(static_cast<int>(at));
    host.WriteFile("AREA/NEWS.TXT", "");
    host.WriteFile("AREA/.REGISTER.NEW", "the new register\r\n");
    {
      NewsFile killed;
      killed.Prepare(*host.disk, host.clock, host.settings);
      killed.AddEntry("", EntryLine("NEW.ZIP", "1", "new"));
      killed.AddEntry("", EntryLine("TWO.ZIP", "2", "two"));
      FileIdentity aside;
      ASSERT_TRUE(host.disk->GetFileIdentity("C:\\AREA\\.REGISTER.NEW", &aside));
      // The journal records the identity of the file under its temporary name. Replace keeps that
      // identity, so Replay can tell from REGISTER.DIR whether this register went in.
      killed.RegisterComplete("C:\\AREA", aside.device, aside.inode);
      ASSERT_TRUE(host.Exists("QUILLDEX.JNL"));
      if (at != KilledAt::kBeforeTheRegister) {
        ASSERT_EQ(host.disk->Replace("C:\\AREA\\.REGISTER.NEW", "C:\\AREA\\REGISTER.DIR"), kIoOk);
      }
      // Thirty bytes end inside the first entry line. Replay must find them equal to the beginning
      // of the journaled lines and append only the rest.
      if (at == KilledAt::kInTheAppend) host.WriteFile("AREA/NEWS.TXT", lines.substr(0, 30));
      if (at == KilledAt::kBeforeTheErase) host.WriteFile("AREA/NEWS.TXT", lines);
      // Killed here: nothing more of this run happens.
    }
    // Left over only when the register never went in. REGISTER.DIR is then missing, so Replay
    // drops the lines and erases the journal.
    unlink(host.HostPath("AREA/.REGISTER.NEW").c_str());
    ASSERT_EQ(Prepare(), -1);
    news.Close();
    // (Pruned as every run prunes: from the first block header on.)
    EXPECT_EQ(News(), at == KilledAt::kBeforeTheRegister ? "" : lines.substr(2));
    EXPECT_FALSE(host.Exists("QUILLDEX.JNL"));
    unlink(host.HostPath("AREA/REGISTER.DIR").c_str());
  }
}

TEST_F(NewsFileTest, ADamagedJournalAddsNothing) {
  const std::string kept = "[ 15.03.1995 ]\r\nkept\r\n";
  host.WriteFile("AREA/NEWS.TXT", kept);
  host.WriteFile("AREA/REGISTER.DIR", "register\r\n");
  FileIdentity reg;
  ASSERT_TRUE(host.disk->GetFileIdentity("C:\\AREA\\REGISTER.DIR", &reg));
  const auto journal_of = [&](const std::string& sizes) {
    return "QUILLDEX news journal 1\r\nR " + std::to_string(reg.device) + " " +
           std::to_string(reg.inode) + " " + sizes + "\r\nC:\\AREA\\REGISTER.DIR\r\nline\nEND\r\n";
  };
  // An intact journal that would be replayed: 22 is the length of the kept text, 5 that of "line"
  // with its LF, and device and inode are the real register's. Only the damage done below can keep
  // the line out.
  const std::string whole = journal_of("22 5");
  // In turn: the END line is cut short, the head line is cut short, there is no head at all, the
  // size is larger than what follows, and the size has 20 digits. The parser takes at most 19
  // digits, so the last one fails on the digit found where CR LF must stand.
  for (const std::string& journal :
       {whole.substr(0, whole.size() - 3), whole.substr(0, 20), std::string("garbage"),
        journal_of("22 500"), journal_of("22 99999999999999999999")}) {
    host.WriteFile("QUILLDEX.JNL", journal);
    ASSERT_EQ(Prepare(), -1);
    news.Close();
    EXPECT_EQ(News(), kept);
    EXPECT_FALSE(host.Exists("QUILLDEX.JNL"));
  }
}
