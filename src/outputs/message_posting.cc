#include "outputs/message_posting.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "disk/disk_interface.h"
#include "disk/file_exists.h"
#include "disk/host_files.h"
#include "terminal/screen.h"
#include "core/run_events.h"

namespace {

/// True when the file's last line has no line end (neither CR nor LF), so that what is
/// appended would run on in that line. False for an empty file and for one that cannot be
/// read.
bool EndsInsideALine(DiskInterface& disk, const std::string& path) {
  int result = kIoOk;
  std::unique_ptr<InputFile> in = disk.OpenRead(path, &result);
  if (!in) return false;
  char last = '\n';
  if (in->Seek(-1, SEEK_END) >= 0) {
    if (in->ReadBytes(&last, 1) != 1) last = '\n';
  } else {
    // A file that cannot seek is read through once.
    char buffer[4096];
    for (size_t n; (n = in->ReadBytes(buffer, sizeof buffer)) > 0;) last = buffer[n - 1];
  }
  return last != '\n' && last != '\r';
}

}  // namespace

void PostToMessageFile(DiskInterface& disk, Screen& screen, const RunSettings& s,
                       const std::string& title, const std::string& source_path,
                       OutputFile* source, RunEvents* events) {
  // What could not be posted is told to the events too, with its cause.
  const auto warn = [&](const std::string& text, const std::string& path, int result) {
    if (!events) return;
    RunWarning warning;
    warning.text = text;
    warning.path = path;
    warning.host_path = disk.HostPathOf(path);
    warning.error = ErrnoOfResult(result);
    events->Warning(warning);
  };
  // The source is read back whole before the message file is touched: a source that cannot
  // be read leaves no empty or half posting behind, and a message file that names the source
  // itself cannot feed the copy without end. Both sources are a few lines long.
  // Read back through the descriptor that wrote it where the disk can; by name only where
  // it cannot.
  std::unique_ptr<InputFile> in = source ? source->ReadBack() : nullptr;
  int result = kIoOk;
  if (!in) in = disk.OpenRead(source_path, &result);
  if (!in) {
    screen.WriteLine("Could not read " + source_path + " for posting to " + s.message_file_path +
                     " !");
    warn("Posting not written: its text could not be read", source_path, result);
    return;
  }
  // At least one line goes over, as an empty source still gives its one empty line. A line
  // with an LF before its CR keeps that LF.
  std::vector<std::string> lines;
  do {
    lines.emplace_back();
    in->ReadLine(&lines.back());
  } while (!in->AtEnd());
  in.reset();

  const bool exists = FileExists(disk, s.message_file_path);
  const bool run_on = exists && EndsInsideALine(disk, s.message_file_path);
  std::unique_ptr<OutputFile> out = exists ? disk.OpenAppend(s.message_file_path, &result)
                                           : disk.Create(s.message_file_path, &result);
  if (!out) {
    screen.WriteLine("Could not create or append to " + s.message_file_path + " !");
    warn("Could not create or append to the message file", s.message_file_path, result);
    return;
  }
  // A posting starts a line of its own, also after a last line that an editor left
  // without its line end.
  if (run_on) out->Write("\r\n");
  out->WriteLine("SP " + s.recipient_name + " < " + s.system_name);
  out->WriteLine(title);
  out->WriteLine("");
  for (const std::string& line : lines) out->WriteLine(line);
  out->WriteLine("/EX");
  if (const int closed = out->Close(); closed != kIoOk) {
    warn("Posting not written whole to the message file", s.message_file_path, closed);
  }
}
