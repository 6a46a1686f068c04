/*
 * Lets a program create, append to, rename and erase files while the disk below stays as it is:
 * changes live in memory, and the disk below is asked only for reads, listings, names and locks.
 * Locate turns a path into a directory and a name, under which `dirs_` holds the files of the
 * trial and the names that no longer show through. Lookups try the trial's files first, then the
 * gone names, then the disk below. A file that is moved or appended to keeps pointing at its old
 * bytes below, and these are loaded only when a reader needs them joined with new ones.
 */
#include "platform/trial_disk.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/clock.h"
#include "platform/dos_date.h"
#include "platform/dos_names.h"

namespace {

// An entry with one of these attributes is listed only when the caller's attribute set has that
// bit too.
constexpr uint8_t kSelectingBits = kAttrHidden | kAttrSystem | kAttrDirectory;
/// An entry with one of these is not written, replaced or erased.
constexpr uint8_t kUnwritableBits = kAttrReadOnly | kAttrDirectory | kAttrSystem | kAttrVolume;

/// Reading from bytes in memory: the line rules of HostInputFile over a string.
class MemoryFile : public InputFile {
 public:
  explicit MemoryFile(std::shared_ptr<const std::string> bytes) : bytes_(std::move(bytes)) {}

  // Characters past the 255th are dropped, but the whole line is consumed. The raw limit of 0 has
  // no effect because no raw string is passed.
  bool ReadLine(std::string* line) override { return ReadOneLine(line, 255, nullptr, 0); }
  bool ReadRawLine(std::string* bytes) override {
    std::string text;
    return ReadOneLine(&text, 0, bytes, static_cast<size_t>(-1));
  }
  // Stops after kLineHeadSize bytes and leaves the rest pending. CopyRestOfLine can then pass it
  // on; the next line read skips it, while ReadBytes delivers it.
  bool ReadLineHead(std::string* bytes) override {
    std::string text;
    return ReadOneLine(&text, 0, bytes, kLineHeadSize);
  }
  void CopyRestOfLine(OutputFile* out) override {
    if (rest_pending_) PassRest(out);
  }
  size_t ReadBytes(char* buffer, size_t count) override {
    rest_pending_ = false;  // the bytes are taken as they stand
    const size_t n = std::min(count, bytes_->size() - pos_);
    if (n > 0) std::memcpy(buffer, bytes_->data() + pos_, n);
    pos_ += n;
    return n;
  }
  bool AtEnd() override { return pos_ >= bytes_->size(); }
  int Error() const override { return 0; }
  // The position stops at the end of the data, but the return value is the offset asked for:
  // seeking to 10 in 4 bytes returns 10 and leaves `pos_` at 4.
  int64_t Seek(int64_t offset, int whence) override {
    int64_t base = 0;
    if (whence == SEEK_CUR) base = static_cast<int64_t>(pos_);
    else if (whence == SEEK_END) base = static_cast<int64_t>(bytes_->size());
    else if (whence != SEEK_SET) return -1;
    const int64_t to = base + offset;
    if (to < 0) return -1;
    rest_pending_ = false;
    pos_ = std::min(static_cast<size_t>(to), bytes_->size());
    return to;
  }

 private:
  int Peek() const {
    // The cast keeps byte 0xFF at 255, apart from the -1 that means the end.
    return pos_ < bytes_->size() ? static_cast<uint8_t>((*bytes_)[pos_]) : -1;
  }
  // Reads one line into `text` without its line end, and into `raw` (if given) with it. A CR, a CR
  // LF or a lone LF ends the line, but an LF right before a CR does not: "a\n\r\nb" is read as the
  // raw lines "a\n\r\n" and "b". False means no byte was left; an empty line gives true.
  bool ReadOneLine(std::string* text, size_t limit, std::string* raw, size_t raw_limit) {
    if (rest_pending_) PassRest(nullptr);
    text->clear();
    if (raw) raw->clear();
    if (Peek() < 0) return false;
    const auto take = [&](char c) {
      ++pos_;
      if (raw) raw->push_back(c);
    };
    for (;;) {
      // Checked before the next byte is taken, so a line of exactly `raw_limit` bytes leaves its
      // line end pending.
      if (raw && raw->size() >= raw_limit) {
        rest_pending_ = true;
        return true;
      }
      const int c = Peek();
      // A last line without a line end still counts as a line.
      if (c < 0) return true;
      if (c == '\r') {
        take('\r');
        if (Peek() == '\n') take('\n');
        return true;
      }
      if (c == '\n') {
        take('\n');
        if (Peek() != '\r') return true;
      }
      // An LF that gets here was already taken above; taking it again would swallow the CR after
      // it.
      if (c != '\n') take(static_cast<char>(c));
      if (text->size() < limit) text->push_back(static_cast<char>(c));
    }
  }
  /// The rest of the line that ReadLineHead cut, line end included, to `out` (or nowhere).
  void PassRest(OutputFile* out) {
    // Finds the line end by the same rules as ReadOneLine; the two must agree, or a cut line would
    // end elsewhere than an uncut one.
    rest_pending_ = false;
    const std::string& bytes = *bytes_;
    size_t end = pos_;
    for (;;) {
      end = bytes.find_first_of("\r\n", end);
      if (end == std::string::npos) {
        end = bytes.size();
        break;
      }
      if (bytes[end] == '\r') {
        end += end + 1 < bytes.size() && bytes[end + 1] == '\n' ? 2 : 1;
        break;
      }
      // With a CR next, the loop goes round again and the search stops at that CR at once, which
      // then ends the line.
      ++end;  // an LF ends the line unless a CR follows it
      if (end >= bytes.size() || bytes[end] != '\r') break;
    }
    constexpr size_t kPiece = 64 * 1024;
    // Long rests go out in pieces, so no second copy of the whole rest is made. Without `out` only
    // the position moves.
    for (size_t at = pos_; out && at < end; at += kPiece) {
      out->Write(bytes.substr(at, std::min(kPiece, end - at)));
    }
    pos_ = end;
  }

  std::shared_ptr<const std::string> bytes_;
  size_t pos_ = 0;
  bool rest_pending_ = false;
};

/// Writing into a file of the trial; nothing is buffered, so readers see every byte at once.
class MemoryOutput : public OutputFile {
 public:
  // The file is shared with the trial's directory, so a writer keeps its file even when the name
  // is moved or erased meanwhile.
  explicit MemoryOutput(std::shared_ptr<TrialDisk::File> file) : file_(std::move(file)) {}
  ~MemoryOutput() override { Close(); }
  void Write(const std::string& text) override {
    if (file_) file_->written.Append(text);
  }
  void Flush() override {}
  int Close() override {
    if (file_) file_->written.Pack();
    // Letting go of the file makes a second Close, as from the destructor, do nothing, and later
    // writes are dropped.
    file_.reset();
    return kIoOk;
  }

 private:
  std::shared_ptr<TrialDisk::File> file_;
};

// The hidden bit follows the name alone: a leading dot sets it and any other name clears it, so a
// rename can change it.
uint8_t HiddenByName(const std::string& name, uint8_t attr) {
  attr = static_cast<uint8_t>(attr & ~kAttrHidden);
  if (!name.empty() && name[0] == '.') attr |= kAttrHidden;
  return attr;
}

}  // namespace

std::unique_ptr<InputFile> MemoryInputFile(std::shared_ptr<const std::string> bytes) {
  return std::make_unique<MemoryFile>(std::move(bytes));
}

TrialDisk::TrialDisk(DiskInterface& below, Clock& clock)
    : below_(below), clock_(clock), current_(DosUpCaseText(below.CurrentDirectory())) {}

TrialDisk::~TrialDisk() = default;

// Only a root ends in a backslash: "C:\" and "X" give "C:\X", while "C:\A" and "X" give "C:\A\X".
std::string TrialDisk::Place::Path() const {
  if (name.empty()) return dir;
  return dir.back() == '\\' ? dir + name : dir + "\\" + name;
}

// Brings all spellings of a path to one key. With "C:\BBS" as current directory, "../files/a.txt"
// gives the parts FILES and A.TXT, so `dir` is "C:\FILES" and `name` is "A.TXT". A ".." at the
// root is ignored, and the root itself has an empty name.
TrialDisk::Place TrialDisk::Locate(const std::string& path) {
  std::string text = DosUpCaseText(path);
  std::replace(text.begin(), text.end(), '/', '\\');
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
  // The current directory is known for one drive only; a relative path on another drive starts at
  // its root.
  if ((text.empty() || text[0] != '\\') && current_.size() >= 2 && current_[0] == drive) {
    add(current_.substr(2));
  }
  add(text);
  Place at;
  at.dir = std::string(1, drive) + ":\\";
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    if (i > 0) at.dir += '\\';
    at.dir += parts[i];
  }
  if (!parts.empty()) at.name = parts.back();
  return at;
}

// Null means no change has touched this directory yet; looking up must not create an entry, since
// Create and FindEntries rely on the difference.
TrialDisk::Directory* TrialDisk::Find(const Place& at) {
  auto it = dirs_.find(at.dir);
  return it == dirs_.end() ? nullptr : &it->second;
}

// Null with `*gone` false leaves the answer to the disk below; with `*gone` true the name does not
// exist. Files are checked first because Put enters a name in both sets.
std::shared_ptr<TrialDisk::File> TrialDisk::Overlay(const Place& at, bool* gone) {
  *gone = false;
  Directory* dir = Find(at);
  if (!dir) return nullptr;
  auto it = dir->files.find(at.name);
  if (it != dir->files.end()) return it->second;
  *gone = dir->gone.count(at.name) > 0;
  return nullptr;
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
    // The name went down as a mask, so one with wildcards could bring back other entries; only an
    // exact match counts.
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
  Directory& dir = dirs_[at.dir];
  dir.gone.insert(at.name);  // whatever the disk below holds there is covered from now on
  dir.files[at.name] = std::move(file);
}

// Removes the file from its name and hands it over; the caller must Put it somewhere or it is lost
// to the trial. A file from below is not read, only referred to by path and size. After a second
// move it still refers to the path it has below. Read-only files may be taken, so they can be
// renamed.
int TrialDisk::Take(const Place& from, std::shared_ptr<File>* file) {
  SearchRec rec;
  if (!Stat(from, &rec)) return kIoFileNotFound;
  if (rec.attr & (kAttrDirectory | kAttrSystem | kAttrVolume)) return kIoAccessDenied;
  bool gone = false;
  *file = Overlay(from, &gone);
  if (!*file) {
    *file = std::make_shared<File>();
    (*file)->below = from.Path();
    (*file)->below_size = rec.size;
    (*file)->attr = rec.attr;
    (*file)->time = rec.time;
  }
  Directory& dir = dirs_[from.dir];
  dir.files.erase(from.name);
  dir.gone.insert(from.name);
  return kIoOk;
}

// Loads the bytes from below and puts the appended ones after them: "abc" below and "de" written
// become "abcde". Afterwards `below` is empty, so another call returns at once.
int TrialDisk::Materialize(File* file) {
  if (file->below.empty()) return kIoOk;
  int result = kIoOk;
  std::unique_ptr<InputFile> in = below_.OpenRead(file->below, &result);
  if (!in) return result;
  std::string bytes;
  std::vector<char> buffer(64 * 1024);
  for (;;) {
    const size_t got = in->ReadBytes(buffer.data(), buffer.size());
    if (got == 0) break;
    bytes.append(buffer.data(), got);
  }
  // ReadBytes gives 0 at the end and on failure alike, so the error is asked for here. The new
  // contents are built aside, and a failed read leaves `file` unchanged.
  if (in->Error() != 0) return in->Error();
  File whole;
  whole.attr = file->attr;
  whole.time = file->time;
  whole.written.Append(bytes);
  file->written.Read([&](const std::string& part) { whole.written.Append(part); });
  whole.written.Pack();
  *file = std::move(whole);
  return kIoOk;
}

std::string TrialDisk::CurrentDirectory() { return below_.CurrentDirectory(); }

// Takes the listing from below, removes the names that are gone and merges in the trial's own
// files. The result code is worked out anew, since either step can empty or fill the list.
int TrialDisk::FindEntries(const std::string& mask, uint8_t attr_set,
                           std::vector<SearchRec>* entries) {
  const int listed = below_.FindEntries(mask, attr_set, entries);
  const Place at = Locate(mask);
  Directory* dir = Find(at);
  if (!dir) return listed;
  // Other failures, such as a missing path, stand as they are.
  if (listed != kIoOk && listed != kIoNoMoreFiles && listed != kIoFileNotFound) return listed;
  entries->erase(std::remove_if(entries->begin(), entries->end(),
                                [&](const SearchRec& entry) {
                                  return !(entry.attr & kAttrDirectory) &&
                                         dir->gone.count(entry.name) > 0;
                                }),
                 entries->end());
  const size_t kept = entries->size();
  for (const auto& [name, file] : dir->files) {
    // A bit that is left over is one the caller did not ask for: a hidden file is skipped when
    // `attr_set` lacks kAttrHidden.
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
  // The merge needs both halves in name order. The first relies on the order from below, which
  // remove_if keeps; the second is sorted here.
  std::sort(entries->begin() + static_cast<std::ptrdiff_t>(kept), entries->end(), by_name);
  std::inplace_merge(entries->begin(), entries->begin() + static_cast<std::ptrdiff_t>(kept),
                     entries->end(), by_name);
  return entries->empty() ? kIoNoMoreFiles : kIoOk;
}

int TrialDisk::FindSubDirectories(const std::string& directory, std::vector<std::string>* names) {
  return below_.FindSubDirectories(directory, names);  // no directory is made or removed
}

std::unique_ptr<InputFile> TrialDisk::OpenRead(const std::string& path, int* result) {
  const Place at = Locate(path);
  bool gone = false;
  std::shared_ptr<File> file = Overlay(at, &gone);
  if (!file) {
    if (gone) {
      *result = kIoFileNotFound;
      return nullptr;
    }
    return below_.OpenRead(path, result);
  }
  // Nothing has been appended, so a file that was only moved is read straight from its old path
  // below.
  if (!file->below.empty() && file->Size() == file->below_size) {
    return below_.OpenRead(file->below, result);
  }
  *result = Materialize(file.get());
  if (*result != kIoOk) return nullptr;
  // The reader gets the bytes as they are now, inflated for it alone.
  return MemoryInputFile(std::make_shared<const std::string>(file->written.Text()));
}

std::unique_ptr<OutputFile> TrialDisk::Create(const std::string& path, int* result) {
  const Place at = Locate(path);
  if (at.name.empty()) {
    *result = kIoAccessDenied;
    return nullptr;
  }
  SearchRec rec;
  if (Stat(at, &rec)) {
    // Creating over an existing name is allowed unless the entry is protected; its contents are
    // then replaced by a new, empty file.
    if (rec.attr & kUnwritableBits) {
      *result = kIoAccessDenied;
      return nullptr;
    }
  } else if (!Find(at) && at.dir.size() > 3) {
    // Asked only when neither the name nor an earlier change vouches for the directory. A root
    // such as "C:\" is three characters long and needs no check.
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
  return std::make_unique<MemoryOutput>(std::move(file));
}

std::unique_ptr<OutputFile> TrialDisk::OpenAppend(const std::string& path, int* result) {
  const Place at = Locate(path);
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
  return std::make_unique<MemoryOutput>(std::move(file));
}

int TrialDisk::Rename(const std::string& from, const std::string& to) {
  return Move(from, to, /*over=*/false);
}

int TrialDisk::Replace(const std::string& from, const std::string& to) {
  return Move(from, to, /*over=*/true);
}

// All checks on the target come before Take, because Take already removes the source name and a
// later refusal would lose the file.
int TrialDisk::Move(const std::string& from, const std::string& to, bool over) {
  const Place source = Locate(from);
  const Place target = Locate(to);
  if (source.dir[0] != target.dir[0]) return kIoNotSameDevice;
  SearchRec rec;
  if (!Stat(source, &rec)) return kIoFileNotFound;
  // Two spellings of one path are no move; without this, Rename would report that the target
  // exists.
  if (source.Path() == target.Path()) return kIoOk;
  if (!over) {
    if (Stat(target, &rec)) return kIoFileExists;
  } else if (target.name.empty() || (Stat(target, &rec) && (rec.attr & kUnwritableBits))) {
    return kIoAccessDenied;
  }
  std::shared_ptr<File> file;
  const int taken = Take(source, &file);
  if (taken != kIoOk) return taken;
  Put(target, std::move(file));
  return kIoOk;
}

int TrialDisk::Erase(const std::string& path) {
  const Place at = Locate(path);
  SearchRec rec;
  if (!Stat(at, &rec)) return kIoFileNotFound;
  if (rec.attr & kUnwritableBits) {
    return kIoAccessDenied;
  }
  // Dropping the trial's file is not enough: the name must also be marked gone, or a file of that
  // name below would show again.
  Directory& dir = dirs_[at.dir];
  dir.files.erase(at.name);
  dir.gone.insert(at.name);
  return kIoOk;
}

int TrialDisk::GetAttributes(const std::string& path) {
  const Place at = Locate(path);
  bool gone = false;
  if (std::shared_ptr<File> file = Overlay(at, &gone)) return file->attr;
  // Without this the disk below would still report the erased or moved file.
  if (gone) return -1;
  return below_.GetAttributes(path);
}

bool TrialDisk::HostDirectoryToDos(const std::string& host_path, std::string* dos_path) {
  return below_.HostDirectoryToDos(host_path, dos_path);
}

// The answer comes from the disk below alone, so files created or moved in the trial have no
// effect on it.
std::string TrialDisk::HostPathOf(const std::string& dos_path) {
  return below_.HostPathOf(dos_path);
}

std::unique_ptr<DirectoryLock> TrialDisk::LockDirectories(
    const std::vector<std::string>& directories, std::string* busy) {
  return below_.LockDirectories(directories, busy);  // a lock changes nothing on the disk
}
