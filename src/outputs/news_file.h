#ifndef QUILLDEX_OUTPUTS_NEWS_FILE_H_
#define QUILLDEX_OUTPUTS_NEWS_FILE_H_

#include <string>

class OutputFile;

/// The news file's header file, in the current directory.
inline constexpr const char* kNewsHeaderName = "HEADER.NEW";

/// Prunes the previous news file to its lifetime in days and opens the news file for
/// writing for the rest of the run. A news file that cannot be created ends the run with a
/// setup stop.
void PrepareNewsFile();

/// Copies HEADER.NEW into the news file; nothing when it is missing or does not open.
void CopyNewsHeader(OutputFile* news);

/// Adds the news line of a new file (and, for the run's first new file, the dated block
/// header) from the register line just written for it.
void AddNewsEntry(const std::string& own_name, const std::string& entry_line);

/// Closes the news file at the end of the run.
void CloseNewsFile();

/// The news cut-off for a date text "DD.MM.YYYY" and a lifetime in days.
struct NewsCutoff {
  int day, month, year;
};
NewsCutoff ComputeNewsCutoff(const std::string& date_text, int lifetime_days);

#endif  // QUILLDEX_OUTPUTS_NEWS_FILE_H_
