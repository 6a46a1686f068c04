#ifndef QUILLDEX_OUTPUTS_NEWS_FILE_H_
#define QUILLDEX_OUTPUTS_NEWS_FILE_H_

#include <cstdint>
#include <memory>
#include <string>

#include "core/settings.h"

class Clock;
class DiskInterface;
class OutputFile;

/// The news file's header file, in the current directory.
inline constexpr const char* kNewsHeaderName = "HEADER.NEW";

/// The news journal's name, in the current directory.
inline constexpr const char* kNewsJournalName = "QUILLDEX.JNL";

/// The news file of a run: prepared while the setup file is read, open for writing from then
/// to the end of the run, and fed a line for each new file.
///
/// A directory's lines go to the news file together with its register: they wait until the
/// register is complete; then, when there are any, the journal (kNewsJournalName) records
/// them with the register's file and the news file's length, the register is put in place,
/// the lines are appended and the journal erased. The next run's Prepare replays a journal
/// whose register is in place, so that after a kill or a stop at any instant no new file is
/// missing from the news file or listed twice.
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
  /// header) from the register line just written for it, to go in with its register.
  /// Nothing when it is not open.
  void AddEntry(const std::string& own_name, const std::string& entry_line);

  /// The register of `directory` is complete as the file `device`/`inode` and goes in
  /// place next: the waiting lines are journaled.
  void RegisterComplete(const std::string& directory, uint64_t device, uint64_t inode);

  /// The register is in place: the waiting lines go to the news file.
  void RegisterInPlace();

  /// Closes the news file at the end of the run; kIoOk when every line reached it.
  int Close();

 private:
  /// Appends the lines of a journal left by a run that ended after its register went in
  /// place, as far as the news file lacks them; erases the journal.
  void Replay(const RunSettings& settings);
  /// Prunes the previous news file at `path` and leaves the new one open in file_ (created
  /// when there was none); a failure puts the previous one back and stops the run.
  void Open(const std::string& path, const RunSettings& settings);

  std::unique_ptr<OutputFile> file_;
  DiskInterface* disk_ = nullptr;
  Clock* clock_ = nullptr;
  bool block_started_ = false;  // this run's dated block header is written
  std::string waiting_;         // the lines of the directory at work, CR LF ended
  int64_t length_ = 0;          // the news file's length so far
  bool journaled_ = false;      // the waiting lines are in the journal
};

/// Copies HEADER.NEW into the news file; nothing when it is missing or does not open.
void CopyNewsHeader(DiskInterface& disk, OutputFile* news);

/// The news cut-off for a date text "DD.MM.YYYY" and a lifetime in days.
struct NewsCutoff {
  int day, month, year;
};
NewsCutoff ComputeNewsCutoff(const std::string& date_text, int lifetime_days);

#endif  // QUILLDEX_OUTPUTS_NEWS_FILE_H_
