#include "register/register_builder.h"

#include <memory>
#include <tuple>

#include "console/status_screen.h"
#include "outputs/news_file.h"
#include "platform/clock.h"
#include "platform/disk_interface.h"
#include "platform/dos_date.h"
#include "platform/dos_services.h"
#include "register/cleaning_rules.h"
#include "register/description_sources.h"
#include "register/directory_walk.h"
#include "register/entry_collection.h"
#include "register/old_register.h"
#include "register/operator_input.h"
#include "register/register_format.h"
#include "run/stops.h"

namespace {

/// The new register is written under this hidden name beside the old one and put in its
/// place only once it is complete, so that a stop never costs the old descriptions.
constexpr const char* kAsideName = ".REGISTER.NEW";

constexpr uint8_t kNoLifetime = 99;

[[noreturn]] void CannotWriteRegister() {
  Settings().StepCode = 2;
  FatalError(2);
}

/// The register being written. Unless Commit has put it in place, it is closed and erased
/// when it goes, so that a stop part-way leaves the old register as it was.
class NewRegister {
 public:
  explicit NewRegister(const std::string& directory)
      : aside_(directory + "\\" + kAsideName),
        target_(directory + "\\" + kRegisterFileName) {
    DiskInterface& disk = *Dos().disk;
    int attributes = disk.GetAttributes(target_);
    if (attributes >= 0 && (attributes & kAttrReadOnly)) CannotWriteRegister();
    int result = kIoOk;
    out_ = disk.Create(aside_, &result);
    if (!out_) CannotWriteRegister();
  }

  ~NewRegister() { Discard(); }

  NewRegister(const NewRegister&) = delete;
  NewRegister& operator=(const NewRegister&) = delete;

  void WriteLine(const std::string& line) { out_->WriteLine(line); }

  /// Closes the aside and puts it in place of the old register; stops the run when either
  /// fails, the aside erased and the old register untouched.
  void Commit() {
    int closed = out_->Close();
    out_.reset();
    if (closed != kIoOk || Dos().disk->Replace(aside_, target_) != kIoOk) {
      Discard();
      CannotWriteRegister();
    }
    done_ = true;
  }

 private:
  void Discard() {
    if (done_) return;
    done_ = true;
    if (out_) {
      out_->Close();
      out_.reset();
    }
    Dos().disk->Erase(aside_);
  }

  std::string aside_;
  std::string target_;
  std::unique_ptr<OutputFile> out_;
  bool done_ = false;
};

/// What the handling of each file needs to know about its directory.
struct DirectoryWork {
  std::string directory;
  std::string own_name;     // empty for the main directory
  std::string parent_path;  // the directory without "\" and its own name
  const OldRegister* old_register;
  bool expires = false;
  CutoffDate cutoff{0, 0, 0};
};

bool IsBefore(const DosDateTime& date, const CutoffDate& cutoff) {
  return std::tie(date.year, date.month, date.day) <
         std::tie(cutoff.year, cutoff.month, cutoff.day);
}

/// The old register's description of the file, cleaned; empty when it has none worth
/// keeping.
std::string OldDescription(const DirectoryWork& work, const std::string& name) {
  std::string description;
  if (work.old_register->found) LookUpOldDescription(*work.old_register, name, &description);
  return CleanDescription(description);
}

/// The other sources, in turn, for a file the old register does not describe.
std::string NewDescription(const DirectoryWork& work, const std::string& name,
                           const std::string& path) {
  const RunSettings& settings = Settings();
  std::string description;
  if (!IsBinaryFile(name)) ScanTextFile(path, &description);
  if (DeleteFlag()) return description;
  description = CleanDescription(description);
  if (description.empty() && settings.LabelsLoaded) {
    LookUpLabel(work.directory, name, &description);
    description = CleanDescription(description);
  }
  if (description.empty() && settings.UserInputs) {
    AskFileDescription(work.directory, name, &description);
    description = CleanDescription(description);
  }
  return description;
}

void HandleFile(const DirectoryWork& work, const DirectoryEntry& entry, NewRegister& out) {
  const RunSettings& settings = Settings();
  DiskInterface& disk = *Dos().disk;
  std::string path = work.directory + "\\" + entry.name;
  DosDateTime date = UnpackDosDateTime(entry.dateTime);

  if (work.expires && IsBefore(date, work.cutoff)) {
    if (disk.Erase(path) == kIoOk) CountAndShow('D');
    return;
  }

  std::string line = FormatEntryPrefix(entry.name, entry.size, date.year, date.month, date.day);
  std::string description = OldDescription(work, entry.name);
  bool is_new = false;
  if (description.empty()) {
    description = NewDescription(work, entry.name, path);
    if (!DeleteFlag()) {
      is_new = !description.empty();
      CountAndShow(is_new ? 'N' : 'M');
    }
  } else if (settings.ForceCheck) {
    CheckTextFileLines(path);
  }

  if (DeleteFlag()) {
    if (disk.Erase(path) == kIoOk) CountAndShow('D');
    DeleteFlag() = false;
    return;
  }

  line += description;
  out.WriteLine(line);
  if (settings.NewsOn && is_new) AddNewsEntry(work.own_name, line);
  CountAndShow('S');
  RunCounters& counters = Counters();
  counters.DirBytes += entry.size;
  ++counters.DirFiles;
}

void WriteBinHeader(const DirectoryWork& work, const OldRegister& old, bool is_main,
                    NewRegister& out) {
  const RunSettings& settings = Settings();
  out.WriteLine(BinTopBorder());
  std::string box;
  if (is_main) {
    box = MainAreaBoxLine();
  } else {
    std::string description = old.directoryDescription;
    if (description.empty() && settings.LabelsLoaded) {
      LookUpLabel(work.parent_path, work.own_name, &description);
    }
    if (description.empty() && settings.UserInputs) {
      AskDirectoryDescription(work.own_name, &description);
    }
    box = FormatBoxLine(work.own_name, description);
  }
  out.WriteLine(box);
  out.WriteLine(BinBottomBorder());
  if (!is_main && settings.MakeGreat && settings.DirListOnTop) {
    if (OutputFile* list = DirectoryListFile()) list->WriteLine(box);
  }
}

}  // namespace

void BuildRegister(const std::string& directory, ListMode mode, bool is_main) {
  DeleteFlag() = false;
  DirectoryWork work;
  work.directory = directory;
  if (!is_main) {
    size_t slash = directory.rfind('\\');
    if (slash == std::string::npos) {
      work.own_name = directory;
    } else {
      work.own_name = directory.substr(slash + 1);
      work.parent_path = directory.substr(0, slash);
    }
  }

  ShowWorkingDirectory(directory);
  std::vector<DirectoryEntry> entries = CollectEntries(directory);
  OldRegister old = ReadOldRegister(directory, mode);
  work.old_register = &old;
  if (old.lifetime < kNoLifetime) {
    ClockReading today = Dos().clock->Now();
    work.expires = true;
    work.cutoff = ComputeCutoffDate(today.year, today.month, today.day, old.lifetime);
  }

  NewRegister out(directory);
  ++Counters().AreaDirs;

  if (mode == ListMode::kBin) {
    WriteBinHeader(work, old, is_main, out);
  } else {
    out.WriteLine(AscPathLine(directory));
    out.WriteLine(AscLifetimeLine(old.lifetimeText));
  }
  out.WriteLine("");

  for (DirectoryEntry& entry : entries) {
    HandleFile(work, entry, out);
    entry = DirectoryEntry();
  }

  RunCounters& counters = Counters();
  out.WriteLine("");
  out.WriteLine(FormatFooter(counters.DirBytes, counters.DirFiles));
  out.Commit();

  old.lines.Destroy();
  counters.AreaBytes += counters.DirBytes;
  counters.AreaFiles += counters.DirFiles;
  counters.DirBytes = 0;
  counters.DirFiles = 0;
}

std::string CleanDescription(const std::string& description) {
  std::string kept;
  kept.reserve(description.size());
  for (char c : description) {
    unsigned char code = static_cast<unsigned char>(c);
    if (code >= 32 || code == 13) kept += c;
  }
  size_t first = kept.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  size_t last = kept.find_last_not_of(' ');
  kept = kept.substr(first, last - first + 1);
  if (kept.size() > static_cast<size_t>(kDescriptionMaxLength)) kept.resize(kDescriptionMaxLength);
  return kept;
}

CutoffDate ComputeCutoffDate(int year, int month, int day, int lifetime_months) {
  int lifetime = lifetime_months;
  while (lifetime >= month) {
    --year;
    lifetime -= month;
    month = 12;
  }
  if (lifetime > 0) month -= lifetime;
  return {year, month, day};
}
