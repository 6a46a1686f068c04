#include "run/exit_handler.h"

#include <memory>
#include <string>

#include "console/console_input.h"
#include "console/date_texts.h"
#include "console/status_screen.h"
#include "core/stops.h"
#include "core/text.h"
#include "outputs/message_posting.h"
#include "platform/disk_interface.h"
#include "platform/dos_services.h"
#include "platform/screen.h"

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

std::string Truth(bool value) { return PadLeft(value ? "TRUE" : "FALSE", 6); }

/// The twelve lines of the error report.
void WriteReport(OutputFile* file, const RunSettings& s, const RunEnd& end,
                 const std::string& date) {
  const std::string blanks(21, ' ');
  file->WriteLine(kTopLeft + Rule(77) + kTopRight);
  file->WriteLine(std::string(kVertical) + Shade(6) + " ERROR! " + Shade(9) + " QUILLDEX " +
                  kVersionText + " " + Shade(9) + " " + PadLeft(date, 18) + " " +
                  Shade(6) + kVertical);
  file->WriteLine(kBottomLeft + Rule(20) + kTeeDown + Rule(10) + kTeeDown + Rule(14) +
                  kTeeDown + Rule(30) + kBottomRight);
  file->WriteLine(std::string(" Seg:Ofs   Errorcode ") + kVertical + " Status:  " + kVertical +
                  " Hdr-GRT: " + YesNo(s.great_header != GreatHeaderKind::kNone) + " " +
                  kVertical);
  file->WriteLine(NumberField(end.segment, 4) + ":" + NumberField(end.offset, 4) +
                  NumberField(end.exit_code, 5) + "       " + kVertical + " /S" + Truth(s.no_subdirs) +
                  " " + kVertical + " RunMode: " + ListModeText(s.mode) + " " + kVertical);
  file->WriteLine(blanks + kVertical + " /X" + Truth(s.exclude_binary) + " " + kVertical +
                  " YAPPLBL: " + YesNo(s.labels_loaded) + " " + kVertical);
  file->WriteLine("    Step code: " + NumberField(end.step_code, 3) + "   " + kVertical + " /U" +
                  Truth(s.user_inputs) + " " + kVertical + " UseFLin: " +
                  YesNo(s.use_first_line) + " " + kVertical);
  file->WriteLine(blanks + kVertical + " /G" + Truth(s.make_great) + " " + kVertical +
                  "              " + kVertical);
  file->WriteLine(Rule(21) + kTeeUp + Rule(10) + kTeeUp + Rule(14) + kTeeUp + Rule(28));
  file->WriteLine("");
  file->WriteLine("If you can't solve the problem your self, then please");
  file->WriteLine("send me a copy of this file. See adresses in the documentation.");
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
      screen.WriteLine("Look in QUILLDEX.ERR for more information");
      return;
  }
}

void ExitHandler(const DosServices& host, const RunSettings& settings, const RunEnd& end) {
  // A crash inside the handler itself must not start it over again.
  static bool running = false;
  if (running) return;
  running = true;
  struct Done {
    ~Done() { running = false; }
  } done;

  Screen& screen = *host.screen;
  // The stops that are not fatal end like an ordinary run on the screen, with no report.
  if (end.exit_code == 0 || IsOrderlyStopExitCode(end.exit_code)) {
    screen.WriteLine("Program end...");
    return;
  }
  int result = kIoOk;
  std::unique_ptr<OutputFile> report = host.disk->Create(kReportName, &result);
  if (!report) {
    screen.WriteLine(std::string("Could not create ") + kReportName + " for writing!");
    return;
  }
  WriteReport(report.get(), settings, end, DateLongText(*host.clock));
  if (settings.message_file_on) {
    PostToMessageFile(*host.disk, screen, settings, "*** Error report from QUILLDEX", kReportName,
                      report.get());
  }
  report->Close();
}
