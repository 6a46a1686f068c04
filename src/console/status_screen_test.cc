/*
 * Draws the status screen on a TestHost's screen and reads back its characters, colours, cursor
 * and counters. Every test calls DrawStatusScreen first, because the field updates that follow
 * rewrite just their own columns and rely on the frame around them. Whole pictures are compared
 * through Dump, and single fields by cutting a piece out of a row. Screen columns count from 1 but
 * string offsets from 0, so the field at column 21 is cut from offset 20. RowText holds one CP437
 * byte per column, which keeps such offsets valid; Row and the expected pictures are UTF-8, where
 * a box character takes several bytes.
 */
#include "console/status_screen.h"

#include <gtest/gtest.h>

#include <string>

#include "dos/cp437.h"
#include "support/test_host.h"

namespace {

// Row `y` in UTF-8 without its trailing blanks. For a blank row find_last_not_of gives npos, and
// npos + 1 wraps to 0, so everything is erased and the result is "".
std::string Row(const TestHost& host, int y) {
  std::string row = Cp437ToUtf8(host.screen.RowText(y), true);
  return row.erase(row.find_last_not_of(' ') + 1);
}

// Rows 9 to 18 hold no pattern slots; only the flags differ between the settings below.
std::string LowerRows(const std::string& row11, const std::string& row12,
                      const std::string& row14, const std::string& row15,
                      const std::string& row17) {
  // The first line break stands for the empty row 9. Rows 16 and 18 are fixed text with their
  // counters at 0, so this fits only a screen on which nothing has been counted yet.
  return "\n"
         "──── Describtion info ────┬── GRT file info ───┬──────── ASC mode only ─────────\n" +
         row11 + "\n" + row12 +
         "\n"
         "──────────────────────────┴────────────────────┼──────── BIN mode only ─────────\n" +
         row14 + "\n" + row15 +
         "\n"
         " File info──┬─> Found:    0──┬─> Saved..:    0 ├──────────── Other ─────────────\n" +
         row17 +
         "\n"
         "            └─> L.Rem:    0  └─> No Desc:    0 │\n";
}

// Patterns shorter than their slot leave the rest of its shade visible: "WAREZ" covers 5 of 10
// columns. The sixth description pattern, "F", is the first one on row 8. The two exclusion flags
// are shown inverted, so setting exclude_binary and no_subdirs gives NO in both fields.
TEST(StatusScreen, AscSettingsWithShortAndMissingPatterns) {
  TestHost host;
  RunSettings& s = host.settings;
  s.area_path = "C:\\AREA";
  s.system_name = "DEMO BBS";
  s.user_inputs = true;
  s.exclude_binary = true;
  s.no_subdirs = true;
  s.make_great = true;
  s.dir_list_on_top = true;  // no effect in ASC mode
  s.labels_loaded = true;
  s.great_header = GreatHeaderKind::kAsc;
  s.message_file_on = true;
  s.news_lifetime = 30;
  s.delete_file_patterns = {"WAREZ", "0123456789"};
  s.description_line_patterns = {"DESCRIPTION:", "ABCDEFGHIJKLMN", "C", "D", "E", "F"};

  DrawStatusScreen(host.screen, host.settings);

  EXPECT_EQ(host.screen.Dump(),
            "┌──QUILLDEX ver 2.50──┬────>  System name: DEMO BBS <────┬─────────────────────┐\n"
            "└─>Running mode: ASC<─┘                                  └──>User inputs: YES<─┘\n"
            "                      Delete files with  Remove lines with\n"
            " WAREZ▓▓▓▓▓  0123456789  ▓▓▓▓▓▓▓▓▓▓ <─┘  └─> ▓▓▓▓▓▓▓▓▓▓  ▓▓▓▓▓▓▓▓▓▓  ▓▓▓▓▓▓▓▓▓▓\n"
            " ▓▓▓▓▓▓▓▓▓▓  ▓▓▓▓▓▓▓▓▓▓                                  ▓▓▓▓▓▓▓▓▓▓  ▓▓▓▓▓▓▓▓▓▓\n"
            "                            Search describtion lines:\n"
            " DESCRIPTION:▓▓  ABCDEFGHIJKLMN  C▓▓▓▓▓▓▓▓▓▓▓▓▓  D▓▓▓▓▓▓▓▓▓▓▓▓▓  E▓▓▓▓▓▓▓▓▓▓▓▓▓\n"
            " F▓▓▓▓▓▓▓▓▓▓▓▓▓  ▓▓▓▓▓▓▓▓▓▓▓▓▓▓  ▓▓▓▓▓▓▓▓▓▓▓▓▓▓  ▓▓▓▓▓▓▓▓▓▓▓▓▓▓  ▓▓▓▓▓▓▓▓▓▓▓▓▓▓\n" +
                LowerRows(
                    " Use first line.....: NO  │ Make file....: YES │ Binary files in register.: NO",
                    " Look in YAPPLBL.SYS: YES │ Header in top: YES │ Search sub-directory's...: NO",
                    " Working directory: C:\\AREA                    │ Make NEWS file ( 30 days): NO",
                    "                                               │ Put dirlist in top of GRT: NO",
                    "            ├─> New..:    0  ├─> Deleted:    0 │ Make result file.........: YES"));

  // The whole screen is blue, the status window is active and the cursor waits below it.
  for (int y = 1; y <= 25; ++y) EXPECT_EQ(host.screen.At(80, y).attr >> 4, 1) << "row " << y;
  // Writing row 18 ends with a line end, which is what puts the cursor at the start of row 19.
  EXPECT_EQ(host.screen.ScreenCursorX(), 1);
  EXPECT_EQ(host.screen.ScreenCursorY(), 19);
  // From row 19 the first two line ends reach row 21, the window's last; the other three must
  // scroll there rather than move on to row 22.
  for (int i = 0; i < 5; ++i) host.screen.EndLine();  // scrolls inside rows 1-21 only
  EXPECT_EQ(Row(host, 22), "");
  EXPECT_EQ(host.screen.ScreenCursorY(), 21);
}

// Fills every slot of the three lists, 5, 5 and 10, so a wrong slot position would show. Here all
// three conditions for the dirlist line hold, and it reads YES.
TEST(StatusScreen, BinSettingsWithFullLists) {
  TestHost host;
  RunSettings& s = host.settings;
  s.mode = ListMode::kBin;
  // A path as wide as the field is shown whole, with neither padding nor "...".
  s.area_path = "C:\\BBS\\FILES\\AREA\\DOWNLOAD";  // exactly 26
  ASSERT_EQ(s.area_path.size(), 26u);
  s.system_name = "AB      ";
  s.use_first_line = true;
  s.make_great = true;
  s.dir_list_on_top = true;
  s.news_on = true;
  s.news_lifetime = -5;
  s.delete_file_patterns = {"D1", "D2", "D3", "D4", "D5"};
  s.remove_line_patterns = {"R1", "R2", "R3", "R4", "RRRRRRRRRR"};
  s.description_line_patterns = {"S1", "S2", "S3", "S4", "S5", "S6", "S7", "S8", "S9", "S10"};

  DrawStatusScreen(host.screen, host.settings);

  EXPECT_EQ(host.screen.Dump(),
            "┌──QUILLDEX ver 2.50──┬────>  System name: AB       <────┬─────────────────────┐\n"
            "└─>Running mode: BIN<─┘                                  └──>User inputs: NO <─┘\n"
            "                      Delete files with  Remove lines with\n"
            " D1▓▓▓▓▓▓▓▓  D2▓▓▓▓▓▓▓▓  D3▓▓▓▓▓▓▓▓ <─┘  └─> R1▓▓▓▓▓▓▓▓  R2▓▓▓▓▓▓▓▓  R3▓▓▓▓▓▓▓▓\n"
            " D4▓▓▓▓▓▓▓▓  D5▓▓▓▓▓▓▓▓                                  R4▓▓▓▓▓▓▓▓  RRRRRRRRRR\n"
            "                            Search describtion lines:\n"
            " S1▓▓▓▓▓▓▓▓▓▓▓▓  S2▓▓▓▓▓▓▓▓▓▓▓▓  S3▓▓▓▓▓▓▓▓▓▓▓▓  S4▓▓▓▓▓▓▓▓▓▓▓▓  S5▓▓▓▓▓▓▓▓▓▓▓▓\n"
            " S6▓▓▓▓▓▓▓▓▓▓▓▓  S7▓▓▓▓▓▓▓▓▓▓▓▓  S8▓▓▓▓▓▓▓▓▓▓▓▓  S9▓▓▓▓▓▓▓▓▓▓▓▓  S10▓▓▓▓▓▓▓▓▓▓▓\n" +
                LowerRows(
                    " Use first line.....: YES │ Make file....: YES │ Binary files in register.: YES",
                    " Look in YAPPLBL.SYS: NO  │ Header in top: NO  │ Search sub-directory's...: YES",
                    " Working directory: C:\\BBS\\FILES\\AREA\\DOWNLOAD │ Make NEWS file ( -5 days): YES",
                    "                                               │ Put dirlist in top of GRT: YES",
                    "            ├─> New..:    0  ├─> Deleted:    0 │ Make result file.........: NO"));
}

// Each case breaks one of the conditions that dir_list_on_top depends on, the mode or make_great,
// and the screen must answer NO although the flag itself is set.
TEST(StatusScreen, DirListOnTopNeedsBinAndGreat) {
  struct Case {
    ListMode mode;
    bool great;
  } cases[] = {{ListMode::kAsc, true}, {ListMode::kBin, false}};
  for (const Case& c : cases) {
    TestHost host;
    host.settings.mode = c.mode;
    host.settings.make_great = c.great;
    host.settings.dir_list_on_top = true;
    DrawStatusScreen(host.screen, host.settings);
    EXPECT_EQ(host.screen.RowText(15).substr(76, 3), "NO ");
  }
}

// The 30-character path keeps its last 23 characters behind "...", which makes 26 again.
TEST(StatusScreen, WorkingDirectoryFieldKeepsItsWidth) {
  TestHost host;
  host.settings.area_path = "C:\\BBS\\FILES\\AREA\\DOWNLOAD\\NEW";  // 30 characters
  DrawStatusScreen(host.screen, host.settings);
  EXPECT_EQ(host.screen.RowText(14).substr(20, 26), "...FILES\\AREA\\DOWNLOAD\\NEW");

  struct Case {
    std::string path, shown;
  } cases[] = {
      {"C:\\", "C:\\                       "},
      {"C:\\BBS\\FILES\\AREA\\DOWNLOAD", "C:\\BBS\\FILES\\AREA\\DOWNLOAD"},
      {"C:\\BBS\\FILES\\AREA\\DOWNLOAD\\NEW", "...FILES\\AREA\\DOWNLOAD\\NEW"},
  };
  // All cases write to the same screen, so "C:\" comes right after a full field and needs its 23
  // blanks to wipe the older path.
  for (const Case& c : cases) {
    ShowWorkingDirectory(host.screen, c.path);
    std::string row = host.screen.RowText(14);
    EXPECT_EQ(row.substr(0, 20), " Working directory: ") << c.path;
    EXPECT_EQ(row.substr(20, 26), c.shown) << c.path;
    // The blank and the vertical line right after the field must survive, which shows that nothing
    // was written past column 46. The cursor then rests at 21 + 26 = 47.
    EXPECT_EQ(row.substr(46, 4), " \xB3 M") << c.path;
    EXPECT_EQ(host.screen.ScreenCursorX(), 47);
  }
}

// The limits are uneven because the minus sign takes a column: 999 and -99 just fit, while 1000
// and -100 need four columns and turn into "***".
TEST(StatusScreen, NewsLifetimeFitsThreeColumns) {
  struct Case {
    int days;
    const char* shown;
  } cases[] = {{0, "  0"}, {999, "999"}, {-99, "-99"}, {1000, "***"}, {-100, "***"},
               {32767, "***"}};
  for (const Case& c : cases) {
    TestHost host;
    host.settings.news_lifetime = c.days;
    DrawStatusScreen(host.screen, host.settings);
    std::string row = host.screen.RowText(14);
    EXPECT_EQ(row.substr(65, 3), c.shown) << c.days;
    // The text after the number must stay at its offset; a fourth character in the field would
    // push it to the right.
    EXPECT_EQ(row.substr(68, 8), " days): ") << c.days;
  }
}

// Uses a different total for nearly every counter, so that a value landing in another counter's
// field is noticed. Repeated calls add up, as the 12 single steps of kNew show.
TEST(StatusScreen, CountAndShowWritesEachCounterInItsField) {
  TestHost host;
  DrawStatusScreen(host.screen, host.settings);
  for (int i = 0; i < 3; ++i) CountAndShow(host.screen, host.counters, Counter::kFound);
  CountAndShow(host.screen, host.counters, Counter::kSaved);
  for (int i = 0; i < 12; ++i) CountAndShow(host.screen, host.counters, Counter::kNew);
  CountAndShow(host.screen, host.counters, Counter::kDeleted);
  CountAndShow(host.screen, host.counters, Counter::kLinesRemoved, 4);  // the lines one file lost
  for (int i = 0; i < 7; ++i) CountAndShow(host.screen, host.counters, Counter::kNoDescription);

  EXPECT_EQ(Row(host, 16),
            " File info──┬─> Found:    3──┬─> Saved..:    1 ├──────────── Other ─────────────");
  EXPECT_EQ(Row(host, 17),
            "            ├─> New..:   12  ├─> Deleted:    1 │ Make result file.........: NO");
  EXPECT_EQ(Row(host, 18), "            └─> L.Rem:    4  └─> No Desc:    7 │");
  const RunCounters& c = host.counters;
  EXPECT_EQ(c.found, 3);
  EXPECT_EQ(c.saved, 1);
  EXPECT_EQ(c.new_files, 12);
  EXPECT_EQ(c.deleted, 1);
  EXPECT_EQ(c.lines_removed, 4);
  EXPECT_EQ(c.no_desc, 7);
  // The cursor stays where the last number ended.
  EXPECT_EQ(host.screen.ScreenCursorX(), 47);
  // The last call wrote kNoDescription, whose field starts at column 43 of row 18; four columns on
  // is 47.
  EXPECT_EQ(host.screen.ScreenCursorY(), 18);
}

// Counter has char as its fixed underlying type, so casting any char to it is well defined. Such a
// value matches no case in CounterField, and CountAndShow returns before it moves the cursor or
// adds anything. Letters count exactly: 'f' is not 'F', and the lines-removed counter answers to
// 'R', not 'L'.
TEST(StatusScreen, UnknownLetterChangesNothing) {
  TestHost host;
  DrawStatusScreen(host.screen, host.settings);
  // Gives the screen, the cursor and one counter a state that differs from a fresh drawing, so
  // that a reset would be seen as well as a stray write.
  CountAndShow(host.screen, host.counters, Counter::kFound);
  const std::string before = host.screen.Dump();
  const int x = host.screen.ScreenCursorX(), y = host.screen.ScreenCursorY();
  for (char letter : {'f', 'X', 'L', '\0'}) {
    CountAndShow(host.screen, host.counters, static_cast<Counter>(letter));
  }
  EXPECT_EQ(host.screen.Dump(), before);
  EXPECT_EQ(host.screen.ScreenCursorX(), x);
  EXPECT_EQ(host.screen.ScreenCursorY(), y);
  const RunCounters& c = host.counters;
  EXPECT_EQ(c.found + c.saved + c.new_files + c.deleted + c.lines_removed + c.no_desc, 1);
}

// The field starts at column 43 and is four wide. The fifth digit of 10000 takes the blank in
// column 47 and stops just before the frame in column 48.
TEST(StatusScreen, FiveDigitCounterWidensItsField) {
  TestHost host;
  DrawStatusScreen(host.screen, host.settings);
  host.counters.saved = 9999;
  CountAndShow(host.screen, host.counters, Counter::kSaved);
  EXPECT_EQ(Row(host, 16),
            " File info──┬─> Found:    0──┬─> Saved..: 10000├──────────── Other ─────────────");
  EXPECT_EQ(host.counters.saved, 10000);
}

// What the wide value covered differs by row: blanks, line characters or a corner. 1000000 in the
// L.Rem field runs from column 24 to 30 and covers two blanks and the corner of the next field;
// going back to 1 must bring all three back. The last case adds 0, so the width stays at five and
// nothing is restored.
TEST(StatusScreen, ANarrowerValueLeavesNoDigitOfTheWiderOne) {
  // Each counter goes up to the value, then back down by `back`; its row shows only the new
  // value and what the row showed before the field widened.
  struct Case {
    Counter counter;
    int64_t value, back;
    int row;
    std::string shown;
  } cases[] = {
      {Counter::kLinesRemoved, 10000, -1, 18, "            └─> L.Rem: 9999  └─> No Desc:    0 │"},
      {Counter::kLinesRemoved, 1000000, -999999, 18, "            └─> L.Rem:    1  └─> No Desc:    0 │"},
      {Counter::kFound, 10000, -1, 16,
       " File info──┬─> Found: 9999──┬─> Saved..:    0 ├──────────── Other ─────────────"},
      {Counter::kFound, 123456, -123450, 16,
       " File info──┬─> Found:    6──┬─> Saved..:    0 ├──────────── Other ─────────────"},
      {Counter::kSaved, 10000, -10001, 16,
       " File info──┬─> Found:    0──┬─> Saved..:   -1 ├──────────── Other ─────────────"},
      {Counter::kDeleted, 10000, -1, 17,
       "            ├─> New..:    0  ├─> Deleted: 9999 │ Make result file.........: NO"},
      {Counter::kNoDescription, 10000, 0, 18, "            └─> L.Rem:    0  └─> No Desc: 10000│"},
  };
  for (const Case& c : cases) {
    TestHost host;
    DrawStatusScreen(host.screen, host.settings);
    CountAndShow(host.screen, host.counters, c.counter, c.value);
    // The negative step is what narrows the field: 10000 - 1 gives 9999, and 10000 - 10001 gives
    // -1, right-aligned with its sign.
    CountAndShow(host.screen, host.counters, c.counter, c.back);
    EXPECT_EQ(Row(host, c.row), c.shown)
        << static_cast<char>(c.counter) << " " << c.value << " " << c.back;
  }
}

// The two windows share rows 19 to 21, so messages may overwrite that part of the status window
// but must not touch rows 1 to 18.
TEST(StatusScreen, MessageWindowThenStatusWindowAgain) {
  TestHost host;
  DrawStatusScreen(host.screen, host.settings);
  const std::string rows1to18 = host.screen.Dump();

  OpenMessageWindow(host.screen);
  EXPECT_EQ(host.screen.ScreenCursorX(), 1);
  EXPECT_EQ(host.screen.ScreenCursorY(), 19);
  host.screen.WriteLine("Describtion of FILE.TXT?");
  // With the question, seven lines go into six rows. Five line ends bring the cursor from row 19
  // to row 24 and the other two scroll, so the question is gone, row 23 holds the last answer and
  // row 24 is empty.
  for (int i = 0; i < 6; ++i) host.screen.WriteLine("answer");  // scrolls within rows 19-24
  EXPECT_EQ(host.screen.Dump().substr(0, rows1to18.size()), rows1to18);
  EXPECT_EQ(Row(host, 24), "");
  EXPECT_EQ(Row(host, 23), "answer");
  EXPECT_EQ(host.screen.At(1, 24).attr >> 4, 1);  // cleared in blue

  // Opening the window again clears the old answers. RestoreStatusWindow clears nothing itself, so
  // without this call they would remain on the screen.
  OpenMessageWindow(host.screen);
  RestoreStatusWindow(host.screen);
  EXPECT_EQ(host.screen.ScreenCursorX(), 1);
  EXPECT_EQ(host.screen.ScreenCursorY(), 1);
  CountAndShow(host.screen, host.counters, Counter::kFound);
  // Offset 22 is the blank before the field, followed by its four columns. The counter lands on
  // row 16 as before, now that the status window is active again.
  EXPECT_EQ(host.screen.RowText(16).substr(22, 5), "    1");
  EXPECT_EQ(Row(host, 19), "");
}

// ResetConsole changes the background without clearing, so the counters stay readable and black
// appears only where something is written afterwards. "Program end..." is 14 characters long,
// which leaves column 20 of its row blue.
TEST(StatusScreen, ResetConsoleLeavesCursorBelowCountersOnBlack) {
  TestHost host;
  DrawStatusScreen(host.screen, host.settings);
  ResetConsole(host.screen);
  EXPECT_EQ(host.screen.ScreenCursorX(), 1);
  EXPECT_EQ(host.screen.ScreenCursorY(), 20);
  host.screen.WriteLine("Program end...");
  EXPECT_EQ(Row(host, 20), "Program end...");
  EXPECT_EQ(host.screen.At(1, 20).attr >> 4, 0);
  EXPECT_EQ(host.screen.At(20, 20).attr >> 4, 1);  // what was there keeps its colour
  // The full screen is the window again: the cursor can reach row 25.
  host.screen.GoTo(1, 25);
  EXPECT_EQ(host.screen.ScreenCursorY(), 25);
}

}  // namespace
