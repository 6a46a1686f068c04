/*
 * Plays whole dialogues by feeding keys to a test keyboard and checks the description that comes
 * out. Since each question and each wait takes its key from the same feed, the keys left for the
 * description also tell how many pages were shown. The file cases further check the bells, that
 * the rows above the message window come back and that no key is left over.
 */
#include "register/operator_input.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/run_context.h"
#include "register/entry_collection.h"
#include "support/test_host.h"

namespace {

// Lines count from 1, so the default long_line of 0 makes no line long.
std::string NumberedLines(int count, int long_line = 0, size_t long_length = 0) {
  std::string text;
  for (int i = 1; i <= count; ++i) {
    text += i == long_line ? std::string(long_length, 'w') : "line " + std::to_string(i);
    text += "\r\n";
  }
  return text;
}

class OperatorInputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host.MakeDir("AREA");
    // Something to restore above the message window.
    for (int row = 1; row <= 18; ++row) host.screen.WriteLine("status row " + std::to_string(row));
    host.screen.SetWindow(1, 19, 80, 24);
  }

  std::vector<std::string> TopRows() const {
    std::vector<std::string> rows;
    for (int row = 1; row <= 18; ++row) rows.push_back(host.screen.RowText(row));
    return rows;
  }

  TestHost host;
};

struct FileCase {
  const char* label;
  const char* name;
  // An empty string makes an empty file, which opens and shows one blank page; null leaves the
  // file out, so that opening it fails.
  const char* contents;  // null: no such file
  std::string keys;
  std::string description;
  int bells;
};

TEST_F(OperatorInputTest, FileDescriptionDialogues) {
  // 30 lines make a page of 23 and one of 7. The cases keep pointers into these strings, which
  // must therefore outlive them.
  const std::string thirty = NumberedLines(30);
  // With 80 characters the fifth line takes two rows, 24 in all, so one line is left for a second
  // page: the second Y asks for it, k leaves it and "d" is the description. With 79 the text fits
  // one page, the second Y answers the closing notice and "kd" is typed.
  const std::string wide80 = NumberedLines(23, 5, 80);
  const std::string wide79 = NumberedLines(23, 5, 79);
  const std::vector<FileCase> cases = {
      {"not viewed", "F.TXT", "text\r\n", "nDisk tools\n", "Disk tools", 0},
      {"two pages, then the end", "F.TXT", thirty.c_str(), "yyk" "Two pages\n", "Two pages", 0},
      {"more text refused", "F.TXT", thirty.c_str(), "YN" "Stopped\n", "Stopped", 0},
      {"80 characters take two rows", "F.TXT", wide80.c_str(), "YYkd\n", "d", 0},
      {"79 characters take one row", "F.TXT", wide79.c_str(), "YYkd\n", "kd", 0},
      {"empty file", "F.TXT", "", "Ykd\n", "d", 0},
      {"unopenable file", "GONE.TXT", nullptr, "Ykd\n", "d", 0},
      {"other keys at the question", "F.TXT", "text\r\n", "x?nd\n", "d", 2},
      {"binary kind is not offered", "TOOLS.ZIP", "PK", "nd\n", "nd", 0},
      {"Enter at once", "F.TXT", "text\r\n", "n\n", "", 0},
      {"48th character refused", "F.TXT", "text\r\n", "n" + std::string(48, 'a') + "\n",
       std::string(47, 'a'), 1},
      {"end of input", "F.TXT", "text\r\n", "", "", 0},
      {"end of input while viewing", "F.TXT", thirty.c_str(), "Y", "", 0},
  };
  for (const FileCase& c : cases) {
    SCOPED_TRACE(c.label);
    if (c.contents) host.WriteFile(std::string("AREA/") + c.name, c.contents);
    const std::vector<std::string> before = TopRows();
    // One host serves all cases, so the count must start again for each.
    host.sound.bells = 0;
    host.keyboard.Feed(c.keys);
    // Shows that an empty answer replaces the old text.
    std::string description = "stale";
    RunContext run = host.Context();
    AskFileDescription(run, "C:\\AREA", c.name, IsBinaryFile(c.name), &description);
    EXPECT_EQ(description, c.description);
    EXPECT_EQ(host.sound.bells, c.bells);
    EXPECT_EQ(TopRows(), before);
    // A leftover key would mean a question was skipped, and would run into the next case.
    EXPECT_FALSE(host.keyboard.KeyPressed());
    host.screen.SetWindow(1, 19, 80, 24);
  }
}

// The 61st character is refused with one bell, and Enter then ends the line at 60.
TEST_F(OperatorInputTest, DirectoryDescriptionTakesSixty) {
  host.keyboard.Feed(std::string(61, 'd') + "\n");
  std::string description;
  RunContext run = host.Context();
  AskDirectoryDescription(run, "GAMES", &description);
  EXPECT_EQ(description, std::string(60, 'd'));
  EXPECT_EQ(host.sound.bells, 1);

  AskDirectoryDescription(run, "GAMES", &description);  // the input has ended
  EXPECT_EQ(description, "");
}

}  // namespace
