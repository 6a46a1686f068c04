/*
 * Raises each way of ending a run early as a thrown RunStop, and maps a caught one to its exit
 * code and, for fatal stops, its text. Each raiser fills just the fields its kind uses and the
 * rest keep their defaults, so `code` means something only when `kind` is kFatal.
 */
#include "core/stops.h"

int ExitCode(const RunStop& stop) {
  switch (stop.kind) {
    case StopKind::kMessage: return kMessageStopExitCode;
    case StopKind::kSetup: return kSetupStopExitCode;
    case StopKind::kBusy: return kBusyStopExitCode;
    // Falls out to the cast below, since a fatal code's number is itself the exit code: kTempFile
    // ends the run with 4.
    case StopKind::kFatal: break;
  }
  return static_cast<int>(stop.code);
}

bool IsOrderlyStopExitCode(int exit_code) {
  // Holds for 8 to 11; 0 and the fatal codes 1 to 7 give false.
  return exit_code == kMessageStopExitCode || exit_code == kSetupStopExitCode ||
         exit_code == kBusyStopExitCode || exit_code == kOutputMissingExitCode;
}

const char* ErrorText(FatalCode code) {
  switch (code) {
    case FatalCode::kNoMemory: return "Not enougt free memory.";
    case FatalCode::kRegisterFile: return "Could not create REGISTER.DIR file.";
    case FatalCode::kOldRegister: return "Could not open the found OLD register.dir file !";
    case FatalCode::kTempFile: return "Error greating temp file.";
    case FatalCode::kGreatFile: return "Error during greation of GREAT file.";
    case FatalCode::kLabelFile: return "Could not open extern describtion file !";
    case FatalCode::kTextFile: return "Could not open ascii file for subject search!";
  }
  // Reached only by a value that is none of the enumerators.
  return "";
}

void MessageStop(const std::string& text) {
  RunStop stop;
  stop.kind = StopKind::kMessage;
  stop.text = text;
  throw stop;
}

void SetupStop(const std::string& text) {
  RunStop stop;
  stop.kind = StopKind::kSetup;
  stop.text = text;
  throw stop;
}

void BusyStop(const std::string& path) {
  RunStop stop;
  stop.kind = StopKind::kBusy;
  stop.text = "Another QUILLDEX run is working on " + path;
  stop.cause.path = path;
  throw stop;
}

void FatalError(FatalCode code, int step_code) { FatalError(code, step_code, StopCause()); }

void FatalError(FatalCode code, int step_code, const StopCause& cause) {
  RunStop stop;
  stop.kind = StopKind::kFatal;
  stop.code = code;
  stop.step_code = step_code;
  stop.cause = cause;
  throw stop;
}
