#ifndef QUILLDEX_REGISTER_REGISTER_BUILDER_H_
#define QUILLDEX_REGISTER_REGISTER_BUILDER_H_

#include <string>

#include "run/run_settings.h"

/// Writes the register of one directory (a full path without trailing "\") from its files
/// and its previous register, and keeps the run's counters. Failures stop the run.
void BuildRegister(const std::string& directory, ListMode mode, bool is_main);

/// A file description cleaned: control codes (but 13) removed, outer blanks removed, cut to
/// 47 characters.
std::string CleanDescription(const std::string& description);

/// The day before which files are too old for a lifetime of 0 to 98 months.
struct CutoffDate {
  int year, month, day;
};
CutoffDate ComputeCutoffDate(int year, int month, int day, int lifetime_months);

#endif  // QUILLDEX_REGISTER_REGISTER_BUILDER_H_
