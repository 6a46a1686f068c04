#ifndef QUILLDEX_OUTPUTS_GREAT_REGISTER_H_
#define QUILLDEX_OUTPUTS_GREAT_REGISTER_H_

#include <cstdint>
#include <memory>
#include <string>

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
  /// `directory` is the main directory. A work file that cannot be made stops the run only
  /// in Finish, where the great register itself would fail.
  GreatRegister(RunContext& run, const std::string& directory);
  /// Erases the work file, also when a stop unwinds.
  ~GreatRegister() override;
  GreatRegister(const GreatRegister&) = delete;
  GreatRegister& operator=(const GreatRegister&) = delete;

  void RegisterBegun(const std::string& directory) override;
  void Take(const std::string& bytes) override;
  void RegisterDone() override;

  /// Writes the great register file and puts it in place; the directory list that this
  /// run's walk made (`directory_list`, read back through its own descriptor; null when
  /// none was made) goes on top in BIN mode with /L, and its work file is erased once
  /// copied. When another process took the great register's work file meanwhile, the
  /// great register is left out with a warning (the previous one stays).
  void Finish(InputFile* directory_list);

 private:
  /// Writes to the parts file, counting the bytes of the register being taken.
  void PartsWrite(const std::string& bytes);
  /// Notes the register begun last with the bytes it gave.
  void NoteRegister();
  void Put(char c);
  void Add(char c);
  void EndLine();

  RunContext& run_;
  std::string directory_;
  std::string parts_path_;
  std::unique_ptr<OutputFile> parts_;
  bool parts_made_ = false;
  // The line being cut out of the register's bytes, by the reading rule.
  enum class After : uint8_t { kText, kCr, kLf };
  After after_ = After::kText;
  bool in_line_ = false;  // a byte of the line was taken
  std::string line_;
  // The directories in the order their registers came, each with the bytes its register
  // takes in the parts file, so that joining shows each directory as its register goes in.
  // Each path is kept by the length it shares with the one before and the rest, so a deep
  // or wide tree costs little more than its own names.
  std::string joined_;
  std::string last_directory_;
  bool begun_ = false;
  uint64_t register_bytes_ = 0;
};

/// The totals line and the banner.
void WriteGreatFooter(const RunCounters& counters, OutputFile* great);

#endif  // QUILLDEX_OUTPUTS_GREAT_REGISTER_H_
