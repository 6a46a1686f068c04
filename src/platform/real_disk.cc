#include "platform/real_disk.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>

#include "platform/cp437.h"
#include "platform/dos_date.h"
#include "platform/dos_names.h"
#include "platform/dos_path.h"
#include "platform/host_directory.h"
#include "platform/host_files.h"

namespace {

std::string Join(const std::string& dir, const std::string& name) {
  return dir == "/" ? "/" + name : dir + "/" + name;
}

/// An absolute path without "." and ".." and symbolic links, or the path cleaned of
/// trailing slashes when the host cannot resolve it.
std::string Canonical(const std::string& path) {
  char buffer[PATH_MAX];
  if (realpath(path.c_str(), buffer) != nullptr) return buffer;
  std::string out = path;
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

/// True when `root` holds `path` (both canonical); `*rest` gets the part below it.
bool Holds(const std::string& root, const std::string& path, std::string* rest) {
  if (root == "/") {
    *rest = path.substr(1);
    return path[0] == '/';
  }
  if (path.compare(0, root.size(), root) != 0) return false;
  if (path.size() == root.size()) {
    rest->clear();
    return true;
  }
  if (path[root.size()] != '/') return false;
  *rest = path.substr(root.size() + 1);
  return true;
}

std::vector<std::string> SplitHost(const std::string& rest) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start < rest.size()) {
    size_t slash = rest.find('/', start);
    if (slash == std::string::npos) slash = rest.size();
    if (slash > start) parts.push_back(rest.substr(start, slash - start));
    start = slash + 1;
  }
  return parts;
}

bool ReadOnlyMode(mode_t mode) { return (mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0; }

bool IsHiddenName(const std::string& name) { return !name.empty() && name[0] == '.'; }

/// What a search and the attribute test report of one host entry.
struct EntryStat {
  uint8_t attr = 0;
  int64_t size = 0;
  time_t mtime = 0;
  bool regular = false;  ///< a regular file, or a link to one
};

/// Stats the entry `name` of `dir`. False when it is gone.
bool StatEntry(const std::string& dir, const std::string& name, EntryStat* out) {
  std::string path = Join(dir, name);
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return false;
  *out = EntryStat();
  out->mtime = st.st_mtime;
  if (S_ISLNK(st.st_mode)) {
    struct stat target;
    if (stat(path.c_str(), &target) != 0) {
      out->attr = kAttrSystem;  // broken link
    } else if (S_ISDIR(target.st_mode)) {
      out->attr = kAttrDirectory | kAttrSystem;
      out->mtime = target.st_mtime;
    } else if (S_ISREG(target.st_mode)) {
      out->attr = kAttrArchive | (ReadOnlyMode(target.st_mode) ? kAttrReadOnly : 0);
      out->size = target.st_size;
      out->mtime = target.st_mtime;
      out->regular = true;
    } else {
      out->attr = kAttrSystem;
    }
  } else if (S_ISDIR(st.st_mode)) {
    out->attr = kAttrDirectory | (ReadOnlyMode(st.st_mode) ? kAttrReadOnly : 0);
  } else if (S_ISREG(st.st_mode)) {
    out->attr = kAttrArchive | (ReadOnlyMode(st.st_mode) ? kAttrReadOnly : 0);
    out->size = st.st_size;
    out->regular = true;
  } else {
    out->attr = kAttrSystem;
  }
  if (IsHiddenName(name)) out->attr |= kAttrHidden;
  return true;
}

uint32_t DosTimeOf(time_t when) {
  DosDateTime d;
  if (!LocalTimeOf(when, &d)) return PackDosDateTime(DosDateTime());
  if (d.second > 59) d.second = 59;  // a leap second
  return PackDosDateTime(d);
}

/// Renames without ever replacing an existing entry. Returns 0 or an errno.
int RenameNoReplace(const std::string& from, const std::string& to) {
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // The file system cannot rename without replacing: link and unlink do the same for files.
  if (link(from.c_str(), to.c_str()) == 0) {
    unlink(from.c_str());
    return 0;
  }
  if (errno == EEXIST || errno == EXDEV) return errno;
  struct stat st;
  if (lstat(to.c_str(), &st) == 0) return EEXIST;
  return rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

/// Moves a regular file to another file system: copies it beside the target under a
/// hidden work name, keeping its mode and dates, puts the copy in place (replacing the
/// target only when `replace`), and erases the source only after all of that succeeded.
/// On any failure the source is left as it was and no copy remains.
int MoveAcrossFileSystems(const std::string& from, const std::string& to_dir,
                          const std::string& to, bool replace) {
  int in = open(from.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (in < 0) return IoResultFromErrno(errno);
  struct stat st;
  if (fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(in);
    return kIoAccessDenied;
  }
  static unsigned counter = 0;
  std::string work = Join(to_dir, ".quilldex-move-" + std::to_string(getpid()) + "-" +
                                      std::to_string(++counter));
  int out = open(work.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (out < 0) {
    int error = errno;
    close(in);
    return IoResultFromErrno(error);
  }
  int result = kIoOk;
  std::vector<char> buffer(64 * 1024);
  for (;;) {
    ssize_t n = read(in, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      result = kIoReadFault;
      break;
    }
    if (n == 0) break;
    for (ssize_t done = 0; done < n && result == kIoOk;) {
      ssize_t w = write(out, buffer.data() + done, static_cast<size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) result = kIoWriteFault;
      else done += w;
    }
    if (result != kIoOk) break;
  }
  close(in);
  if (result == kIoOk) {
    struct timespec times[2] = {st.st_atim, st.st_mtim};
    fchmod(out, st.st_mode & 07777);
    futimens(out, times);
    if (fsync(out) != 0) result = kIoWriteFault;
  }
  if (close(out) != 0 && result == kIoOk) result = kIoWriteFault;
  if (result == kIoOk) {
    int error = replace ? (rename(work.c_str(), to.c_str()) == 0 ? 0 : errno)
                        : RenameNoReplace(work, to);
    if (error != 0) result = IoResultFromErrno(error);
  }
  if (result != kIoOk) {
    unlink(work.c_str());
    return result;
  }
  if (unlink(from.c_str()) != 0) {
    // The source cannot go: take the copy back so that the file is not doubled.
    int error = errno;
    if (!replace) unlink(to.c_str());
    return IoResultFromErrno(error);
  }
  return kIoOk;
}

/// Opens a host file without ever blocking (a fifo would) and checks that it is a regular
/// file. For writing, a file without write permission bits is refused also for root.
int OpenRegular(const std::string& path, int flags, bool for_writing, int* fd) {
  *fd = open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC, 0666);
  if (*fd < 0) return IoResultFromErrno(errno);
  struct stat st;
  int result = kIoOk;
  if (fstat(*fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    result = kIoAccessDenied;
  } else if (for_writing && ReadOnlyMode(st.st_mode) && !(flags & O_EXCL)) {
    result = kIoAccessDenied;
  }
  if (result != kIoOk) {
    close(*fd);
    *fd = -1;
    return result;
  }
  // F_SETFL takes the status flags only (access mode and creation flags are ignored): this
  // clears O_NONBLOCK and keeps O_APPEND, without asking for the flags first.
  fcntl(*fd, F_SETFL, flags);
  return kIoOk;
}

}  // namespace

struct RealDisk::Impl {
  std::map<char, std::string> drives;  // canonical host directories
  std::string host_cwd;                // canonical
  char current_drive = 0;              // 0: no drive holds the current directory
  std::vector<std::string> cwd_parts;  // host components of the cwd below its drive's root
  std::unordered_map<std::string, std::unique_ptr<DirectoryNames>> dirs;
  /// Host names that a rename took away, by host directory and DOS name: a file created
  /// again under that DOS name gets back the host name it had (a text file rewritten in
  /// place keeps its host spelling, "notes.txt" or "long file name.txt").
  std::unordered_map<std::string, std::unordered_map<std::string, std::string>> vacated;

  /// Where a DOS path leads: the host directory that holds its last component and that
  /// component's host name.
  struct Located {
    int error = kIoOk;
    char drive = 0;
    std::string dir;              // host directory holding the target
    bool dir_is_root = false;     // dir is its drive's root
    std::string name;             // host name of the target; empty: the target is dir itself
    std::string spelled;          // the last component as the program gave it
    bool exists = false;          // the last component matched an entry (or names dir)
    EntryKind kind = EntryKind::kUnknown;
    DirectoryNames* names = nullptr;  // dir's names
  };

  DirectoryNames* Names(const std::string& dir, int* error) {
    auto it = dirs.find(dir);
    if (it != dirs.end()) return it->second.get();
    return Reload(dir, error);
  }

  DirectoryNames* Reload(const std::string& dir, int* error) {
    std::unique_ptr<DirectoryNames>& names = dirs[dir];
    if (!names) names = std::make_unique<DirectoryNames>();
    int host_error = 0;
    if (!names->Load(dir, &host_error)) {
      dirs.erase(dir);
      *error = host_error == EACCES ? kIoAccessDenied : kIoPathNotFound;
      return nullptr;
    }
    return names.get();
  }

  /// Drops the kept names of a directory and of every directory below it.
  void ForgetBelow(const std::string& host_dir) {
    std::string prefix = Join(host_dir, "");
    for (auto it = dirs.begin(); it != dirs.end();) {
      bool below = it->first == host_dir || it->first.compare(0, prefix.size(), prefix) == 0;
      it = below ? dirs.erase(it) : std::next(it);
    }
  }

  static bool IsWalkable(const std::string& dir, const NamedEntry& entry) {
    if (entry.kind == EntryKind::kDirectory) return true;
    if (entry.kind != EntryKind::kUnknown) return false;
    struct stat st;
    return lstat(Join(dir, entry.host).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  }

  /// Walks the first `count` components of `path` as directories.
  int Walk(const DosPath& path, size_t count, std::string* dir, bool* at_root) {
    auto drive = drives.find(path.drive);
    if (drive == drives.end()) return kIoInvalidDrive;
    *dir = drive->second;
    std::vector<size_t> marks;
    const auto push = [&](const std::string& host) {
      marks.push_back(dir->size());
      *dir = Join(*dir, host);
    };
    if (!path.from_root && path.drive == current_drive) {
      for (const std::string& part : cwd_parts) push(part);
    }
    for (size_t i = 0; i < count; ++i) {
      const std::string& part = path.parts[i];
      if (part == "..") {
        if (!marks.empty()) {
          dir->resize(marks.back());
          marks.pop_back();
        }
        continue;
      }
      if (part.find('\0') != std::string::npos) return kIoPathNotFound;
      int error = kIoOk;
      DirectoryNames* names = Names(*dir, &error);
      if (names == nullptr) return kIoPathNotFound;
      const auto* entry = names->Find(part);
      if (entry == nullptr || !IsWalkable(*dir, entry->second)) return kIoPathNotFound;
      push(entry->second.host);
    }
    *at_root = marks.empty();
    return kIoOk;
  }

  /// True when the located path names an existing entry that is not a directory; otherwise
  /// false with `*result` set.
  static bool IsExistingFile(const Located& at, int* result) {
    *result = at.error;
    if (*result != kIoOk) return false;
    if (!at.exists) {
      *result = kIoFileNotFound;
      return false;
    }
    if (at.name.empty()) {
      *result = kIoAccessDenied;
      return false;
    }
    return true;
  }

  Located Locate(const std::string& dos_path) {
    Located at;
    if (dos_path.empty()) {
      at.error = kIoPathNotFound;
      return at;
    }
    DosPath path = ParseDosPath(dos_path, current_drive ? current_drive : 'C');
    at.drive = path.drive;
    bool names_dir = path.parts.empty() || path.parts.back() == "..";
    size_t walk = names_dir ? path.parts.size() : path.parts.size() - 1;
    at.error = Walk(path, walk, &at.dir, &at.dir_is_root);
    if (at.error != kIoOk) return at;
    if (names_dir) {
      at.exists = true;
      at.kind = EntryKind::kDirectory;
      return at;
    }
    at.spelled = path.parts.back();
    if (at.spelled.find('\0') != std::string::npos) {
      at.error = kIoPathNotFound;
      return at;
    }
    at.names = Names(at.dir, &at.error);
    if (at.names == nullptr) {
      at.error = kIoPathNotFound;
      return at;
    }
    if (const auto* entry = at.names->Find(at.spelled)) {
      at.exists = true;
      at.name = entry->second.host;
      at.kind = entry->second.kind;
    } else {
      at.name = Cp437ToUtf8(at.spelled, false);
      auto dir_vacated = vacated.find(at.dir);
      if (dir_vacated != vacated.end()) {
        auto old = dir_vacated->second.find(DosUpCaseText(at.spelled));
        if (old != dir_vacated->second.end()) at.name = old->second;
      }
    }
    return at;
  }

  /// The DOS form of a canonical host directory, on the drive that holds it most closely.
  bool DosFormOf(const std::string& host_dir, std::string* dos) {
    char best = 0;
    std::string best_rest;
    size_t best_length = 0;
    for (const auto& [letter, root] : drives) {
      std::string rest;
      if (Holds(root, host_dir, &rest) && (best == 0 || root.size() > best_length)) {
        best = letter;
        best_rest = rest;
        best_length = root.size();
      }
    }
    if (best == 0) return false;
    std::string dir = drives[best];
    std::string out = std::string(1, best) + ":";
    std::vector<std::string> parts = SplitHost(best_rest);
    if (parts.empty()) out += "\\";
    for (const std::string& part : parts) {
      int error = kIoOk;
      DirectoryNames* names = Names(dir, &error);
      const std::string* name = names ? names->DosNameOf(part) : nullptr;
      if (name == nullptr) {
        names = Reload(dir, &error);  // made outside this layer since it was read
        name = names ? names->DosNameOf(part) : nullptr;
        if (name == nullptr) return false;
      }
      out += "\\" + *name;
      dir = Join(dir, part);
    }
    *dos = out;
    return true;
  }
};

RealDisk::RealDisk(std::map<char, std::string> drives, std::string host_cwd)
    : impl_(new Impl) {
  for (auto& [letter, dir] : drives) {
    char upper = (letter >= 'a' && letter <= 'z') ? static_cast<char>(letter - 'a' + 'A') : letter;
    impl_->drives[upper] = Canonical(dir);
  }
  impl_->host_cwd = Canonical(host_cwd);
  size_t best_length = 0;
  for (const auto& [letter, root] : impl_->drives) {
    std::string rest;
    if (Holds(root, impl_->host_cwd, &rest) &&
        (impl_->current_drive == 0 || root.size() > best_length)) {
      impl_->current_drive = letter;
      impl_->cwd_parts = SplitHost(rest);
      best_length = root.size();
    }
  }
}

RealDisk::~RealDisk() = default;

std::map<char, std::string> RealDisk::DrivesFromEnvironment() {
  std::map<char, std::string> drives{{'C', "/"}};
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    std::string variable = std::string("QUILLDEX_DRIVE_") + letter;
    const char* value = getenv(variable.c_str());
    if (value != nullptr && *value != '\0') drives[letter] = value;
  }
  return drives;
}

bool RealDisk::CurrentDirectoryOnDrive(std::string* message) {
  if (impl_->current_drive != 0) return true;
  *message = "QUILLDEX: the current directory " + impl_->host_cwd +
             " lies on no drive; set QUILLDEX_DRIVE_C (or QUILLDEX_DRIVE_X for another "
             "letter X) to a directory that holds it";
  return false;
}

std::string RealDisk::HostPath(const std::string& dos_path) {
  Impl::Located at = impl_->Locate(dos_path);
  if (at.error != kIoOk) return "";
  return at.name.empty() ? at.dir : Join(at.dir, at.name);
}

void RealDisk::ForgetDirectories() { impl_->dirs.clear(); }

std::string RealDisk::CurrentDirectory() {
  std::string dos;
  if (impl_->current_drive != 0 && impl_->DosFormOf(impl_->host_cwd, &dos)) return dos;
  return std::string(1, impl_->current_drive ? impl_->current_drive : 'C') + ":\\";
}

int RealDisk::FindEntries(const std::string& mask, uint8_t attr_set,
                          std::vector<SearchRec>* entries) {
  entries->clear();
  std::string directory, pattern;
  SplitLastComponent(mask, &directory, &pattern);
  DosPath path = ParseDosPath(directory, impl_->current_drive ? impl_->current_drive : 'C');
  std::string dir;
  bool at_root = false;
  int result = impl_->Walk(path, path.parts.size(), &dir, &at_root);
  if (result != kIoOk) return result;
  if (pattern.empty() || pattern.find('\0') != std::string::npos) return kIoNoMoreFiles;

  const uint8_t kSelecting = kAttrHidden | kAttrSystem | kAttrDirectory;
  const auto wanted = [&](uint8_t attr) { return (attr & kSelecting & ~attr_set) == 0; };
  // Entries that the listing already shows to be unwanted need no stat: hidden goes by the
  // name alone, and a directory stays one.
  const auto surely_unwanted = [&](const std::string& host, EntryKind kind) {
    if (IsHiddenName(host) && !(attr_set & kAttrHidden)) return true;
    return kind == EntryKind::kDirectory && !(attr_set & kAttrDirectory);
  };
  const auto add = [&](const std::string& dos, const std::string& host, DirectoryNames* names) {
    EntryStat st;
    if (!StatEntry(dir, host, &st)) {
      names->Remove(host);  // gone behind this layer's back
      return;
    }
    if (wanted(st.attr)) entries->push_back(SearchRec{dos, st.attr, DosTimeOf(st.mtime), st.size});
  };

  DirectoryNames* names = nullptr;
  if (HasWildcards(pattern)) {
    // A wildcard search reads the directory again, so that it sees every change.
    names = impl_->Reload(dir, &result);
    if (names == nullptr) return result;
    const bool matches_all = pattern == "*.*";
    // The matches are put in name order before the stats, through pointers that the stats
    // do not touch; an entry found gone is forgotten only after the loop.
    std::vector<std::pair<const std::string*, const std::string*>> matches;
    matches.reserve(names->entries().size());
    for (const auto& [dos, entry] : names->entries()) {
      if (surely_unwanted(entry.host, entry.kind)) continue;
      if (matches_all || MatchesDosMask(dos, pattern)) matches.emplace_back(&dos, &entry.host);
    }
    std::sort(matches.begin(), matches.end(),
              [](const auto& a, const auto& b) { return *a.first < *b.first; });
    entries->reserve(matches.size() + 2);
    std::vector<std::string> gone;
    for (const auto& [dos, host] : matches) {
      EntryStat st;
      if (!StatEntry(dir, *host, &st)) {
        gone.push_back(*host);
      } else if (wanted(st.attr)) {
        entries->push_back(SearchRec{*dos, st.attr, DosTimeOf(st.mtime), st.size});
      }
    }
    for (const std::string& host : gone) names->Remove(host);  // gone behind this layer's back
  } else {
    names = impl_->Names(dir, &result);
    if (names == nullptr) return result;
    if (const auto* entry = names->Find(pattern)) {
      std::string dos = entry->first, host = entry->second.host;
      add(dos, host, names);
    }
  }
  if ((attr_set & kAttrDirectory) && !at_root) {
    for (const char* dot : {".", ".."}) {
      struct stat st;
      if (MatchesDosMask(dot, pattern) && stat(Join(dir, dot).c_str(), &st) == 0) {
        entries->push_back(SearchRec{dot, kAttrDirectory, DosTimeOf(st.st_mtime), 0});
      }
    }
  }
  const auto by_name = [](const SearchRec& a, const SearchRec& b) { return a.name < b.name; };
  if (!std::is_sorted(entries->begin(), entries->end(), by_name)) {
    std::sort(entries->begin(), entries->end(), by_name);
  }
  return entries->empty() ? kIoNoMoreFiles : kIoOk;
}

int RealDisk::FindSubDirectories(const std::string& directory,
                                 std::vector<std::string>* names) {
  names->clear();
  DosPath path = ParseDosPath(directory, impl_->current_drive ? impl_->current_drive : 'C');
  std::string dir;
  bool at_root = false;
  int result = impl_->Walk(path, path.parts.size(), &dir, &at_root);
  if (result != kIoOk) return result;
  // The directory is read again, as by a wildcard search, so that every change is seen.
  DirectoryNames* listed = impl_->Reload(dir, &result);
  if (listed == nullptr) return result;
  // A plain sub-directory is a writable directory without a hidden name. Only entries that
  // the listing shows as directories, or does not type, can be one: a link to a directory
  // is a system entry, and anything else no directory at all.
  std::vector<std::pair<std::string, std::string>> candidates;
  for (const auto& [dos, entry] : listed->entries()) {
    if (IsHiddenName(entry.host)) continue;
    if (entry.kind == EntryKind::kDirectory || entry.kind == EntryKind::kUnknown) {
      candidates.emplace_back(dos, entry.host);
    }
  }
  for (const auto& [dos, host] : candidates) {
    EntryStat st;
    if (!StatEntry(dir, host, &st)) {
      listed->Remove(host);  // gone behind this layer's back
      continue;
    }
    if (st.attr == kAttrDirectory) names->push_back(dos);
  }
  std::sort(names->begin(), names->end());
  return kIoOk;
}

std::unique_ptr<InputFile> RealDisk::OpenRead(const std::string& path, int* result) {
  Impl::Located at = impl_->Locate(path);
  if (!Impl::IsExistingFile(at, result)) return nullptr;
  int fd = -1;
  *result = OpenRegular(Join(at.dir, at.name), O_RDONLY, false, &fd);
  if (*result != kIoOk) {
    if (*result == kIoFileNotFound) at.names->Remove(at.name);
    return nullptr;
  }
  return std::make_unique<HostInputFile>(fd);
}

std::unique_ptr<OutputFile> RealDisk::Create(const std::string& path, int* result) {
  Impl::Located at = impl_->Locate(path);
  *result = at.error;
  if (*result != kIoOk) return nullptr;
  if (at.name.empty() || (!at.exists && HasWildcards(at.spelled))) {
    *result = at.name.empty() ? kIoAccessDenied : kIoPathNotFound;
    return nullptr;
  }
  std::string host = Join(at.dir, at.name);
  int fd = -1;
  if (!at.exists) {
    *result = OpenRegular(host, O_WRONLY | O_CREAT | O_EXCL, true, &fd);
    if (*result == kIoOk) {
      at.names->Add(at.name, EntryKind::kOther);
      return std::make_unique<HostOutputFile>(fd);
    }
    if (*result != kIoFileExists) return nullptr;
    // Made behind this layer's back since the directory was read: create over it.
    at.names->Add(at.name, EntryKind::kUnknown);
  }
  *result = OpenRegular(host, O_WRONLY, true, &fd);
  if (*result != kIoOk) return nullptr;
  if (ftruncate(fd, 0) != 0) {
    *result = IoResultFromErrno(errno);
    close(fd);
    return nullptr;
  }
  return std::make_unique<HostOutputFile>(fd);
}

std::unique_ptr<OutputFile> RealDisk::OpenAppend(const std::string& path, int* result) {
  Impl::Located at = impl_->Locate(path);
  if (!Impl::IsExistingFile(at, result)) return nullptr;
  int fd = -1;
  *result = OpenRegular(Join(at.dir, at.name), O_WRONLY | O_APPEND, true, &fd);
  if (*result != kIoOk) return nullptr;
  return std::make_unique<HostOutputFile>(fd);
}

int RealDisk::Rename(const std::string& from, const std::string& to) {
  Impl::Located source = impl_->Locate(from);
  if (source.error != kIoOk) return source.error;
  if (!source.exists) return kIoFileNotFound;
  if (source.name.empty()) return kIoAccessDenied;
  Impl::Located target = impl_->Locate(to);
  if (target.error != kIoOk) return target.error;
  if (source.drive != target.drive) return kIoNotSameDevice;
  if (target.exists) {
    bool same = target.dir == source.dir && target.name == source.name;
    return same ? kIoOk : kIoFileExists;
  }
  if (HasWildcards(target.spelled)) return kIoPathNotFound;
  std::string from_host = Join(source.dir, source.name);
  std::string to_host = Join(target.dir, target.name);
  int error = RenameNoReplace(from_host, to_host);
  if (error == EXDEV) {
    EntryStat st;
    if (!StatEntry(source.dir, source.name, &st) || !st.regular) return kIoNotSameDevice;
    struct stat link_stat;
    if (lstat(from_host.c_str(), &link_stat) != 0 || S_ISLNK(link_stat.st_mode)) {
      return kIoNotSameDevice;
    }
    int result = MoveAcrossFileSystems(from_host, target.dir, to_host, false);
    if (result != kIoOk) return result;
    error = 0;
  }
  if (error != 0) return IoResultFromErrno(error);
  if (const std::string* dos = source.names->DosNameOf(source.name)) {
    impl_->vacated[source.dir][*dos] = source.name;
  }
  source.names->Remove(source.name);
  target.names->Add(target.name, source.kind);
  if (source.kind != EntryKind::kOther) impl_->ForgetBelow(from_host);  // a moved directory
  return kIoOk;
}

int RealDisk::Replace(const std::string& from, const std::string& to) {
  Impl::Located target = impl_->Locate(to);
  if (target.error != kIoOk) return target.error;
  Impl::Located source = impl_->Locate(from);
  if (source.error != kIoOk) return source.error;
  if (!source.exists) return kIoFileNotFound;
  if (source.name.empty() || target.name.empty()) return kIoAccessDenied;
  if (source.drive != target.drive) return kIoNotSameDevice;
  if (target.dir == source.dir && target.name == source.name) return kIoOk;
  if (!target.exists && HasWildcards(target.spelled)) return kIoPathNotFound;
  EntryStat source_stat;
  if (!StatEntry(source.dir, source.name, &source_stat)) return kIoFileNotFound;
  if (!source_stat.regular) return kIoAccessDenied;
  if (target.exists) {
    EntryStat st;
    if (StatEntry(target.dir, target.name, &st) &&
        (!st.regular || (st.attr & kAttrReadOnly))) {
      return kIoAccessDenied;
    }
  }
  std::string from_host = Join(source.dir, source.name);
  std::string to_host = Join(target.dir, target.name);
  if (rename(from_host.c_str(), to_host.c_str()) != 0) {
    int error = errno;
    if (error != EXDEV) return IoResultFromErrno(error);
    int result = MoveAcrossFileSystems(from_host, target.dir, to_host, true);
    if (result != kIoOk) return result;
  }
  source.names->Remove(source.name);
  target.names->Add(target.name, EntryKind::kOther);
  return kIoOk;
}

int RealDisk::Erase(const std::string& path) {
  Impl::Located at = impl_->Locate(path);
  if (at.error != kIoOk) return at.error;
  if (!at.exists) return kIoFileNotFound;
  if (at.name.empty()) return kIoAccessDenied;
  EntryStat st;
  if (!StatEntry(at.dir, at.name, &st)) {
    at.names->Remove(at.name);
    return kIoFileNotFound;
  }
  if (!st.regular || (st.attr & kAttrReadOnly)) return kIoAccessDenied;
  if (unlink(Join(at.dir, at.name).c_str()) != 0) return IoResultFromErrno(errno);
  at.names->Remove(at.name);
  return kIoOk;
}

int RealDisk::GetAttributes(const std::string& path) {
  Impl::Located at = impl_->Locate(path);
  if (at.error != kIoOk || !at.exists) return -1;
  if (at.name.empty()) {
    struct stat st;
    if (stat(at.dir.c_str(), &st) != 0) return -1;
    return kAttrDirectory | (ReadOnlyMode(st.st_mode) ? kAttrReadOnly : 0);
  }
  EntryStat st;
  if (!StatEntry(at.dir, at.name, &st)) {
    at.names->Remove(at.name);
    return -1;
  }
  return st.attr;
}

bool RealDisk::HostDirectoryToDos(const std::string& host_path, std::string* dos_path) {
  if (host_path.empty()) return false;
  std::string absolute = host_path[0] == '/' ? host_path : Join(impl_->host_cwd, host_path);
  char buffer[PATH_MAX];
  if (realpath(absolute.c_str(), buffer) == nullptr) return false;
  struct stat st;
  if (stat(buffer, &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  return impl_->DosFormOf(buffer, dos_path);
}
