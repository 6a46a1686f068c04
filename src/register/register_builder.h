#ifndef QUILLDEX_REGISTER_REGISTER_BUILDER_H_
#define QUILLDEX_REGISTER_REGISTER_BUILDER_H_

#include <string>

class OutputFile;
struct LabelList;
struct RunContext;

/// Takes the bytes of each register as the builder writes them (the great register is made
/// of them), so that no register needs to be read back.
class RegisterSink {
 public:
  virtual ~RegisterSink() = default;
  /// The register of `directory` (its full DOS path) is begun; its bytes follow.
  virtual void RegisterBegun(const std::string& /*directory*/) {}
  /// The next bytes of the register being written.
  virtual void Take(const std::string& bytes) = 0;
  /// The register is complete and in place.
  virtual void RegisterDone() = 0;
  /// The register being written was left out (its directory kept its old one, or went):
  /// what was taken of it since the last RegisterDone is no part of the list.
  virtual void RegisterDropped() {}
};

/// How BuildRegister ended.
enum class RegisterOutcome {
  kWritten,  // the register is in place (or was left as it was, being the same)
  kLeftOut,  // what lies in the directory kept its register from being written: a warning
  kGone,     // the directory went (removed, or renamed) during its turn: told as dropped
};

/// Writes the register of one directory (a full path without trailing "\") from its files,
/// its previous register and the labels, and keeps the run's counters. A register whose
/// bytes come out as the old one's is left as it is. In BIN mode a sub-directory's box line
/// also goes to `directory_list` when there is one, once the register is in place; every
/// byte of the register to `sink` when there is one. Tells the run's events what it did to
/// each file. A fault of the disk itself stops the run; what lies in the directory (a
/// read-only register, a work name held by a directory) leaves it out with a warning, its
/// old register as it was, and a directory that went is dropped. `had_register`, when
/// given, tells whether the directory had a register of the run's before.
RegisterOutcome BuildRegister(RunContext& run, const LabelList& labels,
                              const std::string& directory, bool is_main,
                              OutputFile* directory_list, RegisterSink* sink = nullptr,
                              bool* had_register = nullptr);

/// A file description cleaned: control codes (but 13) removed, outer blanks removed, cut to
/// 47 characters.
std::string CleanDescription(const std::string& description);

/// The day before which files are too old for a lifetime of 0 to 98 months.
struct CutoffDate {
  int year, month, day;
};
CutoffDate ComputeCutoffDate(int year, int month, int day, int lifetime_months);

#endif  // QUILLDEX_REGISTER_REGISTER_BUILDER_H_
