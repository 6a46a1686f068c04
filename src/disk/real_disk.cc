/*
 * Translates between DOS paths and host paths over a set of drive letters, each mapped to a host
 * directory. Locate splits off the last component, has WalkTo find the directory before it, and
 * leaves the name itself to Finish; the queries by DOS path read the Located that results.
 * DosFormOf goes the other way, from a host directory to the drive and DOS names that lead there.
 * The constructor makes the drive roots canonical, since they are later compared with host paths
 * as plain text.
 */
#include "disk/real_disk.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "disk/entry_stat.h"
#include "disk/kept_file.h"
#include "disk/pinned_directory.h"
#include "disk/real_disk_impl.h"
#include "dos/cp437.h"
#include "dos/dos_names.h"

// Drives and DOS paths: the drive letters mapped to host directories, a DOS path located
// (the directory that holds its last component, and that component's host name), the DOS
// form of a host directory, and the current directory.

namespace {

// The root already ends in a slash; a second one would give "//name".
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
  // The root needs its own case because it ends in the separator that the test below expects after
  // the prefix.
  if (root == "/") {
    *rest = path.substr(1);
    return path[0] == '/';
  }
  if (path.compare(0, root.size(), root) != 0) return false;
  if (path.size() == root.size()) {
    rest->clear();
    return true;
  }
  // Keeps "/data" from holding "/database": the prefix matches, but the next character is "b".
  if (path[root.size()] != '/') return false;
  *rest = path.substr(root.size() + 1);
  return true;
}

// Repeated and trailing slashes yield no empty parts: "a//b/" gives "a" and "b".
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

}  // namespace

// An empty name means that the path led to a directory itself, which is refused as access denied.
// An entry found by name passes whatever its kind, so a caller that needs a plain file has to look
// at `at.kind` too.
bool RealDisk::Impl::IsExistingFile(const Located& at, int* result) {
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

// For "C:\A\B.TXT\." the first pass finds ".", cuts the path to "C:\A\B.TXT", and the second finds
// "B.TXT" in "C:\A". A missing last component is no error: `exists` stays false and `name` holds
// the host name to use for it.
RealDisk::Impl::Located RealDisk::Impl::Locate(const std::string& dos_path) {
  Located at;
  if (dos_path.empty()) {
    at.error = kIoPathNotFound;
    return at;
  }
  // The last component, and the directory path before it. Empty and "." components at
  // the end name what stands before them.
  const size_t prefix = dos_path.size() >= 2 && dos_path[1] == ':' ? 2 : 0;
  std::string_view path(dos_path);
  size_t cut = std::string_view::npos;
  std::string_view name;
  for (;;) {
    cut = path.find_last_of("\\/");
    // A separator within the two drive characters does not divide components.
    if (cut != std::string_view::npos && cut < prefix) cut = std::string_view::npos;
    name = path.substr(cut == std::string_view::npos ? prefix : cut + 1);
    if ((!name.empty() && name != ".") || cut == std::string_view::npos || cut == prefix) break;
    path = path.substr(0, cut);
  }
  at.drive = DriveOf(dos_path);
  if (name.empty() || name == "." || name == "..") {
    // The path names a directory itself: a drive's root, the current directory, or one
    // that ".." leads to.
    at.error = WalkTo(path, &at.dir, &at.dir_is_root);
    if (at.error != kIoOk) return at;
    at.exists = true;
    at.kind = EntryKind::kDirectory;
    return at;
  }
  // The root's separator stays with the directory: "C:\F" is walked as "C:\", while "C:F" is
  // walked as "C:", the current directory when C is the current drive.
  const size_t dir_end = cut == std::string_view::npos ? prefix : (cut == prefix ? cut + 1 : cut);
  at.error = WalkTo(path.substr(0, dir_end), &at.dir, &at.dir_is_root);
  if (at.error != kIoOk) return at;
  return Finish(std::move(at), std::string(name));
}

char RealDisk::Impl::DriveOf(const std::string& dos_path) const {
  if (dos_path.size() >= 2 && dos_path[1] == ':') {
    const char c = dos_path[0];
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  }
  return current_drive ? current_drive : 'C';
}

// Fills in the last component of a path whose directory is already found. On success the
// directory's descriptor is open, and callers use `at.dir->fd` directly.
RealDisk::Impl::Located RealDisk::Impl::Finish(Located at, std::string spelled) {
  at.spelled = std::move(spelled);
  if (at.spelled.find('\0') != std::string::npos) {
    at.error = kIoPathNotFound;
    return at;
  }
  at.names = Names(at.dir, &at.error);
  // Open again: while the names were waited for, another thread may have closed it.
  if (at.names == nullptr || Open(at.dir) < 0) {
    // Replaces the error that Names gave, so a directory that may not be read is reported as path
    // not found too.
    at.error = kIoPathNotFound;
    return at;
  }
  if (NamedEntry entry; at.names->Find(at.spelled, &entry)) {
    at.exists = true;
    at.name = entry.host;
    at.kind = entry.kind;
  } else {
    // The name a new file would get, unless a rename took one away under the same DOS name, whose
    // host name is then used again.
    at.name = Cp437ToUtf8(at.spelled, false);
    auto old = at.dir->vacated.find(DosUpCaseText(at.spelled));
    if (old != at.dir->vacated.end()) at.name = old->second.host;
  }
  return at;
}

// Holds only for names directly in the current directory, and not for those IsWorkFileName
// accepts.
bool RealDisk::Impl::FollowsLinks(const Located& at) {
  return at.dir == CwdNode() && !IsWorkFileName(at.spelled);
}

// `*dos` is written only on success. Each part is looked up in its parent's names, and a part not
// found there gets one fresh reading before the whole call fails.
bool RealDisk::Impl::DosFormOf(const std::string& host_dir, std::string* dos) {
  char best = 0;
  std::string best_rest;
  size_t best_length = 0;
  for (const auto& [letter, root] : drives) {
    std::string rest;
    // The longest root wins: with C at "/" and D at "/srv/data", the directory "/srv/data/x"
    // belongs to D. Between equal roots the first one met stays.
    if (Holds(root, host_dir, &rest) && (best == 0 || root.size() > best_length)) {
      best = letter;
      best_rest = rest;
      best_length = root.size();
    }
  }
  if (best == 0) return false;
  DirNode* dir = Root(best);
  std::string out = std::string(1, best) + ":";
  std::vector<std::string> parts = SplitHost(best_rest);
  // Only a bare root ends in a backslash; otherwise each part brings its own in front.
  if (parts.empty()) out += "\\";
  for (const std::string& part : parts) {
    int error = kIoOk;
    DirectoryNames* names = Names(dir, &error);
    std::string name;
    if (names == nullptr || !names->DosNameOf(part, &name)) {
      ForgetAllCursors();  // what the walks went by may read otherwise now
      names = Reload(dir, &error);  // made outside this layer since it was read
      if (names == nullptr || !names->DosNameOf(part, &name)) return false;
    }
    out += "\\" + name;
    dir = Child(dir, part);
  }
  *dos = out;
  return true;
}

// Adds up the length first, then fills the names in from the end over a string of slashes. Root
// "/srv" with "a" and "bc" below gives 4 + 2 + 3 = 9: "bc" goes to 7, "a" to 5, and the root to 0.
// The names are the recorded ones; the host is not asked.
std::string RealDisk::Impl::HostPathOf(const DirNode* dir) {
  size_t size = 0;
  const DirNode* root = dir;
  for (; root->parent != nullptr; root = root->parent) size += 1 + root->host.size();
  const bool at_slash = root->host == "/";
  size += at_slash ? 0 : root->host.size();
  if (size == 0) return "/";
  std::string path(size, '/');
  size_t end = size;
  for (const DirNode* node = dir; node->parent != nullptr; node = node->parent) {
    end -= node->host.size();
    path.replace(end, node->host.size(), node->host);
    --end;  // its "/"
  }
  if (!at_slash) path.replace(0, root->host.size(), root->host);
  return path;
}


RealDisk::RealDisk(std::map<char, std::string> drives, std::string host_cwd)
    : impl_(new Impl) {
  ThisProcess();  // read while the program is still alone
  for (auto& [letter, dir] : drives) {
    // Letters that differ only in case share one entry, and the lower-case one, later in the map's
    // order, wins.
    char upper = (letter >= 'a' && letter <= 'z') ? static_cast<char>(letter - 'a' + 'A') : letter;
    impl_->drives[upper] = Canonical(dir);
  }
  impl_->host_cwd = Canonical(host_cwd);
  size_t best_length = 0;
  for (const auto& [letter, root] : impl_->drives) {
    std::string rest;
    // The same rule as in DosFormOf, so both choose the same drive for the current directory. If
    // no root holds it, `current_drive` stays 0.
    if (Holds(root, impl_->host_cwd, &rest) &&
        (impl_->current_drive == 0 || root.size() > best_length)) {
      impl_->current_drive = letter;
      impl_->cwd_parts = SplitHost(rest);
      best_length = root.size();
    }
  }
  // Every directory of a walk stays open: take every descriptor the host allows, and keep
  // some for the files.
  struct rlimit limit;
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0) {
    if (limit.rlim_cur < limit.rlim_max) {
      limit.rlim_cur = limit.rlim_max;
      setrlimit(RLIMIT_NOFILE, &limit);
      // Read back, because the raise may have been refused and the real limit is what counts.
      getrlimit(RLIMIT_NOFILE, &limit);
    }
    const rlim_t spare = 64;
    // A limit of 1024 leaves 960 for directories; one of 100 is not above 128 and is halved to 50.
    // The cap of 1 << 20 also covers an unlimited host.
    rlim_t usable = limit.rlim_cur > 2 * spare ? limit.rlim_cur - spare : limit.rlim_cur / 2;
    impl_->open_limit = static_cast<size_t>(std::min<rlim_t>(usable, 1 << 20));
  }
}

RealDisk::~RealDisk() = default;

std::map<char, std::string> RealDisk::DrivesFromEnvironment() {
  std::map<char, std::string> drives{{'C', "/"}};
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    std::string variable = std::string("QUILLDEX_DRIVE_") + letter;
    const char* value = getenv(variable.c_str());
    // An empty variable counts as unset, so C keeps "/" unless it is given a value.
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

// Gives a path for a file that does not exist yet as well; only a path that cannot be located
// gives an empty string.
std::string RealDisk::HostPath(const std::string& dos_path) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  Impl::Located at = impl_->Locate(dos_path);
  if (at.error != kIoOk) return "";
  std::string dir = impl_->HostPathOfDir(at.dir);
  return at.name.empty() ? dir : Join(dir, at.name);
}

// Empty both on an error and for a path that names a directory itself, such as a drive's root.
std::string RealDisk::HostEntryNameOf(const std::string& dos_path) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  Impl::Located at = impl_->Locate(dos_path);
  return at.error == kIoOk ? at.name : std::string();
}

std::string RealDisk::CurrentDirectory() {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  std::string dos;
  if (impl_->current_drive != 0 && impl_->DosFormOf(impl_->host_cwd, &dos)) return dos;
  // When the directory has no DOS form, the drive's root stands in for it.
  return std::string(1, impl_->current_drive ? impl_->current_drive : 'C') + ":\\";
}

int RealDisk::GetAttributes(const std::string& path) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  Impl::Located at = impl_->Locate(path);
  if (at.error != kIoOk || !at.exists) return -1;
  if (at.name.empty()) {
    struct stat st;
    if (fstat(at.dir->fd, &st) != 0) return -1;
    return kAttrDirectory | (ReadOnlyMode(st.st_mode) ? kAttrReadOnly : 0);
  }
  EntryStat st;
  if (!StatEntry(at.dir->fd, at.name, &st)) {
    // The entry could not be stat'ed, so its name is taken out of the list and later lookups do
    // not find it there.
    at.names->Remove(at.name);
    return -1;
  }
  return st.attr;
}

bool RealDisk::HostDirectoryToDos(const std::string& host_path, std::string* dos_path) {
  if (host_path.empty()) return false;
  // A relative path starts from the recorded current directory, whatever the process's own is now.
  std::string absolute = host_path[0] == '/' ? host_path : Join(impl_->host_cwd, host_path);
  char buffer[PATH_MAX];
  // Links have to be resolved first, since the drive roots are canonical and Holds compares text
  // only.
  if (realpath(absolute.c_str(), buffer) == nullptr) return false;
  struct stat st;
  if (stat(buffer, &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->DosFormOf(buffer, dos_path);
}

