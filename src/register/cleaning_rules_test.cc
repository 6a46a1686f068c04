/*
 * Runs the scan and check passes over small files in a test directory and compares both the
 * findings and the bytes left on the host. The tests share one fixture, which holds the patterns
 * and the test host; each writes a file by its host name, passes its DOS path to a pass, then
 * reads the file back. Table rows cover the line rules and the files that may not be cut. A disk
 * wrapper that fails a chosen operation shows which faults are merely reported, which stop the
 * run, and that the text survives them.
 */
#include "register/cleaning_rules.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/stops.h"
#include "disk/disk_interface.h"
#include "register/left_out.h"
#include "support/faulty_disk.h"
#include "support/stop_of.h"
#include "support/test_host.h"

namespace {

// The DOS path of the host file AREA/F.TXT: the tests write and read the bytes by the host name
// and give this one to the passes.
constexpr const char* kPath = "C:\\AREA\\F.TXT";

// Ends every line with CR LF, the last one too, so Lines({"x"}) is three bytes. Rows about other
// line ends or an unfinished last line spell out their text instead.
std::string Lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

// Patterns match without regard to case: "advert 1" and "pirated" are met by the upper-case
// patterns below. The blank in "CALL " belongs to the pattern, and "Call me" matches it.
class CleaningRulesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host.MakeDir("AREA");
    RunSettings& s = host.settings;
    s.description_line_patterns = {"TITLE:", "SUBJECT:"};
    s.delete_file_patterns = {"PIRATED"};
    s.remove_line_patterns = {"ADVERT", "CALL "};
  }

  // Without `disk` the host's own is used; a test passes a FaultyDisk to make an operation fail.
  // No earlier reading is handed over, so each call reads the file itself.
  TextFindings Scan(const std::string& path, DiskInterface* disk = nullptr) {
    return ScanTextFile(disk ? *disk : *host.disk, host.settings, path);
  }
  TextFindings Check(const std::string& path, bool binary_kind = false) {
    return CheckTextFileLines(*host.disk, host.settings, path, binary_kind);
  }
  bool CopyLeft() const { return host.Exists(std::string("AREA/") + kCleanedCopyName); }

  TestHost host;
};

struct ScanCase {
  const char* label;
  std::string before;
  // Not compared when `deleted` is set, since the scan only reports that the file is to be erased
  // and leaves the erasing to its caller.
  std::string after;        // the file once scanned
  int64_t lines_removed;    // as found; 0 for a file to be erased
  bool deleted;
  std::string description;
  bool first_line = false;  // /F
};

TEST_F(CleaningRulesTest, ScanTextFileCases) {
  // Ten lines that each count as examined, so the pass ends before whatever a row appends to them.
  const std::string ten = Lines({"line 01", "line 02", "line 03", "line 04", "line 05",
                                 "line 06", "line 07", "line 08", "line 09", "line 10"});
  // Longer than the 255 characters within which a pattern is looked for, to show that a rewrite
  // still copies the whole line.
  const std::string long_line(300, 'x');
  // Removed lines do not count towards the ten. In the row of three removed, l2 to l5 make four,
  // l7 to l11 make nine and l13 makes ten, with the two adverts and "Call me" cut on the way; the
  // advert after l13 is therefore never looked at and stays.
  const std::vector<ScanCase> cases = {
      {"empty line, then a removed line", Lines({"", "ADVERT here", "line a", "line b"}),
       Lines({"", "line a", "line b"}), 1, false, ""},
      {"only the 11th line removable", ten + Lines({"ADVERT late", "line 12"}),
       ten + Lines({"ADVERT late", "line 12"}), 0, false, ""},
      {"three removed among thirteen, a late one kept",
       Lines({"advert 1", "l2", "l3", "l4", "l5", "Call me", "l7", "l8", "l9", "l10", "l11",
              "ADVERT 3", "l13", "ADVERT after the tenth"}),
       Lines({"l2", "l3", "l4", "l5", "l7", "l8", "l9", "l10", "l11", "l13",
              "ADVERT after the tenth"}),
       3, false, ""},
      {"short lines stay while rewriting", Lines({"ab", "ADVERT", "", "x", "cd"}),
       Lines({"ab", "", "x", "cd"}), 1, false, ""},
      {"delete pattern after a removed line",
       Lines({"line 1", "ADVERT", "line 3", "line 4", "this is pirated stuff", "line 6"}), "",
       0, true, ""},
      {"delete pattern without a rewrite", Lines({"PIRATED", "ADVERT"}), Lines({"PIRATED", "ADVERT"}),
       0, true, ""},
      {"description after blanks, own case", Lines({"Hello there", "title:   My Great Tool"}),
       Lines({"Hello there", "title:   My Great Tool"}), 0, false, "My Great Tool"},
      {"pattern and blanks only, next line tried",
       Lines({"TITLE:    ", "Subject: the real one", "TITLE: later"}),
       Lines({"TITLE:    ", "Subject: the real one", "TITLE: later"}), 0, false,
       "the real one"},
      {"removed description line gives none", Lines({"ADVERT", "plain"}), Lines({"plain"}), 1,
       false, ""},
      {"/F passes over blank and one-character lines", Lines({"", "x", "Third line", "fourth"}),
       Lines({"", "x", "Third line", "fourth"}), 0, false, "Third line", true},
      {"/F takes a removed first line", Lines({"ADVERT first", "second"}), Lines({"second"}), 1,
       false, "ADVERT first", true},
      {"/F: a description line wins", Lines({"first", "TITLE: desc"}),
       Lines({"first", "TITLE: desc"}), 0, false, "desc", true},
      {"/F on an empty file", "", "", 0, false, "", true},
      {"/F with a short last line", "x", "x", 0, false, "x", true},
      {"Unix line ends", "keep 1\nADVERT\nkeep 2\n", "keep 1\nkeep 2\n", 1, false, ""},
      {"mixed line ends kept", "a1\r\nADVERT\nb2\rc3\n\rd4", "a1\r\nb2\rc3\n\rd4", 1, false, ""},
      {"long line kept whole", Lines({"ADVERT", long_line, "end"}), Lines({long_line, "end"}),
       1, false, ""},
      {"pattern beyond the 255th character", Lines({std::string(260, 'a') + "PIRATED"}),
       Lines({std::string(260, 'a') + "PIRATED"}), 0, false, ""},
  };
  for (const ScanCase& c : cases) {
    SCOPED_TRACE(c.label);
    host.WriteFile("AREA/F.TXT", c.before);
    // Set for every row, so that a /F row does not carry over into the next one.
    host.settings.use_first_line = c.first_line;
    // Examining finds the same as the scan, and only reads.
    int result = 0;
    std::unique_ptr<InputFile> in = host.disk->OpenRead(kPath, &result);
    ASSERT_NE(in, nullptr);
    // Lines may be cut by default here, so `lines_removed` counts what a rewrite would take out
    // and can be compared with the scan's count.
    const TextFindings examined = ExamineText(*in, host.settings, TextPass::kScan);
    in.reset();
    EXPECT_EQ(host.ReadFile("AREA/F.TXT"), c.before);
    const TextFindings found = Scan(kPath);
    EXPECT_EQ(examined.erase, found.erase);
    EXPECT_EQ(examined.lines_removed, found.lines_removed);
    EXPECT_EQ(examined.description, found.description);
    EXPECT_EQ(found.erase, c.deleted);
    EXPECT_EQ(found.lines_removed, c.lines_removed);
    EXPECT_EQ(found.description, c.description);
    if (!c.deleted) {
      EXPECT_EQ(host.ReadFile("AREA/F.TXT"), c.after);
    }
    // Holds for condemned files too: a delete pattern met after a removed line must leave no
    // half-made copy behind.
    EXPECT_FALSE(CopyLeft());
  }
}

TEST_F(CleaningRulesTest, CheckCountsEveryLineAndGivesNoDescription) {
  // Nine blank lines and a one-character line fill the ten; the advert after them stays.
  const std::string blanks = Lines({"", "", "", "", "", "", "", "", "", "x", "ADVERT"});
  host.WriteFile("AREA/F.TXT", blanks);
  // With /F a scan would take a line as the description; the check must give none even so.
  host.settings.use_first_line = true;
  TextFindings found = Check(kPath);
  EXPECT_EQ(host.ReadFile("AREA/F.TXT"), blanks);
  EXPECT_EQ(found.description, "");
  EXPECT_EQ(found.lines_removed, 0);


  host.WriteFile("AREA/F.TXT", Lines({"ADVERT", "pirated"}));
  found = Check(kPath);
  EXPECT_TRUE(found.erase);
  EXPECT_EQ(host.ReadFile("AREA/F.TXT"), Lines({"ADVERT", "pirated"}));  // left for the erase
}

TEST_F(CleaningRulesTest, FilesThatCannotBeRead) {
  // A file gone, or one that may not be read, gives only why; the disk's own fault stops.
  EXPECT_EQ(Scan("C:\\AREA\\NONE.TXT").open_result, kIoFileNotFound);
  host.WriteFile("AREA/SHUT.TXT", Lines({"TITLE: unseen", "ADVERT"}));
  host.disk->ForgetDirectories();
  for (const int result : {kIoAccessDenied, kIoFileNotFound, kIoReadFault}) {
    SCOPED_TRACE(result);
    FaultyDisk faulty(host.disk.get());
    // The first disk operation of a scan is its open, so this is the call that fails.
    faulty.fail_at = 1;
    faulty.fail_with = result;
    // Stays empty when a stop cuts the scan short, so a value in it proves that the scan returned.
    std::optional<TextFindings> found;
    const int code = StopCode([&] { found = Scan("C:\\AREA\\SHUT.TXT", &faulty); });
    if (result == kIoReadFault) {
      EXPECT_EQ(code, 7);
      continue;
    }
    ASSERT_TRUE(found);
    EXPECT_EQ(found->open_result, result);
    EXPECT_EQ(found->description, "");
    EXPECT_EQ(found->lines_removed, 0);
    EXPECT_EQ(host.ReadFile("AREA/SHUT.TXT"), Lines({"TITLE: unseen", "ADVERT"}));
  }

  // A fifo is never opened, so nothing waits for a writer.
  ASSERT_EQ(mkfifo(host.HostPath("AREA/PIPE.TXT").c_str(), 0644), 0);
  host.disk->ForgetDirectories();
  host.settings.use_first_line = true;
  for (const TextFindings& found : {Scan("C:\\AREA\\PIPE.TXT"), Check("C:\\AREA\\PIPE.TXT")}) {
    EXPECT_EQ(found.description, "");
    EXPECT_FALSE(found.erase);
    EXPECT_EQ(found.lines_removed, 0);
  }
}

TEST_F(CleaningRulesTest, FilesThatMayNotBeCut) {
  struct Case {
    const char* label;
    const char* name;
    std::string text;
    bool read_only;
    bool binary_kind;       // by its name (Check only)
    // Like `description`, not compared in a row with `binary_kind` set, because such a row is only
    // checked, not scanned.
    bool scanned_binary;    // what a scan finds
    std::string description;  // of a scan
    bool erase;             // of a check
    // Empty when no remove pattern is met, and also when a delete pattern ends the pass first:
    // with "PIRATED" put before `nul_head`, the ADVERT line is never reached.
    std::optional<LeftAloneReason> left;  // of a check
  };
  // The length 5 is needed, as a string made from the bare literal would end at its first NUL.
  // That NUL stands at offset 20 (8 + 9 + 3), well inside the head.
  const std::string nul_head = Lines({"ADVERT", "Cracked"}) + std::string("ID3\0\0", 5);
  // The first line takes 13 bytes, so the NUL stands at offset 5013, beyond the 4096 bytes of the
  // head: the file counts as text and its description is read.
  const std::string late_nul = Lines({"TITLE: tool"}) + std::string(5000, 'x') + '\0';
  const std::vector<Case> cases = {
      {"read-only text", "RO.TXT", Lines({"ADVERT", "TITLE: kept"}), true, false, false,
       "kept", false, LeftAloneReason::kReadOnly},
      {"read-only, delete pattern", "RO.TXT", Lines({"TITLE: x", "pirated"}), true, false,
       false, "x", true, std::nullopt},
      {"NUL in the head", "SONG.MP3", nul_head, false, false, true, "", false,
       LeftAloneReason::kBinary},
      {"NUL in the head, delete pattern", "SONG.MP3", "PIRATED\r\n" + nul_head, false, false,
       true, "", true, std::nullopt},
      {"binary by name", "DATA.ZIP", Lines({"TITLE: none", "ADVERT", "keep"}), false, true,
       false, "none", false, LeftAloneReason::kBinary},
      {"NUL after the head", "LATE.DAT", late_nul, false, false, false, "tool", false,
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string file = std::string("AREA/") + c.name;
    const std::string path = std::string("C:\\AREA\\") + c.name;
    host.WriteFile(file, c.text);
    if (c.read_only) chmod(host.HostPath(file).c_str(), 0444);
    host.disk->ForgetDirectories();
    if (!c.binary_kind) {
      // A scan reads a read-only file's description; it does not look into a binary one.
      const TextFindings scanned = Scan(path);
      EXPECT_EQ(scanned.binary, c.scanned_binary);
      EXPECT_EQ(scanned.lines_removed, 0);
      EXPECT_EQ(scanned.description, c.description);
      if (c.scanned_binary) {
        EXPECT_FALSE(scanned.erase);
      }
    }
    // Can follow the scan on the same file because the scan cuts nothing in any of these rows.
    const TextFindings checked = Check(path, c.binary_kind);
    EXPECT_EQ(checked.erase, c.erase);
    EXPECT_EQ(checked.lines_removed, 0);
    EXPECT_EQ(checked.lines_left, c.left);
    EXPECT_EQ(host.ReadFile(file), c.text);
    EXPECT_FALSE(CopyLeft());
    // The first two rows share RO.TXT; left at 0444, it could not be written again by an ordinary
    // user for the second row.
    chmod(host.HostPath(file).c_str(), 0644);
  }
}

TEST_F(CleaningRulesTest, StaleCopyIsWrittenOverAndADirectoryInItsWayLeavesTheDirectoryOut) {
  const std::string text = Lines({"ADVERT", "keep"});
  host.WriteFile("AREA/F.TXT", text);
  host.WriteFile(std::string("AREA/") + kCleanedCopyName, "left over by a killed run");
  host.disk->ForgetDirectories();
  EXPECT_EQ(Scan(kPath).lines_removed, 1);
  EXPECT_EQ(host.ReadFile("AREA/F.TXT"), Lines({"keep"}));
  EXPECT_FALSE(CopyLeft());

  host.WriteFile("AREA/F.TXT", text);
  // A file under the copy's name is simply written over, but a directory cannot be. The disk
  // itself has not failed then, so the scan leaves the directory out instead of stopping the run.
  host.MakeDir(std::string("AREA/") + kCleanedCopyName);
  host.disk->ForgetDirectories();
  EXPECT_THROW(Scan(kPath), DirectoryLeftOut);
  EXPECT_EQ(host.ReadFile("AREA/F.TXT"), text);
  // A disk that fails the copy itself stops the run.
  rmdir(host.HostPath(std::string("AREA/") + kCleanedCopyName).c_str());
  host.disk->ForgetDirectories();
  FaultyDisk faulty(host.disk.get());
  faulty.fail_at = 3;  // the scan's open and the rewrite's succeed, the copy's create fails
  EXPECT_EQ(StopCode([&] { Scan(kPath, &faulty); }), 4);
  // Confirms that the third operation was the copy's create; if the scan gains or loses an earlier
  // disk operation, `fail_at` has to move with it.
  EXPECT_EQ(faulty.failed, std::string("create C:\\AREA\\") + kCleanedCopyName);
  EXPECT_EQ(host.ReadFile("AREA/F.TXT"), text);
}

// A first scan without a fault counts the disk operations; the loop then repeats the scan once for
// each of them, failing the first, the second and so on. After every run the file must hold the
// whole old text or the whole cleaned one.
TEST_F(CleaningRulesTest, NoFailureDuringARewriteLosesTheText) {
  const std::string before = Lines({"one", "ADVERT", "two", "three"});
  const std::string after = Lines({"one", "two", "three"});
  FaultyDisk faulty(host.disk.get());
  host.WriteFile("AREA/F.TXT", before);
  Scan(kPath, &faulty);
  const int operations = faulty.operations;
  // Two opens and the copy's create are the first three operations, and putting the copy in place
  // must follow. A smaller count would let the loop pass without trying the steps that matter.
  ASSERT_GE(operations, 4);
  for (int n = 1; n <= operations; ++n) {
    host.WriteFile("AREA/F.TXT", before);
    std::remove(host.HostPath(std::string("AREA/") + kCleanedCopyName).c_str());
    host.disk->ForgetDirectories();
    faulty.fail_at = n;
    // `fail_at` is compared with this running count, so it has to start from zero for `n` to mean
    // the nth operation of this scan.
    faulty.operations = 0;
    const int code = StopCode([&] { Scan(kPath, &faulty); });
    SCOPED_TRACE(faulty.failed);
    const std::string now = host.ReadFile("AREA/F.TXT");
    // -1 means that no stop was raised: the scan got past the failed operation, and the file must
    // then be fully cleaned.
    if (code == -1) {
      EXPECT_EQ(now, after);
    } else {
      EXPECT_TRUE(code == 4 || code == 7);
      EXPECT_EQ(now, before);
      // The copy stays only when its own erase failed; the next run removes it.
      if (faulty.failed.rfind("erase", 0) != 0) {
        EXPECT_FALSE(CopyLeft());
      }
    }
  }
}

}  // namespace
