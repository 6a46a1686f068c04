/*
 * Turns the events of a run into lines of text, which go to a log file opened through the run's
 * disk or, in a trial run, to the listing. Each event method builds its fields with LogField, and
 * with PathFields for paths, then hands them to Line, which adds the time and writes them. Start
 * has to come first, since Line drops whatever arrives before it. Finish writes the closing line
 * and closes the file. A failure to open or close the file is kept in failed_ and told by Finish;
 * the event methods report nothing to their callers.
 */
#include "run/run_log.h"

#include <csignal>
#include <cstdio>
#include <cstring>

#include "core/stops.h"
#include "dos/clock.h"
#include "dos/cp437.h"
#include "disk/disk_interface.h"
#include "disk/host_files.h"
#include "dos/dos_date.h"
#include "trial/packed_text.h"
#include "run/exit_handler.h"
#include "run/setup_file.h"

namespace {

/// Length of the valid UTF-8 sequence at `i`, or 0 when none starts there.
size_t Utf8Length(const std::string& text, size_t i) {
  const auto byte = [&](size_t k) { return static_cast<uint8_t>(text[k]); };
  const uint8_t lead = byte(i);
  size_t length = 0;
  if (lead < 0x80) return 1;
  // The bytes 0x80 to 0xC1 and those above 0xF4 cannot begin a UTF-8 sequence, so they fall
  // through to 0.
  if (lead >= 0xC2 && lead <= 0xDF) length = 2;
  else if (lead >= 0xE0 && lead <= 0xEF) length = 3;
  else if (lead >= 0xF0 && lead <= 0xF4) length = 4;
  else return 0;
  // A sequence cut off by the end of the text counts as invalid; this check also keeps the loop
  // below inside the string.
  if (i + length > text.size()) return 0;
  for (size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
  }
  return length;
}

// Testing the first byte of a sequence is enough, because every byte of a longer one is 0x80 or
// above.
bool IsControl(uint8_t c) { return c < 0x20 || c == 0x7F; }

std::string Dos(const std::string& cp437) { return Cp437ToUtf8(cp437, /*glyphs=*/false); }

const char* SourceWord(DescriptionSource source) {
  switch (source) {
    case DescriptionSource::kTextLine: return "text-line";
    case DescriptionSource::kFirstLine: return "first-line";
    case DescriptionSource::kLabelFile: return "label-file";
    case DescriptionSource::kArchive: return "archive";
    case DescriptionSource::kOperator: return "operator";
    case DescriptionSource::kFilesBbs: return "files.bbs";
    case DescriptionSource::kDescriptIon: return "descript.ion";
    case DescriptionSource::kNone: break;
  }
  // The switch has no default case, so a compiler that checks enum switches can point out a source
  // added later without a word.
  return "none";
}

const char* ReasonWord(LeftAloneReason reason) {
  switch (reason) {
    case LeftAloneReason::kReadOnly: return "read-only";
    case LeftAloneReason::kBinary: return "binary";
    case LeftAloneReason::kLink: return "link";
    case LeftAloneReason::kChanging: return "changing";
  }
  return "";
}

std::string Number(const char* key, int64_t value) {
  return LogField(key, std::to_string(value));
}

}  // namespace

// Makes one pass to see whether the value can stand bare and a second to quote it. A backslash
// alone does not force quotes: C:\AREA stays as it is, while C:\MY AREA becomes "C:\\MY AREA". A
// reader must therefore undo escapes only inside quotes. An empty value is written as "".
std::string LogField(const std::string& key, const std::string& value) {
  bool bare = !value.empty();
  for (size_t i = 0; bare && i < value.size();) {
    const uint8_t c = static_cast<uint8_t>(value[i]);
    const size_t length = Utf8Length(value, i);
    if (length == 0 || IsControl(c) || c == ' ' || c == '"') bare = false;
    i += length ? length : 1;
  }
  std::string out = " " + key + "=";
  if (bare) return out + value;
  out += '"';
  for (size_t i = 0; i < value.size();) {
    const uint8_t c = static_cast<uint8_t>(value[i]);
    const size_t length = Utf8Length(value, i);
    // Escapes a single byte and tries again at the next one, so valid text after a bad byte
    // survives. A line feed becomes \x0A, which keeps each event on one line.
    if (length == 0 || IsControl(c)) {
      // Room for the backslash, the x, two digits and the closing null.
      char escape[5];
      std::snprintf(escape, sizeof escape, "\\x%02X", c);
      out += escape;
      ++i;
      continue;
    }
    if (c == '"' || c == '\\') out += '\\';
    out.append(value, i, length);
    i += length;
  }
  return out + '"';
}

RunLog::RunLog(DiskInterface& disk, Clock& clock, PackedText* listing)
    : disk_(disk), clock_(clock), listing_(listing) {}

// Closes the file only when Finish has not done so; the result is not looked at here.
RunLog::~RunLog() {
  if (file_) file_->Close();
}

void RunLog::Start(const std::vector<std::string>& command_line) {
  // Set before anything else, as the start line itself passes through Line.
  started_ = true;
  begun_ = std::chrono::steady_clock::now();
  if (!listing_) {
    int result = kIoOk;
    file_ = disk_.OpenAppend(kRunLogName, &result);
    // Only a missing log is created. Any other failure to open is kept as the log's failure, and
    // file_ stays null, so later lines are dropped.
    if (!file_ && result == kIoFileNotFound) file_ = disk_.Create(kRunLogName, &result);
    if (!file_) {
      failed_ = true;
      failure_error_ = HostErrorFor(result);
    }
  }
  std::string command;
  for (const std::string& parameter : command_line) {
    if (!command.empty()) command += ' ';
    command += parameter;
  }
  const std::string directory = disk_.CurrentDirectory();
  const std::string setup =
      (directory.empty() || directory.back() != '\\' ? directory + "\\" : directory) +
      kSetupFileName;
  Line("start", LogField("command", command) + PathFields("directory", directory, "") +
                    LogField("setup", Dos(setup)));
}

std::string RunLog::PathFields(const char* key, const std::string& path,
                               std::string host_path) {
  if (host_path.empty()) host_path = disk_.HostPathOf(path);
  std::string fields = LogField(key, Dos(path));
  // The plain spelling: the DOS path without its drive, with "/" for "\".
  std::string plain = path.size() >= 2 && path[1] == ':' ? path.substr(2) : path;
  // C:\AREA\A.TXT becomes /AREA/A.TXT; a host path spelled just so would add nothing and is left
  // out.
  for (char& c : plain) {
    if (c == '\\') c = '/';
  }
  if (!host_path.empty() && host_path != plain) fields += LogField("host", host_path);
  return fields;
}

void RunLog::FileErased(const ErasedFile& file) {
  std::string fields = PathFields("file", file.path, file.host_path);
  // The pattern member serves two causes: a delete pattern, converted from CP437, or a virus
  // signature, written unconverted. Every other cause is logged as an expired lifetime.
  if (file.cause == EraseCause::kDeletePattern) {
    fields += LogField("cause", "pattern") + LogField("pattern", Dos(file.pattern));
  } else if (file.cause == EraseCause::kVirus) {
    fields += LogField("cause", "virus") + LogField("signature", file.pattern);
  } else {
    const DosDateTime date = UnpackDosDateTime(file.date);
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", date.year, date.month, date.day);
    fields += LogField("cause", "lifetime") + Number("months", file.lifetime_months) +
              LogField("date", text);
  }
  if (file.quarantined) fields += LogField("quarantine", "yes");
  Line("erase", fields);
}

void RunLog::FileCleaned(const std::string& path, int64_t lines,
                         const std::vector<std::string>& patterns) {
  std::string fields = PathFields("file", path, "") + Number("lines", lines);
  // The key is repeated for each pattern, so one line can hold several pattern= fields.
  for (const std::string& pattern : patterns) fields += LogField("pattern", Dos(pattern));
  Line("clean", fields);
}

// The unnamed parameters are there to match the RunEvents signature; the line needs only the path
// and the source.
void RunLog::NewFile(const std::string& /*own_name*/, const std::string& path,
                     const std::string& /*entry_line*/, DescriptionSource source) {
  Line("new", PathFields("file", path, "") + LogField("source", SourceWord(source)));
}

void RunLog::FileAdopted(const std::string& path, DescriptionSource source) {
  Line("adopt", PathFields("file", path, "") + LogField("source", SourceWord(source)));
}

void RunLog::FileLeftAlone(const std::string& path, LeftAloneReason reason) {
  Line("keep", PathFields("file", path, "") + LogField("reason", ReasonWord(reason)));
}

std::string CauseReason(const std::string& reason, int error) {
  if (!reason.empty()) return reason;
  // The returned string copies the text at once, as strerror may reuse its buffer on the next
  // call.
  if (error != 0) return std::strerror(error);
  return "";
}

std::string WarningReason(const RunWarning& warning) {
  return CauseReason(warning.reason, warning.error);
}

void RunLog::Warning(const RunWarning& warning) {
  std::string fields = LogField("message", Dos(warning.text));
  if (!warning.path.empty()) {
    fields += PathFields("path", warning.path, warning.host_path);
  } else if (!warning.host_path.empty()) {
    fields += LogField("host", warning.host_path);  // a host file of its own (a program's)
  }
  const std::string reason = WarningReason(warning);
  if (!reason.empty()) fields += LogField("reason", reason);
  Line("warning", fields);
}

void RunLog::FileDropped(const std::string& path, int error) {
  std::string fields = PathFields("file", path, "");
  if (error != 0) fields += LogField("reason", std::strerror(error));
  Line("drop", fields);
}

void RunLog::RunStopped(const RunStop& stop) {
  // A fatal stop is described by its code, any other by the text it carries.
  const std::string message = stop.kind == StopKind::kFatal ? ErrorText(stop.code) : stop.text;
  std::string fields = Number("code", ExitCode(stop)) + LogField("message", Dos(message)) +
                       Number("step", stop.step_code);
  // What it concerns and why, when the stop knows.
  if (!stop.cause.path.empty()) fields += PathFields("path", stop.cause.path, stop.cause.host_path);
  const std::string reason = CauseReason(stop.cause.reason, stop.cause.error);
  if (!reason.empty()) fields += LogField("reason", reason);
  Line("stop", fields);
}

std::string SignalEndText(int signal) {
  const char* name = signal == SIGTERM ? "SIGTERM"
                     : signal == SIGHUP ? "SIGHUP"
                     : signal == SIGQUIT ? "SIGQUIT"
                                         : nullptr;
  // Signals without a name here are given by number: 2 yields "Ended by signal 2".
  return std::string("Ended by ") + (name ? name : "signal " + std::to_string(signal));
}

void RunLog::RunEndedBySignal(int signal) {
  Stopped(kRuntimeTerminated, SignalEndText(signal), 0);
}

// Unlike RunStopped, this takes the message as UTF-8 already; stray CP437 bytes would come out as
// \xNN escapes.
void RunLog::Stopped(int code, const std::string& message, int step_code) {
  Line("stop", Number("code", code) + LogField("message", message) + Number("step", step_code));
}

bool RunLog::Finish(const RunCounters& c, int exit_code) {
  // Measured on the steady clock, so setting the system time during the run does not distort the
  // seconds.
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - begun_).count();
  char elapsed[32];
  std::snprintf(elapsed, sizeof elapsed, "%.2f", seconds);
  Line("end", Number("found", c.found) + Number("saved", c.saved) + Number("new", c.new_files) +
                  Number("deleted", c.deleted) + Number("lines-removed", c.lines_removed) +
                  Number("undescribed", c.no_desc) + Number("directories", c.area_dirs) +
                  Number("files", c.area_files) + Number("bytes", c.area_bytes) +
                  Number("exit", exit_code) + LogField("seconds", elapsed));
  if (file_) {
    // Line ignores the results of its writes, so after opening, this is the one place where a
    // failure is recorded. The end line must be written before it.
    if (const int closed = file_->Close(); closed != kIoOk) {
      failed_ = true;
      failure_error_ = HostErrorFor(closed);
    }
    // Keeps the destructor from closing the file again and makes Line drop anything that comes
    // later.
    file_.reset();
  }
  return !failed_;
}

void RunLog::Line(const char* word, const std::string& fields) {
  if (!started_) return;
  const ClockReading now = clock_.Now();
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d ", now.year, now.month,
                now.day, now.hour, now.minute, now.second);
  std::string line = stamp;
  line += word;
  // No separator is needed after the word, since each field brings its own leading blank.
  line += fields;
  line += '\n';
  // The listing takes precedence; with neither listing nor file the line is silently lost and the
  // run goes on.
  if (listing_) {
    listing_->Append(line);
  } else if (file_) {
    // Whole lines go to the buffer, which is pushed out only between lines: a run killed
    // mid-way loses its latest lines, never leaves half a line; a start and a stop are
    // on the disk at once.
    file_->Write(line);
    if (std::strcmp(word, "start") == 0 || std::strcmp(word, "stop") == 0) file_->Flush();
  }
}
