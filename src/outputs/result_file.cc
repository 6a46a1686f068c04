#include "outputs/result_file.h"

#include <memory>
#include <string>

#include "console/date_texts.h"
#include "outputs/message_posting.h"
#include "platform/disk_interface.h"
#include "platform/dos_services.h"
#include "platform/screen.h"
#include "run/run_settings.h"

namespace {

/// The text right-aligned in `width` columns; a longer text keeps all its characters.
std::string RightAlign(const std::string& text, size_t width) {
  if (text.size() >= width) return text;
  return std::string(width - text.size(), ' ') + text;
}

std::string Number(int64_t value, size_t width) { return RightAlign(std::to_string(value), width); }

/// The label column that follows the first number of a line.
std::string Label(const char* text) { return RightAlign(text, 48); }

}  // namespace

void WriteResultFile() {
  const RunSettings& settings = Settings();
  const RunCounters& counters = Counters();

  int result = kIoOk;
  std::unique_ptr<OutputFile> out = Dos().disk->Create(kResultFileName, &result);
  if (!out) {
    Dos().screen->WriteLine(std::string("Could not create ") + kResultFileName + " !");
    return;
  }

  const std::string rule(4, '\xC4');
  out->WriteLine(std::string("QUILLDEX ") + kVersionText + " result file" +
                 RightAlign("Date: " + DateLongText() + "  Time: " + TimeText(), 50));
  out->WriteLine(std::string(79, '\xC4'));
  out->WriteLine("Files found in area.: " + Number(counters.Found, 4) +
                 Label("Total lines removed.......: ") + Number(counters.LinesRemoved, 4));
  out->WriteLine("Files deleted.......: " + Number(counters.Deleted, 4) +
                 Label("That is in saved bytes....: ") + " N/A");
  out->WriteLine(std::string(22, ' ') + rule);
  // The LF before the line end shows as an empty line after each of the last three lines.
  out->WriteLine("Files saved.........: " + Number(counters.Saved, 4) + "\n");
  out->WriteLine("Number of new files.: " + Number(counters.New, 4) +
                 Label("Files without describtion.: ") + Number(counters.NoDesc, 4) + "\n");
  out->WriteLine("Area contains " + std::to_string(counters.AreaBytes) + " bytes in " +
                 std::to_string(counters.AreaFiles) + " files and " +
                 std::to_string(counters.AreaDirs) + " directorys.\n");

  if (settings.MessageFileOn) {
    PostToMessageFile("QUILLDEX result file", kResultFileName, out.get());
  }
  out->Close();
}
