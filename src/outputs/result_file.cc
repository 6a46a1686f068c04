/*
 * Writes the run's counters as a short fixed-column text and reports failure in two ways.
 * WriteResultFile creates the output, writes the lines from the counters and the clock, hands the
 * still open output to the message posting when that is on, and closes it last. A failed create
 * ends the run's report early with a console line and a warning; a failed close gives the warning
 * alone.
 */
#include "outputs/result_file.h"

#include <memory>
#include <string>

#include "console/date_texts.h"
#include "core/run_context.h"
#include "core/text.h"
#include "outputs/message_posting.h"
#include "disk/disk_interface.h"
#include "disk/host_files.h"
#include "terminal/screen.h"

namespace {

/// The label column that follows the first number of a line.
std::string Label(const char* text) { return PadLeft(text, 48); }

/// The result file was not written (`result`): a warning with its cause.
void ResultFileWarning(RunContext& run, int result) {
  RunWarning warning;
  warning.text = std::string("Could not write ") + kResultFileName;
  warning.path = run.disk.CurrentDirectory() + "\\" + kResultFileName;
  warning.host_path = run.disk.HostPathOf(warning.path);
  warning.error = ErrnoOfResult(result);
  run.events.Warning(warning);
}

}  // namespace

void WriteResultFile(RunContext& run) {
  const RunSettings& settings = run.settings;
  const RunCounters& counters = run.counters;

  int result = kIoOk;
  std::unique_ptr<OutputFile> out = run.disk.Create(kResultFileName, &result);
  if (!out) {
    run.screen.WriteLine(std::string("Could not create ") + kResultFileName + " !");
    ResultFileWarning(run, result);
    return;
  }

  const std::string rule(4, '\xC4');
  // The title takes 29 characters with a version text of eight, and the padded date and time 50,
  // which together fill the 79 columns of the rule below.
  out->WriteLine(std::string("QUILLDEX ") + kVersionText + " result file" +
                 PadLeft("Date: " + DateLongText(run.clock) + "  Time: " + TimeText(run.clock), 50));
  out->WriteLine(std::string(79, '\xC4'));
  out->WriteLine("Files found in area.: " + NumberField(counters.found, 4) +
                 Label("Total lines removed.......: ") + NumberField(counters.lines_removed, 4));
  out->WriteLine("Files deleted.......: " + NumberField(counters.deleted, 4) +
                 Label("That is in saved bytes....: ") + " N/A");
  out->WriteLine(std::string(22, ' ') + rule);
  // The LF before the line end shows as an empty line after each of the last three lines.
  out->WriteLine("Files saved.........: " + NumberField(counters.saved, 4) + "\n");
  out->WriteLine("Number of new files.: " + NumberField(counters.new_files, 4) +
                 Label("Files without describtion.: ") + NumberField(counters.no_desc, 4) + "\n");
  out->WriteLine("Area contains " + std::to_string(counters.area_bytes) + " bytes in " +
                 std::to_string(counters.area_files) + " files and " +
                 std::to_string(counters.area_dirs) + " directorys.\n");

  if (settings.message_file_on) {
    // The posting takes the text from the open output, so it has to come before Close.
    PostToMessageFile(run.disk, run.screen, settings, "QUILLDEX result file", kResultFileName,
                      out.get(), &run.events);
  }
  if (const int closed = out->Close(); closed != kIoOk) ResultFileWarning(run, closed);
}
