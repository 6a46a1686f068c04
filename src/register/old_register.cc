#include "register/old_register.h"

#include <algorithm>
#include <memory>
#include <new>

#include "core/stops.h"
#include "disk/disk_interface.h"
#include "disk/file_exists.h"
#include "dos/memory.h"
#include "register/left_out.h"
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

/// The length of the name an old line gives its file: its text before the first blank; 0
/// when it has none.
size_t NameSizeOfLine(const std::string& line) {
  size_t blank = line.find(' ');
  return blank == std::string::npos ? 0 : blank;
}

}  // namespace

int OldRegisterLines::Add(const std::string& line) {
  // The same memory checks as a StringList makes.
  if (!MemoryAvailable(sizeof(std::string))) return StringList::kNoMemoryForElement;
  if (!MemoryAvailable(line.size() + 1)) return StringList::kNoMemoryForText;
  try {
    const size_t prefix = EntryDescriptionStart(line);
    const std::string_view text(line);
    const std::string_view name = text.substr(0, std::min<size_t>(NameSizeOfLine(line), UINT16_MAX));
    const std::string_view description = text.substr(std::min(prefix, text.size()), UINT16_MAX);
    std::string kept;
    kept.reserve(name.size() + description.size());
    kept.append(name).append(description);
    Line held;
    held.at = text_.Add(kept);
    held.name_size = static_cast<uint16_t>(name.size());
    held.description_size = static_cast<uint16_t>(description.size());
    lines_.push_back(held);
  } catch (const std::bad_alloc&) {
    return StringList::kNoMemoryForText;
  }
  return StringList::kAdded;
}

void OldRegisterLines::Index() {
  std::vector<uint32_t>().swap(by_name_);
  next_ = 0;
  named_ = 0;
  in_order_ = true;
  for (uint32_t i = 0; i < lines_.size(); ++i) {
    if (lines_[i].name_size == 0) {
      in_order_ = false;
    } else {
      if (in_order_ && named_ > 0 && Name(i + 1) < Name(i)) in_order_ = false;
      ++named_;
    }
  }
  // A register this program wrote is in name order already, and then needs no index.
  if (in_order_) return;
  by_name_.reserve(named_);
  for (uint32_t i = 0; i < lines_.size(); ++i) {
    if (lines_[i].name_size > 0) by_name_.push_back(i);
  }
  const auto by_name = [&](uint32_t a, uint32_t b) { return Name(a + 1) < Name(b + 1); };
  if (!std::is_sorted(by_name_.begin(), by_name_.end(), by_name)) {
    std::stable_sort(by_name_.begin(), by_name_.end(), by_name);
  }
}

size_t OldRegisterLines::FirstLineOf(std::string_view name) const {
  if (name.empty()) return 0;
  const auto before = [&](size_t k) { return Name(ByName(k) + 1) < name; };
  // The builder asks in name order: the search starts where the last one ended and goes
  // forward in growing steps, so that a directory's look-ups together read the index once.
  size_t from = std::min(next_, named_);
  if (from != 0 && !before(from - 1)) from = 0;
  size_t to = from;
  for (size_t step = 1; to != named_ && before(to); step *= 2) {
    from = to + 1;
    to = named_ - to > step ? to + step : named_;
  }
  // The first place in [from, to) whose name is not before `name`.
  while (from < to) {
    const size_t middle = from + (to - from) / 2;
    if (before(middle)) {
      from = middle + 1;
    } else {
      to = middle;
    }
  }
  next_ = from;
  if (from == named_ || Name(ByName(from) + 1) != name) return 0;
  return ByName(from) + 1;
}

void OldRegisterLines::Destroy() {
  text_.Clear();
  std::vector<Line>().swap(lines_);
  std::vector<uint32_t>().swap(by_name_);
  next_ = named_ = 0;
  in_order_ = false;
}

OldRegister ReadOldRegister(DiskInterface& disk, const std::string& directory, ListMode mode) {
  OldRegister old;
  std::string path = directory + "\\" + kRegisterFileName;
  if (!FileExists(disk, path)) return old;

  int result = kIoOk;
  std::unique_ptr<InputFile> file = disk.OpenRead(path, &result);
  // One that went since it was seen is none; one that may not be read keeps the directory
  // from a register that would lose its descriptions.
  if (!file && IsGoneResult(result)) return old;
  if (!file) {
    LeaveDirectoryOut(result, path, "", FatalCode::kOldRegister, /*step_code=*/3);
  }
  if (!disk.OwnedByRun(*file)) {
    old.found = false;
    old.distrusted = true;
    return old;
  }
  old.found = true;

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
    } else if (NameSizeOfLine(candidate) > 0 && old.bare.Add(candidate) != StringList::kAdded) {
      file.reset();
      FatalError(FatalCode::kNoMemory);
    }
  } while (file->ReadLine(&candidate) && !candidate.empty());
  old.lines.Index();
  old.bare.Index();
  old.file = std::move(file);
  return old;
}
