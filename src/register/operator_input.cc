/*
 * Asks the operator to type a description for a file or sub-directory that has none. Both entry
 * points open the message window, name the item and end in ReadDescription, which reads the line
 * and brings the status window back. A file not of a binary kind can first be paged through on the
 * full screen.
 */
#include "register/operator_input.h"

#include <memory>

#include "console/console_input.h"
#include "console/status_screen.h"
#include "core/run_context.h"
#include "disk/disk_interface.h"
#include "terminal/screen.h"
#include "register/register_format.h"

namespace {

constexpr int kPageRows = 23;
constexpr size_t kRowWidth = 79;  // a longer line wraps to the next screen row
constexpr char kFieldMark = '\xB2';

KeySet YesNoKeys() {
  KeySet keys;
  keys.set('Y');
  keys.set('N');
  return keys;
}

/// Shows the open text file page by page on the whole screen, until it ends or the
/// operator has seen enough.
void ShowPages(RunContext& run, InputFile* file) {
  Screen& screen = run.screen;
  std::string line;
  for (;;) {
    for (int rows = 0; rows < kPageRows;) {
      ++rows;
      // Past the end of the file the loop goes on with blank rows, so a short last page, or an
      // empty file, still fills the page before the closing message.
      if (file->AtEnd()) {
        screen.EndLine();
        continue;
      }
      file->ReadLine(&line);
      screen.WriteLine(line);
      // Counts the extra rows of a wrapped line: 200 characters leave 121, then 42, so two are
      // added to the one already counted. A long line is never split between pages, so the last
      // one may take the count past kPageRows.
      for (size_t left = line.size(); left > kRowWidth; left -= kRowWidth) ++rows;
    }
    screen.EndLine();
    if (file->AtEnd()) {
      screen.Write("No more text in file. Press key to continue !");
      WaitForAnyKey(run.keyboard);
      return;
    }
    const HotKeyAnswer answer = HotKeyPrompt(run.screen, run.keyboard, run.sound,
                                             "Will you see more text ?  %!Yes, %!No ", 1, 25,
                                             YesNoKeys(), KeySet());
    screen.EndLine();
    if (answer.key == 'N') return;
  }
}

/// Offers to show a text file on the whole screen; the screen comes back as it was.
void OfferViewing(RunContext& run, const std::string& path) {
  Screen& screen = run.screen;
  const HotKeyAnswer answer = HotKeyPrompt(run.screen, run.keyboard, run.sound,
                                           "Will you see the file on screen ?  %!Yes, %!No ",
                                           1, 2, YesNoKeys(), KeySet());
  if (answer.key != 'Y') return;
  // Saved before the window is widened and cleared; a failed open also runs on to Restore, so its
  // message does not stay behind.
  const Screen::Saved saved = screen.Save();
  screen.SetWindow(1, 1, Screen::kWidth, Screen::kHeight);
  screen.ClearWindow();
  int result = 0;
  std::unique_ptr<InputFile> file = run.disk.OpenRead(path, &result);
  if (!file) {
    screen.WriteLine("Error opening the file ... Press any key to continue !");
    WaitForAnyKey(run.keyboard);
  } else {
    ShowPages(run, file.get());
    file.reset();
  }
  screen.Restore(saved);
}

/// The description prompt under the field marks; reads at most `limit` characters.
std::string ReadDescription(RunContext& run, int limit) {
  Screen& screen = run.screen;
  screen.WriteLine("Write describtion or press <ENTER> to leave empty: ");
  screen.Write(std::string(static_cast<size_t>(limit), kFieldMark));
  // Back to the first column, so that typing overwrites the marks. The row is read after they are
  // drawn, so `limit` must fit on one row of the window.
  screen.GoTo(1, screen.CursorY());
  std::string text = ReadLineLimited(run.screen, run.keyboard, run.sound, limit);
  screen.ClearWindow();
  RestoreStatusWindow(screen);
  return text;
}

}  // namespace

void AskFileDescription(RunContext& run, const std::string& directory, const std::string& name,
                        bool binary_kind, std::string* description) {
  Screen& screen = run.screen;
  OpenMessageWindow(screen);
  screen.WriteLine("The file " + name + " has no describtion.");
  if (!binary_kind) {
    OfferViewing(run, directory + "\\" + name);
    // The question was asked in between, so the window is opened anew even when the answer was no.
    OpenMessageWindow(screen);
  }
  *description = ReadDescription(run, kDescriptionMaxLength);
}

// The text is handed back as typed; WriteBinHeader converts it for the box line.
void AskDirectoryDescription(RunContext& run, const std::string& name, std::string* description) {
  Screen& screen = run.screen;
  OpenMessageWindow(screen);
  screen.WriteLine("The directory " + name + " has no describtion.");
  *description = ReadDescription(run, kHeaderDescriptionWidth);
}
