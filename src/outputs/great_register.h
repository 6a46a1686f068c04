#ifndef QUILLDEX_OUTPUTS_GREAT_REGISTER_H_
#define QUILLDEX_OUTPUTS_GREAT_REGISTER_H_

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "register/register_builder.h"

class InputFile;
class OutputFile;
struct RunContext;
struct RunCounters;

/// The great register in the making. Every register's lines go, as the walk writes them, to
/// a work file beside the great register in the main directory: each line as it reads back
/// from the register (InputFile::ReadLine), then one empty line after each register. Finish
/// joins them under the header, the directory list and the update line. It holds one line
/// at a time, whatever the area's size.
class GreatRegister : public RegisterSink {
 public:
  /// `directory` is the main directory. A work file that cannot be made is told only in
  /// Finish, where the great register itself would fail.
  GreatRegister(RunContext& run, const std::string& directory);
  /// Erases the work file, also when a stop unwinds.
  ~GreatRegister() override;
  GreatRegister(const GreatRegister&) = delete;
  GreatRegister& operator=(const GreatRegister&) = delete;

  void RegisterBegun(const std::string& directory) override;
  void Take(const std::string& bytes) override;
  void RegisterDone() override;
  /// The register being taken was left out: its bytes are passed over when Finish copies the
  /// work file (which holds them already).
  void RegisterDropped() override;

  /// Writes the great register file and puts it in place; the directory list that this
  /// run's walk made (`directory_list`, read back through its own descriptor; null when
  /// none was made) goes on top in BIN mode with /L, and its work file is erased once
  /// copied. When what lies in the main directory keeps it from being written (a read-only
  /// great register, a work name held by a directory), or another process took its work
  /// file meanwhile, tells a warning, erases the list and returns (the previous one stays);
  /// a fault of the disk itself stops the run.
  void Finish(InputFile* directory_list);

 private:
  void Put(char c);
  void Add(char c);
  void EndLine();
  void Emit(const std::string& bytes);

  RunContext& run_;
  std::string directory_;
  std::string parts_path_;
  std::unique_ptr<OutputFile> parts_;
  bool parts_made_ = false;
  int parts_result_ = 0;  // the create of the work file
  // The line being cut out of the register's bytes, by the reading rule.
  enum class After : uint8_t { kText, kCr, kLf };
  After after_ = After::kText;
  bool in_line_ = false;  // a byte of the line was taken
  std::string line_;
  // The directories in the order their registers came, each with the offset in the work
  // file where its register begins, so that joining shows each directory as its register
  // goes in. Each path is kept by the length it shares with the one before and the rest, so
  // a deep or wide tree costs little more than its own names.
  std::string joined_;
  std::string last_directory_;
  uint64_t written_ = 0;         // bytes written to the work file
  uint64_t register_start_ = 0;  // where the register being taken began in it
  /// The byte ranges [first, second) of the work file that left-out registers took, in order.
  std::vector<std::pair<uint64_t, uint64_t>> dropped_;
};

/// The totals line and the banner.
void WriteGreatFooter(const RunCounters& counters, OutputFile* great);

#endif  // QUILLDEX_OUTPUTS_GREAT_REGISTER_H_
