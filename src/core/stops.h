#ifndef QUILLDEX_CORE_STOPS_H_
#define QUILLDEX_CORE_STOPS_H_

#include <string>

/// The ways a step ends the run early.
enum class StopKind {
  kMessage,  // a refused command line
  kSetup,    // a faulty setup file or news file
  kBusy,     // another run holds the lock on the current directory or the area
  kFatal,    // a numbered fatal error; the error report follows
};

/// The numbered fatal errors; the number is the exit code.
enum class FatalCode : int {
  kNoMemory = 1,
  kRegisterFile = 2,
  kOldRegister = 3,
  kTempFile = 4,
  kGreatFile = 5,
  kLabelFile = 6,
  kTextFile = 7,
};

/// Exit codes of the stops that are not fatal: a run that did not do its work never ends
/// with 0. None of them writes an error report.
inline constexpr int kMessageStopExitCode = 8;
inline constexpr int kSetupStopExitCode = 9;
inline constexpr int kBusyStopExitCode = 10;
/// A run that ended in order, but could not write one of its outputs (a register, the result
/// file, the posting, the log, the news file) or read a file it lists: "ended, but an output
/// was not written". No error report; the warnings tell what was missed.
inline constexpr int kOutputMissingExitCode = 11;

/// True for the exit codes of the stops that are not fatal, and for kOutputMissingExitCode.
bool IsOrderlyStopExitCode(int exit_code);

/// What a stop concerns and why, for the operator: the DOS path, the host path and the
/// system's reason (an errno, or a text where none tells it). Each part may be empty.
struct StopCause {
  std::string path = {};
  std::string host_path = {};
  int error = 0;
  std::string reason = {};
};

/// Thrown by the stops: it unwinds the run, closing every open file on the way, to the top
/// of the program, which shows the stop and hands its exit code to the exit handler. Nothing
/// is drawn or rung where a stop is raised.
struct RunStop {
  StopKind kind = StopKind::kFatal;
  std::string text;                     // message and setup stops: the line to show
  FatalCode code = FatalCode::kNoMemory;  // fatal stops
  int step_code = 0;                    // fatal stops: where it happened, for the report
  StopCause cause;                      // what it concerns, when known
};

/// The exit code the run ends with after the stop.
int ExitCode(const RunStop& stop);

/// The fatal error's text, such as "Error greating temp file.".
const char* ErrorText(FatalCode code);

/// Command-line stop: the text is shown as one line, after a siren of 2 rounds.
[[noreturn]] void MessageStop(const std::string& text);

/// Setup stop: the text is shown as one line, after a siren of 3 rounds.
[[noreturn]] void SetupStop(const std::string& text);

/// Another run is working on `path` (a directory's DOS path): "Another QUILLDEX run is
/// working on " and the path, shown as one line after a siren of 2 rounds.
[[noreturn]] void BusyStop(const std::string& path);

/// Fatal stop: a siren of 5 rounds, the four lines of the message, the error report with
/// the step code (0 where the step sets none).
[[noreturn]] void FatalError(FatalCode code, int step_code = 0);
/// The same, telling what it concerns and why.
[[noreturn]] void FatalError(FatalCode code, int step_code, const StopCause& cause);

#endif  // QUILLDEX_CORE_STOPS_H_
