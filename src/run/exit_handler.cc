/*
 * Tells the operator how a run ended. RunProgram calls ShowStop first, for a run that ended in a
 * stop, and ExitHandler last, which writes either a closing line or the report file.
 * WriteCrashReport makes the same report from inside a signal handler. Both reports go through
 * FormatReport, which fills a FixedText on the caller's stack, so one layout serves the ordinary
 * end, where allocating is allowed, and the crash, where it is not.
 */
#include "run/exit_handler.h"

#include <initializer_list>
#include <memory>
#include <string>

#include "console/console_input.h"
#include "console/date_texts.h"
#include "console/status_screen.h"
#include "core/stops.h"
#include "core/text.h"
#include "outputs/message_posting.h"
#include "disk/disk_interface.h"
#include "terminal/dos_services.h"
#include "terminal/screen.h"
#include "process/signals.h"

namespace {

constexpr const char* kReportName = "QUILLDEX.ERR";

// CP437 line, box and shade characters of the report.
constexpr char kHorizontal = '\xC4';
constexpr const char* kVertical = "\xB3";
constexpr const char* kTopLeft = "\xDA";
constexpr const char* kTopRight = "\xBF";
constexpr const char* kBottomLeft = "\xC0";
constexpr const char* kBottomRight = "\xD9";
constexpr const char* kTeeDown = "\xC2";
constexpr const char* kTeeUp = "\xC1";
constexpr char kShade = '\xB1';

/// Text built in a fixed buffer, without allocating and with no library call, so that the
/// handler of a crash can build the report as well. What does not fit is dropped.
class FixedText {
 public:
  template <typename... Texts>
  void Add(const char* text, Texts... more) {
    while (*text) Put(*text++);
    // Recurses with one text fewer; the condition ends it at compile time, as there is no Add
    // without arguments.
    if constexpr (sizeof...(more) > 0) Add(more...);
  }
  void Repeat(char c, int n) {
    for (int i = 0; i < n; ++i) Put(c);
  }
  /// A horizontal line of pieces `widths` wide, `joint` between each two.
  void Rule(const char* joint, std::initializer_list<int> widths) {
    // Empty for the first piece, so that joints stand only between pieces: widths 20, 10, 14 and
    // 30 give 74 + 3 joints = 77 columns.
    const char* between = "";
    for (int width : widths) {
      Add(between);
      Repeat(kHorizontal, width);
      between = joint;
    }
  }
  /// `text` right-aligned in `width` columns (wider when it is longer).
  void PadLeft(const char* text, size_t width) {
    size_t length = 0;
    while (text[length]) ++length;
    if (length < width) Repeat(' ', static_cast<int>(width - length));
    Add(text);
  }
  void Number(int64_t value, size_t width) {
    // Room for the longest value: 19 digits, a sign and the closing zero byte make 21.
    char digits[24];
    char* at = digits + sizeof digits;
    *--at = '\0';
    const bool negative = value < 0;
    // Negated as unsigned, because the smallest int64_t has no positive counterpart.
    uint64_t rest = negative ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    // The body runs at least once, so that 0 gives one digit and not an empty text.
    do {
      *--at = static_cast<char>('0' + rest % 10);
      rest /= 10;
    } while (rest != 0);
    if (negative) *--at = '-';
    PadLeft(at, width);
  }
  // Not zero-terminated, and unset past size(): use the two together.
  const char* data() const { return bytes_; }
  size_t size() const { return size_; }

 private:
  void Put(char c) {
    if (size_ < sizeof bytes_) bytes_[size_++] = c;
  }
  char bytes_[2048];
  size_t size_ = 0;
};

const char* YesNoText(bool on) { return on ? "YES" : "NO "; }

/// A truth value in six columns.
const char* Truth(bool value) { return value ? "  TRUE" : " FALSE"; }

constexpr const char* kBlanks21 = "                     ";

/// The twelve lines of the error report.
void FormatReport(FixedText& t, const RunSettings& s, const RunEnd& end, const char* date) {
  t.Add(kTopLeft);
  t.Repeat(kHorizontal, 77);
  t.Add(kTopRight, "\r\n", kVertical);
  // The row fills the 77 columns of its frame with a version text of 8 characters and a date of at
  // most 18: 6 + 8 + 9 + 10 + 8 + 1 + 9 + 1 + 18 + 1 + 6.
  t.Repeat(kShade, 6);
  t.Add(" ERROR! ");
  t.Repeat(kShade, 9);
  t.Add(" QUILLDEX ", kVersionText, " ");
  t.Repeat(kShade, 9);
  t.Add(" ");
  t.PadLeft(date, 18);
  t.Add(" ");
  t.Repeat(kShade, 6);
  t.Add(kVertical, "\r\n", kBottomLeft);
  t.Rule(kTeeDown, {20, 10, 14, 30});
  t.Add(kBottomRight, "\r\n");

  t.Add(" Seg:Ofs   Errorcode ", kVertical, " Status:  ", kVertical, " Hdr-GRT: ",
        YesNoText(s.great_header != GreatHeaderKind::kNone), " ", kVertical, "\r\n");
  // The first cell is 21 columns: 4 + 1 + 4 for the address, 5 for the exit code and 7 blanks. An
  // address part above 9999 widens it.
  t.Number(end.segment, 4);
  t.Add(":");
  t.Number(end.offset, 4);
  t.Number(end.exit_code, 5);
  t.Add("       ", kVertical, " /S", Truth(s.no_subdirs), " ", kVertical, " RunMode: ",
        ListModeText(s.mode), " ", kVertical, "\r\n");
  t.Add(kBlanks21, kVertical, " /X", Truth(s.exclude_binary), " ", kVertical, " YAPPLBL: ",
        YesNoText(s.labels_loaded), " ", kVertical, "\r\n");
  t.Add("    Step code: ");
  t.Number(end.step_code, 3);
  t.Add("   ", kVertical, " /U", Truth(s.user_inputs), " ", kVertical, " UseFLin: ",
        YesNoText(s.use_first_line), " ", kVertical, "\r\n");
  t.Add(kBlanks21, kVertical, " /G", Truth(s.make_great), " ", kVertical, "              ",
        kVertical, "\r\n");

  // The first width is 21 where the upper rule has 20, since no corner stands before it; the
  // joints of both rules so fall in columns 22, 33 and 48.
  t.Rule(kTeeUp, {21, 10, 14, 28});
  t.Add("\r\n\r\n",
        "If you can't solve the problem your self, then please\r\n",
        "send me a copy of this file. See adresses in the documentation.\r\n");
}

}  // namespace

void ShowStop(const RunStop& stop, Screen& screen, Sound& sound) {
  switch (stop.kind) {
    case StopKind::kMessage:
    case StopKind::kBusy:
      Siren(sound, 2);
      screen.WriteLine(stop.text);
      return;
    case StopKind::kSetup:
      Siren(sound, 3);
      screen.WriteLine(stop.text);
      return;
    case StopKind::kFatal:
      ResetConsole(screen);
      Siren(sound, 5);
      screen.WriteLine("QUILLDEX has stoped due to the following error:");
      screen.WriteLine(ErrorText(stop.code));
      screen.WriteLine("");
      // RunProgram calls ExitHandler after this, so the report is written once these lines are on
      // the screen.
      screen.WriteLine("Look in QUILLDEX.ERR for more information");
      return;
  }
}

void WriteCrashReport(const RunSettings& settings, const RunEnd& end, const char* date) {
  // Takes over 2 KB of the signal handler's stack.
  FixedText text;
  FormatReport(text, settings, end, date);
  WriteFileFromSignal(kReportName, text.data(), text.size());
}

void ExitHandler(const DosServices& host, const RunSettings& settings, const RunEnd& end) {
  // A crash inside the handler itself must not start it over again.
  static bool running = false;
  if (running) return;
  running = true;
  // Clears the flag on every way out, an exception included, so that a later call in the same
  // process works again.
  struct Done {
    ~Done() { running = false; }
  } done;

  Screen& screen = *host.screen;
  // The stops that are not fatal end like an ordinary run on the screen, with no report.
  if (end.exit_code == 0 || IsOrderlyStopExitCode(end.exit_code)) {
    // The report file is not touched on this way out: one left by an earlier run stays.
    screen.WriteLine("Program end...");
    return;
  }
  int result = kIoOk;
  std::unique_ptr<OutputFile> report = host.disk->Create(kReportName, &result);
  if (!report) {
    screen.WriteLine(std::string("Could not create ") + kReportName + " for writing!");
    // With no report there is nothing to post, so the message file is left alone too.
    return;
  }
  FixedText text;
  // The temporary date text lives until the call returns, and FormatReport copies its characters
  // into `text`.
  FormatReport(text, settings, end, DateLongText(*host.clock).c_str());
  report->Write(std::string(text.data(), text.size()));
  if (settings.message_file_on) {
    // Posted before Close, because the posting is handed the open report.
    PostToMessageFile(*host.disk, screen, settings, "*** Error report from QUILLDEX", kReportName,
                      report.get());
  }
  report->Close();
}
