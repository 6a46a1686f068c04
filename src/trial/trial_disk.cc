#include "trial/trial_disk.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "dos/clock.h"
#include "dos/dos_date.h"
#include "dos/dos_names.h"
#include "disk/host_files.h"
#include "trial/trial_files.h"

namespace {

constexpr uint8_t kSelectingBits = kAttrHidden | kAttrSystem | kAttrDirectory;
/// An entry with one of these is not written, replaced or erased.
constexpr uint8_t kUnwritableBits = kAttrReadOnly | kAttrDirectory | kAttrSystem | kAttrVolume;

/// True when `path` is a drive, ":\\" and one or more names, none "." or ".." or empty.
bool IsPlainFullPath(const std::string& path) {
  if (path.size() < 4 || path[1] != ':' || path[2] != '\\') return false;
  // One pass over the bytes: a deep path has thousands of short components.
  size_t start = 3;
  for (size_t i = 3; i <= path.size(); ++i) {
    if (i < path.size() && path[i] != '\\') continue;
    const size_t length = i - start;
    const bool dots = length > 0 && path[start] == '.' &&
                      (length == 1 || (length == 2 && path[start + 1] == '.'));
    if (length == 0 || dots) return false;
    start = i + 1;
  }
  return true;
}

/// True when `path` is the directory `dir` or lies below it (both full DOS paths).
bool Within(std::string_view path, std::string_view dir) {
  if (path.size() < dir.size() || path.compare(0, dir.size(), dir) != 0) return false;
  return path.size() == dir.size() || dir.back() == '\\' || path[dir.size()] == '\\';
}

uint8_t HiddenByName(const std::string& name, uint8_t attr) {
  attr = static_cast<uint8_t>(attr & ~kAttrHidden);
  if (!name.empty() && name[0] == '.') attr |= kAttrHidden;
  return attr;
}

}  // namespace

TrialDisk::TrialDisk(DiskInterface& below, Clock& clock, SpillFile* spill)
    : DiskWrapper(&below),
      below_(below),
      clock_(clock),
      spill_(spill),
      current_(DosUpCaseText(below.CurrentDirectory())) {}

TrialDisk::~TrialDisk() = default;

int64_t TrialDisk::File::Size() const {
  int64_t size = below_size + (written ? written->Size() : 0);
  size -= first_cut.end - first_cut.start;
  if (more_cuts) {
    for (const Range& range : *more_cuts) size -= range.end - range.start;
  }
  return size;
}

std::vector<TrialDisk::Range> TrialDisk::File::Cuts() const {
  std::vector<Range> cuts;
  if (first_cut.end > first_cut.start) cuts.push_back(first_cut);
  if (more_cuts) cuts.insert(cuts.end(), more_cuts->begin(), more_cuts->end());
  return cuts;
}

void TrialDisk::File::SetCuts(const std::vector<Range>& cuts) {
  first_cut = cuts.empty() ? Range() : cuts.front();
  more_cuts.reset();
  if (cuts.size() > 1) more_cuts = std::make_unique<std::vector<Range>>(cuts.begin() + 1, cuts.end());
}

std::unordered_map<std::string, std::shared_ptr<TrialDisk::File>>::iterator TrialDisk::Entry(
    const Place& at) {
  return dirs_[at.dir].entries.try_emplace(at.name).first;
}

std::string TrialDisk::Place::Path() const {
  if (name.empty()) return dir;
  return dir.back() == '\\' ? dir + name : dir + "\\" + name;
}

TrialDisk::Place TrialDisk::Locate(const std::string& path) {
  std::string text = DosUpCaseText(path);
  std::replace(text.begin(), text.end(), '/', '\\');
  Place at;
  if (IsPlainFullPath(text)) {  // most paths: split where they are
    const size_t slash = text.rfind('\\');
    at.name = text.substr(slash + 1);
    text.resize(slash == 2 ? 3 : slash);
    at.dir = std::move(text);
    return at;
  }
  char drive = current_.empty() ? 'C' : current_[0];
  if (text.size() >= 2 && text[1] == ':') {
    drive = text[0];
    text.erase(0, 2);
  }
  std::vector<std::string> parts;
  const auto add = [&](const std::string& from) {
    size_t start = 0;
    while (start <= from.size()) {
      size_t end = from.find('\\', start);
      if (end == std::string::npos) end = from.size();
      const std::string part = from.substr(start, end - start);
      if (part == "..") {
        if (!parts.empty()) parts.pop_back();
      } else if (!part.empty() && part != ".") {
        parts.push_back(part);
      }
      start = end + 1;
    }
  };
  if ((text.empty() || text[0] != '\\') && current_.size() >= 2 && current_[0] == drive) {
    add(current_.substr(2));
  }
  add(text);
  at.dir = std::string(1, drive) + ":\\";
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    if (i > 0) at.dir += '\\';
    at.dir += parts[i];
  }
  if (!parts.empty()) at.name = parts.back();
  return at;
}

TrialDisk::Directory* TrialDisk::Find(const Place& at) {
  auto it = dirs_.find(at.dir);
  return it == dirs_.end() ? nullptr : &it->second;
}

std::shared_ptr<TrialDisk::File> TrialDisk::Overlay(const Place& at, bool* gone) {
  *gone = false;
  Directory* dir = Find(at);
  if (!dir) return nullptr;
  auto it = dir->entries.find(at.name);
  if (it == dir->entries.end()) return nullptr;
  *gone = it->second == nullptr;
  return it->second;
}

bool TrialDisk::Stat(const Place& at, SearchRec* rec) {
  bool gone = false;
  if (std::shared_ptr<File> file = Overlay(at, &gone)) {
    rec->name = at.name;
    rec->attr = file->attr;
    rec->time = file->time;
    rec->size = file->Size();
    return true;
  }
  if (gone || at.name.empty()) return false;
  std::vector<SearchRec> found;
  below_.FindEntries(at.Path(), kSearchAll, &found);
  for (const SearchRec& entry : found) {
    if (entry.name == at.name) {
      *rec = entry;
      return true;
    }
  }
  return false;
}

uint32_t TrialDisk::Now() { return PackDosDateTime(clock_.Now()); }

void TrialDisk::Put(const Place& at, std::shared_ptr<File> file) {
  file->attr = HiddenByName(at.name, file->attr);
  // Whatever the disk below holds there is covered from now on.
  dirs_[at.dir].entries[at.name] = std::move(file);
}

int TrialDisk::Take(const Place& from, std::shared_ptr<File>* file) {
  SearchRec rec;
  if (!Stat(from, &rec)) return kIoFileNotFound;
  if (rec.attr & (kAttrDirectory | kAttrSystem | kAttrVolume)) return kIoAccessDenied;
  bool gone = false;
  *file = Overlay(from, &gone);
  if (!*file) {
    *file = std::make_shared<File>();
    (*file)->below_name = &Entry(from)->first;
    (*file)->below_dir = &dirs_.find(from.dir)->first;
    (*file)->below_size = rec.size;
    (*file)->attr = rec.attr;
    (*file)->time = rec.time;
  }
  dirs_[from.dir].entries[from.name] = nullptr;
  return kIoOk;
}

std::unique_ptr<InputFile> TrialDisk::OpenBelow(const File& file, int* result) {
  const std::string path = Place{*file.below_dir, *file.below_name}.Path();
  if (!file.below_checked) return below_.OpenRead(path, result);
  FileIdentity now;
  if (!below_.GetFileIdentity(path, &now) || !file.BelowIs(now)) {
    *result = kIoReadFault;  // changed by someone else since: what the trial made of it is lost
    return nullptr;
  }
  std::unique_ptr<InputFile> in = below_.OpenRead(path, result);
  const std::vector<Range> cuts = file.Cuts();
  if (!in || cuts.empty()) return in;
  return CutInputFile(std::move(in), file.below_size, cuts);
}

int TrialDisk::Materialize(File* file) {
  if (!file->HasBelow()) return kIoOk;
  int result = kIoOk;
  std::unique_ptr<InputFile> in = OpenBelow(*file, &result);
  if (!in) return result;
  auto whole = std::make_shared<PackedText>(spill_);
  std::vector<char> buffer(64 * 1024);
  for (;;) {
    const size_t got = in->ReadBytes(buffer.data(), buffer.size());
    if (got == 0) break;
    whole->Append(buffer.data(), got);
  }
  if (in->Error() != 0) return in->Error();
  if (file->written &&
      !file->written->Read([&](const std::string& part) { whole->Append(part); })) {
    return kIoReadFault;
  }
  whole->Pack();
  file->written = std::move(whole);
  file->below_dir = nullptr;
  file->below_name = nullptr;
  file->below_size = 0;
  file->below_checked = false;
  file->SetCuts({});
  return kIoOk;
}

void TrialDisk::HoldLater(const Place& at, const std::shared_ptr<File>& file) {
  // What a file held as its bytes costs beyond them: its record, the text's and the entry.
  constexpr int64_t kFileCost = 256;
  // Held files beyond this are looked at for their cuts, so that a directory of many
  // cleaned texts takes little more than their records.
  constexpr int64_t kUncutBudget = 256 << 10;
  if (file->HasBelow() || !file->written) return;
  Directory& dir = dirs_[at.dir];
  const int64_t cost = file->written->Size() + kFileCost;
  dir.uncut.push_back({&dir.entries.find(at.name)->first, file, cost});
  dir.uncut_cost += cost;
  uncut_cost_ += cost;
  if (uncut_cost_ > kUncutBudget) CutHeldFiles();
}

void TrialDisk::CutHeldFiles() {
  for (auto& [path, dir] : dirs_) {
    for (const Directory::Uncut& held : dir.uncut) {
      // Only a file still where it was put: one moved, erased or written over since is not
      // in place of that file below any more.
      const std::shared_ptr<File> file = held.file.lock();
      const auto it = dir.entries.find(*held.name);
      if (file && it != dir.entries.end() && it->second == file) {
        HoldAsCut(Place{path, *held.name}, file.get());
      }
    }
    std::vector<Directory::Uncut>().swap(dir.uncut);
    dir.uncut_cost = 0;
  }
  uncut_cost_ = 0;
}

void TrialDisk::HoldAsCut(const Place& at, File* file) {
  // Only a file the trial wrote whole, in place of a plain file of the disk below as large
  // or larger: a cleaned text, or a register written again as it was.
  constexpr int64_t kLargestBelow = 64 << 20;  // a larger copy stays as it was written
  if (file->HasBelow() || !file->written) return;
  const std::string path = at.Path();
  FileIdentity before;
  if (!below_.GetFileIdentity(path, &before) || before.size < file->written->Size() ||
      before.size > kLargestBelow) {
    return;
  }
  int result = kIoOk;
  std::unique_ptr<InputFile> in = below_.OpenRead(path, &result);
  if (!in) return;
  CutFinder finder(*in, before.size - file->written->Size());
  const bool read = file->written->Read([&](const std::string& part) { finder.Feed(part); });
  FileIdentity after;
  if (!read || !finder.Finish() || finder.size() != before.size ||
      !below_.GetFileIdentity(path, &after) || !(after == before)) {
    return;  // not that file's lines, or it changed meanwhile: the bytes stay as written
  }
  file->below_name = &Entry(at)->first;
  file->below_dir = &dirs_.find(at.dir)->first;
  file->below_size = before.size;
  file->below_checked = true;
  file->below_inode = before.inode;
  file->below_modified_ns = before.modified_ns;
  file->below_changed_ns = before.changed_ns;
  file->SetCuts(finder.cut());
  file->written.reset();
}

std::string TrialDisk::CurrentDirectory() { return below_.CurrentDirectory(); }

bool TrialDisk::Finished(std::string_view dir) {
  if (finished_.empty()) return false;
  // Most calls ask about the directory asked about last.
  if (dir == checked_dir_) return checked_finished_;
  checked_dir_.assign(dir);
  // The directory itself, or one above it up to the drive's root (never done with). One
  // above it sorts before it, and so does every path between the two, which all begin with
  // it: so the nearest path before the directory begins with it too, and only the part the
  // two share needs looking at further. A deep path takes a few look-ups, not one a level.
  for (;;) {
    auto it = finished_.upper_bound(dir);
    if (it == finished_.begin()) return checked_finished_ = false;
    const std::string_view before = *std::prev(it);
    if (Within(dir, before)) return checked_finished_ = true;
    size_t same = 0;
    while (same < before.size() && same < dir.size() && before[same] == dir[same]) ++same;
    const size_t slash = dir.rfind('\\', same);
    if (slash == std::string_view::npos || slash < 3) return checked_finished_ = false;
    dir = dir.substr(0, slash);
  }
}

void TrialDisk::DoneWithDirectory(const std::string& directory) {
  DiskWrapper::DoneWithDirectory(directory);
  const std::string done = Locate(directory).Path();
  // What holds the current directory stays: the run's own files lie there.
  if (Within(current_, done)) return;
  bool forgot = false;
  // What lies in it lies among the paths that begin with its own.
  for (auto it = dirs_.lower_bound(done);
       it != dirs_.end() && it->first.compare(0, done.size(), done) == 0;) {
    if (Within(it->first, done)) {
      uncut_cost_ -= it->second.uncut_cost;
      it = dirs_.erase(it);
      forgot = true;
    } else {
      ++it;
    }
  }
  // Where the trial held nothing, the disk below still shows what the trial would leave.
  if (!forgot) return;
  for (auto it = finished_.begin(); it != finished_.end();) {
    it = Within(*it, done) ? finished_.erase(it) : std::next(it);
  }
  finished_.insert(done);
  checked_dir_.clear();
}

std::unique_ptr<ConcurrentReads> TrialDisk::ReadConcurrently(
    const std::string& directory, const std::vector<std::string>& names) {
  if (Finished(Locate(directory).Path())) return nullptr;
  // The readers open files of the disk below on other threads and never reach this layer;
  // a file the trial changed is told by GetFileIdentity, and read again through it.
  return DiskWrapper::ReadConcurrently(directory, names);
}

bool TrialDisk::GetFileIdentity(const std::string& path, FileIdentity* identity) {
  const Place at = Locate(path);
  if (Finished(at.dir)) return false;
  bool gone = false;
  if (Overlay(at, &gone) || gone) return false;
  return below_.GetFileIdentity(path, identity);
}

int TrialDisk::FindEntries(const std::string& mask, uint8_t attr_set,
                           std::vector<SearchRec>* entries) {
  const Place at = Locate(mask);
  if (Finished(at.dir)) {
    entries->clear();
    return kIoReadFault;
  }
  const int listed = below_.FindEntries(mask, attr_set, entries);
  Directory* dir = Find(at);
  if (!dir) return listed;
  if (listed != kIoOk && listed != kIoNoMoreFiles && listed != kIoFileNotFound) return listed;
  entries->erase(std::remove_if(entries->begin(), entries->end(),
                                [&](const SearchRec& entry) {
                                  return !(entry.attr & kAttrDirectory) &&
                                         dir->entries.count(entry.name) > 0;
                                }),
                 entries->end());
  const size_t kept = entries->size();
  for (const auto& [name, file] : dir->entries) {
    if (!file) continue;
    if ((file->attr & kSelectingBits & ~attr_set) != 0) continue;
    if (!MatchesDosMask(name, at.name)) continue;
    SearchRec rec;
    rec.name = name;
    rec.attr = file->attr;
    rec.time = file->time;
    rec.size = file->Size();
    entries->push_back(std::move(rec));
  }
  const auto by_name = [](const SearchRec& a, const SearchRec& b) { return a.name < b.name; };
  std::sort(entries->begin() + static_cast<std::ptrdiff_t>(kept), entries->end(), by_name);
  std::inplace_merge(entries->begin(), entries->begin() + static_cast<std::ptrdiff_t>(kept),
                     entries->end(), by_name);
  return entries->empty() ? kIoNoMoreFiles : kIoOk;
}

int TrialDisk::VisitEntries(const std::string& mask, uint8_t attr_set, EntryVisitor& visitor) {
  const Place at = Locate(mask);
  if (!Finished(at.dir) && !Find(at)) return VisitEntriesOf(below_, mask, attr_set, visitor);
  return VisitFoundEntries(*this, mask, attr_set, visitor);  // through FindEntries
}

bool TrialDisk::HasEntry(const std::string& mask, uint8_t attr_set) {
  const Place at = Locate(mask);
  if (!Finished(at.dir) && !Find(at)) return HasEntryOf(below_, mask, attr_set);
  return HasFoundEntry(*this, mask, attr_set);  // through FindEntries
}

int TrialDisk::FindSubDirectories(const std::string& directory, std::vector<std::string>* names) {
  if (Finished(Locate(directory).Path())) {
    names->clear();
    return kIoReadFault;
  }
  return below_.FindSubDirectories(directory, names);  // no directory is made or removed
}

std::unique_ptr<InputFile> TrialDisk::OpenRead(const std::string& path, int* result) {
  const Place at = Locate(path);
  if (Finished(at.dir)) {
    *result = kIoReadFault;
    return nullptr;
  }
  bool gone = false;
  std::shared_ptr<File> file = Overlay(at, &gone);
  if (!file) {
    if (gone) {
      *result = kIoFileNotFound;
      return nullptr;
    }
    return below_.OpenRead(path, result);
  }
  if (file->HasBelow() && !file->written) return OpenBelow(*file, result);
  *result = Materialize(file.get());
  if (*result != kIoOk) return nullptr;
  if (!file->written) return MemoryInputFile(std::make_shared<const std::string>());
  // The reader gets the bytes as they are now; it keeps them even when the file goes.
  return PackedInputFile(file->written);
}

std::unique_ptr<OutputFile> TrialDisk::Create(const std::string& path, int* result) {
  const Place at = Locate(path);
  if (at.name.empty()) {
    *result = kIoAccessDenied;
    return nullptr;
  }
  if (Finished(at.dir)) {
    *result = kIoWriteFault;
    return nullptr;
  }
  SearchRec rec;
  if (Stat(at, &rec)) {
    if (rec.attr & kUnwritableBits) {
      *result = kIoAccessDenied;
      return nullptr;
    }
  } else if (!Find(at) && at.dir.size() > 3) {
    const int dir_attr = below_.GetAttributes(at.dir);
    if (dir_attr < 0 || !(dir_attr & kAttrDirectory)) {
      *result = kIoPathNotFound;
      return nullptr;
    }
  }
  auto file = std::make_shared<File>();
  file->time = Now();
  Put(at, file);
  *result = kIoOk;
  return TrialOutputFile(std::move(file), spill_);
}

std::unique_ptr<OutputFile> TrialDisk::OpenAppend(const std::string& path, int* result) {
  const Place at = Locate(path);
  if (Finished(at.dir)) {
    *result = kIoWriteFault;
    return nullptr;
  }
  SearchRec rec;
  if (!Stat(at, &rec)) {
    *result = kIoFileNotFound;
    return nullptr;
  }
  if (rec.attr & kUnwritableBits) {
    *result = kIoAccessDenied;
    return nullptr;
  }
  std::shared_ptr<File> file;
  *result = Take(at, &file);
  if (*result != kIoOk) return nullptr;
  file->time = Now();
  Put(at, file);
  return TrialOutputFile(std::move(file), spill_);
}

int TrialDisk::Rename(const std::string& from, const std::string& to) {
  return Move(from, to, /*over=*/false);
}

int TrialDisk::Replace(const std::string& from, const std::string& to) {
  return Move(from, to, /*over=*/true);
}

int TrialDisk::Move(const std::string& from, const std::string& to, bool over) {
  const Place source = Locate(from);
  const Place target = Locate(to);
  if (source.dir[0] != target.dir[0]) return kIoNotSameDevice;
  if (Finished(source.dir) || Finished(target.dir)) return kIoWriteFault;
  SearchRec rec;
  if (!Stat(source, &rec)) return kIoFileNotFound;
  if (source.Path() == target.Path()) return kIoOk;
  if (!over) {
    if (Stat(target, &rec)) return kIoFileExists;
  } else if (target.name.empty() || (Stat(target, &rec) && (rec.attr & kUnwritableBits))) {
    return kIoAccessDenied;
  }
  const Directory* had = Find(source);
  const bool had_entry = had && had->entries.count(source.name) > 0;
  // A file put in place of one the trial left as it is below may be that file cut.
  const Directory* there = Find(target);
  const bool over_below = over && !(there && there->entries.count(target.name) > 0);
  std::shared_ptr<File> file;
  const int taken = Take(source, &file);
  if (taken != kIoOk) return taken;
  if (source.dir != target.dir) {
    // A file leaving its directory takes its bytes along: what the trial holds of a
    // directory goes with it.
    const int read = Materialize(file.get());
    if (read != kIoOk) {
      if (had_entry) {
        Put(source, std::move(file));
      } else {
        file.reset();
        dirs_[source.dir].entries.erase(source.name);
      }
      return read;
    }
  }
  Put(target, file);
  if (over_below) HoldLater(target, file);
  return kIoOk;
}

int TrialDisk::Erase(const std::string& path) {
  const Place at = Locate(path);
  if (Finished(at.dir)) return kIoWriteFault;
  SearchRec rec;
  if (!Stat(at, &rec)) return kIoFileNotFound;
  if (rec.attr & kUnwritableBits) {
    return kIoAccessDenied;
  }
  dirs_[at.dir].entries[at.name] = nullptr;
  return kIoOk;
}

int TrialDisk::GetAttributes(const std::string& path) {
  const Place at = Locate(path);
  if (Finished(at.dir)) return -1;
  bool gone = false;
  if (std::shared_ptr<File> file = Overlay(at, &gone)) return file->attr;
  if (gone) return -1;
  return below_.GetAttributes(path);
}

bool TrialDisk::HostDirectoryToDos(const std::string& host_path, std::string* dos_path) {
  return below_.HostDirectoryToDos(host_path, dos_path);
}

std::string TrialDisk::HostPathOf(const std::string& dos_path) {
  return below_.HostPathOf(dos_path);
}
