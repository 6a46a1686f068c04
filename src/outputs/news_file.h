#ifndef QUILLDEX_OUTPUTS_NEWS_FILE_H_
#define QUILLDEX_OUTPUTS_NEWS_FILE_H_

#include <memory>
#include <string>

#include "core/settings.h"

class Clock;
class DiskInterface;
class OutputFile;

/// The news file's header file, in the current directory.
inline constexpr const char* kNewsHeaderName = "HEADER.NEW";

/// The news file of a run: prepared while the setup file is read, open for writing from then
/// to the end of the run, and fed a line for each new file.
class NewsFile {
 public:
  NewsFile();
  ~NewsFile();
  NewsFile(const NewsFile&) = delete;
  NewsFile& operator=(const NewsFile&) = delete;

  /// Prunes the previous news file to its lifetime in days and opens the news file for
  /// writing. A news file that cannot be created ends the run with a setup stop.
  void Prepare(DiskInterface& disk, Clock& clock, const RunSettings& settings);

  /// Adds the news line of a new file (and, for the run's first new file, the dated block
  /// header) from the register line just written for it. Nothing when it is not open.
  void AddEntry(const std::string& own_name, const std::string& entry_line);

  /// Closes the news file at the end of the run.
  void Close();

 private:
  std::unique_ptr<OutputFile> file_;
  Clock* clock_ = nullptr;
  bool block_started_ = false;  // this run's dated block header is written
};

/// Copies HEADER.NEW into the news file; nothing when it is missing or does not open.
void CopyNewsHeader(DiskInterface& disk, OutputFile* news);

/// The news cut-off for a date text "DD.MM.YYYY" and a lifetime in days.
struct NewsCutoff {
  int day, month, year;
};
NewsCutoff ComputeNewsCutoff(const std::string& date_text, int lifetime_days);

#endif  // QUILLDEX_OUTPUTS_NEWS_FILE_H_
