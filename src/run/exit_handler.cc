#include "run/exit_handler.h"

#include <memory>
#include <string>

#include "console/date_texts.h"
#include "outputs/message_posting.h"
#include "platform/disk_interface.h"
#include "platform/dos_services.h"
#include "platform/screen.h"
#include "run/run_settings.h"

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

std::string Rule(int n) { return std::string(n, kHorizontal); }
std::string Shade(int n) { return std::string(n, kShade); }

/// The text right-aligned in `width` columns; a longer text is kept whole.
std::string RightAligned(const std::string& text, size_t width) {
  if (text.size() >= width) return text;
  return std::string(width - text.size(), ' ') + text;
}

std::string Number(int64_t value, size_t width) {
  return RightAligned(std::to_string(value), width);
}

std::string Truth(bool value) { return RightAligned(value ? "TRUE" : "FALSE", 6); }

std::string YesNo(bool value) { return value ? "YES" : "NO "; }

/// The twelve lines of the error report.
void WriteReport(OutputFile* file, int exit_code, FailureLocation location,
                 const std::string& date) {
  const RunSettings& s = Settings();
  const std::string blanks(21, ' ');
  file->WriteLine(kTopLeft + Rule(77) + kTopRight);
  file->WriteLine(std::string(kVertical) + Shade(6) + " ERROR! " + Shade(9) + " QUILLDEX " +
                  kVersionText + " " + Shade(9) + " " + RightAligned(date, 18) + " " +
                  Shade(6) + kVertical);
  file->WriteLine(kBottomLeft + Rule(20) + kTeeDown + Rule(10) + kTeeDown + Rule(14) +
                  kTeeDown + Rule(30) + kBottomRight);
  file->WriteLine(std::string(" Seg:Ofs   Errorcode ") + kVertical + " Status:  " + kVertical +
                  " Hdr-GRT: " + YesNo(s.GreatHeader != GreatHeaderKind::kNone) + " " +
                  kVertical);
  file->WriteLine(Number(location.segment, 4) + ":" + Number(location.offset, 4) +
                  Number(exit_code, 5) + "       " + kVertical + " /S" + Truth(s.NoSubdirs) +
                  " " + kVertical + " RunMode: " + ListModeText(s.Mode) + " " + kVertical);
  file->WriteLine(blanks + kVertical + " /X" + Truth(s.ExcludeBinary) + " " + kVertical +
                  " YAPPLBL: " + YesNo(s.LabelsLoaded) + " " + kVertical);
  file->WriteLine("    Step code: " + Number(s.StepCode, 3) + "   " + kVertical + " /U" +
                  Truth(s.UserInputs) + " " + kVertical + " UseFLin: " +
                  YesNo(s.UseFirstLine) + " " + kVertical);
  file->WriteLine(blanks + kVertical + " /G" + Truth(s.MakeGreat) + " " + kVertical +
                  "              " + kVertical);
  file->WriteLine(Rule(21) + kTeeUp + Rule(10) + kTeeUp + Rule(14) + kTeeUp + Rule(28));
  file->WriteLine("");
  file->WriteLine("If you can't solve the problem your self, then please");
  file->WriteLine("send me a copy of this file. See adresses in the documentation.");
}

}  // namespace

void ExitHandler(int exit_code, FailureLocation location) {
  // A crash inside the handler itself must not start it over again.
  static bool running = false;
  if (running) return;
  running = true;
  struct Done {
    ~Done() { running = false; }
  } done;

  Screen& screen = *Dos().screen;
  if (exit_code == 0) {
    screen.WriteLine("Program end...");
    return;
  }
  int result = kIoOk;
  std::unique_ptr<OutputFile> report = Dos().disk->Create(kReportName, &result);
  if (!report) {
    screen.WriteLine(std::string("Could not create ") + kReportName + " for writing!");
    return;
  }
  WriteReport(report.get(), exit_code, location, DateLongText());
  if (Settings().MessageFileOn) {
    PostToMessageFile("*** Error report from QUILLDEX", kReportName, report.get());
  }
  report->Close();
}
