#include "register/old_register.h"

#include <memory>

#include "core/stops.h"
#include "platform/disk_interface.h"
#include "platform/file_exists.h"
#include "register/register_format.h"

namespace {

constexpr char kBoxTopLeft = '\xC9';
constexpr size_t kBoxDescriptionColumn = 18;

bool BeginsWithBox(const std::string& line) { return !line.empty() && line[0] == kBoxTopLeft; }

bool BeginsWith(const std::string& line, const std::string& start) {
  return line.compare(0, start.size(), start) == 0;
}

/// Reads one line; at the end of the file the line is empty.
std::string Next(InputFile& file) {
  std::string line;
  file.ReadLine(&line);
  return line;
}

/// The name an old line gives its file: its text before the first blank.
bool NameOfLine(const std::string& line, std::string* name) {
  size_t blank = line.find(' ');
  if (blank == std::string::npos || blank == 0) return false;
  *name = line.substr(0, blank);
  return true;
}

}  // namespace

OldRegister ReadOldRegister(DiskInterface& disk, const std::string& directory, ListMode mode) {
  OldRegister old;
  std::string path = directory + "\\" + kRegisterFileName;
  if (!FileExists(disk, path)) return old;

  old.found = true;
  int result = kIoOk;
  std::unique_ptr<InputFile> file = disk.OpenRead(path, &result);
  if (!file) FatalError(FatalCode::kOldRegister, /*step_code=*/3);

  // The header: what it yields depends on which layout wrote it and which one reads it.
  std::string first = Next(*file);
  if (mode == ListMode::kBin) {
    if (BeginsWithBox(first)) {
      std::string box = Next(*file);
      if (box.size() >= kBoxDescriptionColumn) {
        old.directory_description =
            box.substr(kBoxDescriptionColumn - 1, kHeaderDescriptionWidth);
        if (old.directory_description[0] == ' ') old.directory_description.clear();
      }
      Next(*file);
    }
  } else if (BeginsWithBox(first)) {
    Next(*file);
  } else {
    std::string second = Next(*file);
    if (BeginsWith(second, kLifetimeLineStart)) {
      old.lifetime_text = LifetimeTextOf(second);
      old.lifetime = LifetimeValue(old.lifetime_text);
    }
  }
  Next(*file);
  std::string candidate = Next(*file);

  // The entries, up to the first empty line after the first candidate; the file's last
  // line is looked at like any other.
  do {
    if (candidate.size() > static_cast<size_t>(kEntryPrefixLength)) {
      if (old.lines.Add(candidate) != StringList::kAdded) {
        file.reset();
        FatalError(FatalCode::kNoMemory);
      }
      std::string name;
      if (NameOfLine(candidate, &name)) old.first_line_of.emplace(name, old.lines.Count());
    }
  } while (file->ReadLine(&candidate) && !candidate.empty());
  old.file = std::move(file);
  return old;
}
