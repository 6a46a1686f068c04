#ifndef QUILLDEX_RUN_RUN_SETTINGS_H_
#define QUILLDEX_RUN_RUN_SETTINGS_H_

#include <cstdint>
#include <string>
#include <vector>

/// Kind of register lists a run writes.
enum class ListMode { kAsc, kBin };

/// "ASC" or "BIN".
const char* ListModeText(ListMode mode);

/// Which header file tops the great register.
enum class GreatHeaderKind { kNone = 0, kAsc = 1, kBin = 2 };

/// The version shown on the screen and in every report.
inline constexpr const char* kVersionText = "ver 2.50";

/// The built-in credit texts: the author's name and call sign.
inline constexpr const char* kAuthorName = "The QUILLDEX developers";
inline constexpr const char* kAuthorCallSign = "QDX";

/// What the operator asked for and the switches the run sets itself. One instance.
struct RunSettings {
  // Command line.
  std::string AreaPath;
  ListMode Mode = ListMode::kAsc;
  bool UserInputs = false;     // /U
  bool ExcludeBinary = false;  // /X
  bool ForceCheck = false;     // /C
  bool DirListOnTop = false;   // /L
  bool UseFirstLine = false;   // /F
  bool NoSubdirs = false;      // /S
  bool MakeGreat = false;      // /G

  // Setup file.
  std::string SystemName;     // exactly 8 characters once read
  std::string RecipientName;  // exactly 8 characters once read
  std::string GreatNameAsc;
  std::string GreatNameBin;
  std::string NewsFileName;
  bool MessageFileOn = false;
  std::string MessageFilePath;
  bool NewsOn = false;
  int NewsLifetime = 0;  // 16-bit range
  std::vector<std::string> DescriptionLinePatterns;  // up to 10 of up to 14 characters
  std::vector<std::string> DeleteFilePatterns;       // up to 5 of up to 10 characters
  std::vector<std::string> RemoveLinePatterns;       // up to 5 of up to 10 characters

  // Run switches.
  bool LabelsLoaded = false;
  GreatHeaderKind GreatHeader = GreatHeaderKind::kNone;
  int StepCode = 0;
};

/// What the run has done so far. Counters and totals are 64-bit so that large areas count
/// right. One instance.
struct RunCounters {
  int64_t Found = 0;
  int64_t Saved = 0;
  int64_t New = 0;
  int64_t Deleted = 0;
  int64_t LinesRemoved = 0;
  int64_t NoDesc = 0;
  int64_t DirFiles = 0;
  int64_t DirBytes = 0;
  int64_t AreaFiles = 0;
  int64_t AreaBytes = 0;
  int64_t AreaDirs = 0;
};

/// The run's settings and counters.
RunSettings& Settings();
RunCounters& Counters();

/// Puts settings and counters back to their defaults (a new run; tests).
void ResetRunState();

#endif  // QUILLDEX_RUN_RUN_SETTINGS_H_
