#ifndef QUILLDEX_RUN_RUN_LOG_H_
#define QUILLDEX_RUN_RUN_LOG_H_

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "core/counters.h"
#include "core/run_events.h"

class Clock;
class DiskInterface;
class OutputFile;
class PackedText;

/// The run log's name, in the current directory.
inline constexpr const char* kRunLogName = "QUILLDEX.LOG";

/// The run log: one UTF-8 line for each event, LF-ended, each beginning with the local date
/// and time and a word for the kind of event (start, erase, clean, new, keep, stop, end),
/// then `key=value` fields. A value is written bare when it holds no blank, quote, control
/// character or invalid UTF-8; otherwise in double quotes, with \\, \" and \xNN escapes.
/// DOS texts are converted from CP437.
///
/// A log that cannot be written never changes the run: its lines are dropped and Finish
/// says so.
class RunLog : public RunEvents {
 public:
  /// `disk` is the run's disk (it tells host paths). With `listing` the lines go there
  /// instead of to the log file: a trial run writes nothing.
  RunLog(DiskInterface& disk, Clock& clock, PackedText* listing = nullptr);
  ~RunLog() override;

  /// Opens the log for appending (creating it when missing) and writes the start line: the
  /// parameters as given, the current directory and the setup file.
  void Start(const std::vector<std::string>& command_line);
  /// True once Start has run.
  bool started() const { return started_; }

  void FileErased(const ErasedFile& file) override;
  void FileCleaned(const std::string& path, int64_t lines,
                   const std::vector<std::string>& patterns) override;
  void FileAdopted(const std::string& path, DescriptionSource source) override;
  void NewFile(const std::string& own_name, const std::string& path,
               const std::string& entry_line, DescriptionSource source) override;
  void FileLeftAlone(const std::string& path, LeftAloneReason reason) override;
  /// A warning line: the text, what it concerns (path=, host=) and why (reason=).
  void Warning(const RunWarning& warning) override;
  /// A drop line: the path (file=) and why (reason=, the system's text for the errno).
  void FileDropped(const std::string& path, int error) override;
  void RunStopped(const RunStop& stop) override;
  /// A stop line with the exit code of a run ended from outside.
  void RunEndedBySignal(int signal) override;

  /// A stop line for an end that is no stop of the run's own (a run-time failure).
  void Stopped(int code, const std::string& message, int step_code);

  /// Writes the end line (the counters, the exit code and the seconds since Start) and
  /// closes the log. False when some line could not be written.
  bool Finish(const RunCounters& counters, int exit_code);
  /// The errno behind the log's failure, when the system told it; 0 otherwise.
  int failure_error() const { return failure_error_; }

 private:
  /// Writes one line: the time, the word and the fields (each with its leading blank).
  void Line(const char* word, const std::string& fields);
  /// " KEY=PATH" and, when the host path (asked of the disk when empty) is not the plain
  /// spelling of the DOS path, " host=PATH".
  std::string PathFields(const char* key, const std::string& path, std::string host_path);

  DiskInterface& disk_;
  Clock& clock_;
  PackedText* listing_;
  std::unique_ptr<OutputFile> file_;
  bool started_ = false;
  bool failed_ = false;
  int failure_error_ = 0;
  std::chrono::steady_clock::time_point begun_;
};

/// A cause as text: the reason, else the system's text for the errno; empty when neither is
/// known.
std::string CauseReason(const std::string& reason, int error);

/// The warning's cause as text (CauseReason).
std::string WarningReason(const RunWarning& warning);

/// "Ended by SIGTERM" (SIGHUP, SIGQUIT, or "signal N").
std::string SignalEndText(int signal);

/// One `key=value` field with its leading blank; `value` is UTF-8 (or host bytes).
std::string LogField(const std::string& key, const std::string& value);

#endif  // QUILLDEX_RUN_RUN_LOG_H_
