#include "console/status_screen.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "core/text.h"
#include "terminal/screen.h"

namespace {

// CP437 box and shade characters.
constexpr char kHorizontal = '\xC4';   // single horizontal line
constexpr char kShade = '\xB2';        // dark shade, the empty pattern slot
const std::string kVertical = "\xB3";
const std::string kTopLeft = "\xDA";
const std::string kTopRight = "\xBF";
const std::string kBottomLeft = "\xC0";
const std::string kBottomRight = "\xD9";
const std::string kTeeDown = "\xC2";
const std::string kTeeUp = "\xC1";
const std::string kTeeRight = "\xC3";
const std::string kCross = "\xC5";

// The status window holds the status screen; the message window lies over its bottom rows.
constexpr int kStatusBottom = 21;
constexpr int kMessageTop = 19;
constexpr int kMessageBottom = 24;
constexpr int kBlue = 1;
constexpr int kBlack = 0;

constexpr int kWorkingDirectoryX = 21;
constexpr int kWorkingDirectoryY = 14;
constexpr int kWorkingDirectoryWidth = 26;
constexpr size_t kCounterWidth = 4;

std::string Line(int n) { return std::string(n, kHorizontal); }
std::string Blanks(int n) { return std::string(n, ' '); }

/// The text of a news lifetime in the 3 columns of row 14; "***" when it does not fit.
std::string LifetimeField(int days) {
  if (days > 999 || days < -99) return "***";
  std::string text = std::to_string(days);
  return Blanks(3 - static_cast<int>(text.size())) + text;
}

/// The 26-column form of a path: padded, whole, or "..." and its last 23 characters.
std::string WorkingDirectoryField(const std::string& path) {
  const size_t width = kWorkingDirectoryWidth;
  if (path.size() <= width) return path + Blanks(static_cast<int>(width - path.size()));
  return "..." + path.substr(path.size() - (width - 3));
}

/// Where a counter's field starts, by its letter; false for any other letter.
bool CounterField(RunCounters& c, Counter which, int64_t** counter, int* x, int* y) {
  switch (which) {
    case Counter::kFound: *counter = &c.found; *x = 24; *y = 16; return true;
    case Counter::kSaved: *counter = &c.saved; *x = 43; *y = 16; return true;
    case Counter::kNew: *counter = &c.new_files; *x = 24; *y = 17; return true;
    case Counter::kDeleted: *counter = &c.deleted; *x = 43; *y = 17; return true;
    case Counter::kLinesRemoved: *counter = &c.lines_removed; *x = 24; *y = 18; return true;
    case Counter::kNoDescription: *counter = &c.no_desc; *x = 43; *y = 18; return true;
  }
  return false;
}

/// Rows 16 to 18 as drawn, every counter at 0 (row 17 up to its setting).
std::string CounterRow(int y) {
  switch (y) {
    case 16:
      return " File info" + Line(2) + kTeeDown + Line(1) + "> Found:    0" + Line(2) + kTeeDown +
             Line(1) + "> Saved..:    0 " + kTeeRight + Line(12) + " Other " + Line(13);
    case 17:
      return Blanks(12) + kTeeRight + Line(1) + "> New..:    0  " + kTeeRight + Line(1) +
             "> Deleted:    0 " + kVertical + " Make result file.........: ";
    case 18:
      return Blanks(12) + kBottomLeft + Line(1) + "> L.Rem:    0  " + kBottomLeft + Line(1) +
             "> No Desc:    0 " + kVertical;
    default:
      return "";
  }
}

/// What the counter row `y` showed as drawn in `count` columns from column `x`.
std::string DrawnCells(int y, int x, int count) {
  std::string row = CounterRow(y);
  row.resize(std::max<size_t>(row.size(), static_cast<size_t>(x - 1 + count)), ' ');
  return row.substr(x - 1, count);
}

/// How many characters a counter's value takes: its digits and a minus sign.
size_t Digits(int64_t value) {
  size_t count = value < 0 ? 2 : 1;
  for (uint64_t rest = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
       rest >= 10; rest /= 10) {
    ++count;
  }
  return count;
}

/// A counter's text: right-aligned in its 4 columns, wider when it needs more.
std::string CounterText(int64_t value) {
  std::string text = std::to_string(value);
  if (text.size() < kCounterWidth) text.insert(0, kCounterWidth - text.size(), ' ');
  return text;
}

struct Slot {
  int x, y;
};

/// Writes the patterns over the first slots; slots beyond the list keep their shade.
void FillSlots(Screen& screen, const std::vector<std::string>& patterns,
               const std::vector<Slot>& slots, size_t width) {
  for (size_t i = 0; i < patterns.size() && i < slots.size(); ++i) {
    screen.GoTo(slots[i].x, slots[i].y);
    screen.Write(patterns[i].substr(0, width));
  }
}

void WriteRows1To8(Screen& screen, const RunSettings& s) {
  const std::string shade10(10, kShade);
  const std::string shade14(14, kShade);

  // Rows 1 and 2 fill the width; the 80th character takes the cursor to the next row.
  screen.Write(kTopLeft + Line(2) + "QUILLDEX " + kVersionText + Line(2) + kTeeDown + Line(4) +
               ">  System name: " + FixedWidth(s.system_name, 8) + " <" + Line(4) + kTeeDown + Line(21) +
               kTopRight);
  screen.Write(kBottomLeft + Line(1) + ">Running mode: " + ListModeText(s.mode) + "<" +
               Line(1) + kBottomRight + Blanks(34) + kBottomLeft + Line(2) + ">User inputs: " +
               YesNo(s.user_inputs) + "<" + Line(1) + kBottomRight);
  screen.WriteLine(Blanks(22) + "Delete files with  Remove lines with");
  screen.WriteLine(" " + shade10 + "  " + shade10 + "  " + shade10 + " <" + Line(1) +
                   kBottomRight + "  " + kBottomLeft + Line(1) + "> " + shade10 + "  " +
                   shade10 + "  " + shade10);
  screen.WriteLine(" " + shade10 + "  " + shade10 + Blanks(34) + shade10 + "  " + shade10);
  screen.WriteLine(Blanks(28) + "Search describtion lines:");
  const std::string search_row = " " + shade14 + "  " + shade14 + "  " + shade14 + "  " +
                                 shade14 + "  " + shade14;
  screen.WriteLine(search_row);
  screen.WriteLine(search_row);

  FillSlots(screen, s.delete_file_patterns, {{2, 4}, {14, 4}, {26, 4}, {2, 5}, {14, 5}}, 10);
  FillSlots(screen, s.remove_line_patterns, {{46, 4}, {58, 4}, {70, 4}, {58, 5}, {70, 5}}, 10);
  FillSlots(screen, s.description_line_patterns,
            {{2, 7}, {18, 7}, {34, 7}, {50, 7}, {66, 7},
             {2, 8}, {18, 8}, {34, 8}, {50, 8}, {66, 8}},
            14);
}

void WriteRows10To18(Screen& screen, const RunSettings& s) {
  const bool dirlist_on_top = s.dir_list_on_top && s.make_great && s.mode == ListMode::kBin;

  screen.GoTo(1, 10);
  screen.Write(Line(4) + " Describtion info " + Line(4) + kTeeDown + Line(2) +
               " GRT file info " + Line(3) + kTeeDown + Line(8) + " ASC mode only " + Line(9));
  screen.WriteLine(" Use first line.....: " + YesNo(s.use_first_line) + " " + kVertical +
                   " Make file....: " + YesNo(s.make_great) + " " + kVertical +
                   " Binary files in register.: " + YesNo(!s.exclude_binary));
  screen.WriteLine(" Look in YAPPLBL.SYS: " + YesNo(s.labels_loaded) + " " + kVertical +
                   " Header in top: " + YesNo(s.great_header != GreatHeaderKind::kNone) + " " +
                   kVertical + " Search sub-directory's...: " + YesNo(!s.no_subdirs));
  screen.Write(Line(26) + kTeeUp + Line(20) + kCross + Line(8) + " BIN mode only " + Line(9));
  screen.WriteLine(" Working directory: " + WorkingDirectoryField(s.area_path) + " " +
                   kVertical + " Make NEWS file (" + LifetimeField(s.news_lifetime) +
                   " days): " + YesNo(s.news_on));
  screen.WriteLine(Blanks(47) + kVertical + " Put dirlist in top of GRT: " +
                   YesNo(dirlist_on_top));
  screen.Write(CounterRow(16));
  screen.WriteLine(CounterRow(17) + YesNo(s.message_file_on));
  screen.WriteLine(CounterRow(18));
}

}  // namespace

void DrawStatusScreen(Screen& screen, const RunSettings& settings) {
  screen.SetWindow(1, 1, Screen::kWidth, Screen::kHeight);
  screen.SetBackground(kBlue);
  screen.ClearWindow();
  RestoreStatusWindow(screen);
  WriteRows1To8(screen, settings);
  WriteRows10To18(screen, settings);
}

void CountAndShow(Screen& screen, RunCounters& counters, Counter which, int64_t count) {
  int64_t* counter = nullptr;
  int x = 0, y = 0;
  if (!CounterField(counters, which, &counter, &x, &y)) return;
  const size_t shown_before = std::max<size_t>(Digits(*counter), kCounterWidth);
  *counter += count;
  const std::string text = CounterText(*counter);
  // A field that a wider value widened to the right gets back what it covered, so that no
  // digit of the wider value stays behind (10000, then 9999, must not read 99991).
  if (text.size() < shown_before) {
    const int after = x + static_cast<int>(text.size());
    screen.GoTo(after, y);
    screen.Write(DrawnCells(y, after, static_cast<int>(shown_before - text.size())));
  }
  screen.GoTo(x, y);
  screen.Write(text);
}

void ShowWorkingDirectory(Screen& screen, const std::string& path) {
  screen.GoTo(kWorkingDirectoryX, kWorkingDirectoryY);
  screen.Write(WorkingDirectoryField(path));
}

void OpenMessageWindow(Screen& screen) {
  screen.SetWindow(1, kMessageTop, Screen::kWidth, kMessageBottom);
  screen.ClearWindow();
}

void RestoreStatusWindow(Screen& screen) {
  screen.SetWindow(1, 1, Screen::kWidth, kStatusBottom);
}

void ResetConsole(Screen& screen) {
  screen.SetWindow(1, 1, Screen::kWidth, Screen::kHeight);
  screen.GoTo(1, 20);
  screen.SetBackground(kBlack);
}
