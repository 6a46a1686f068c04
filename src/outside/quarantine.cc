#include "outside/quarantine.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <memory>

#include "disk/host_calls.h"

namespace {

/// How many names of the same file one directory of the quarantine holds before a move is
/// refused.
constexpr int kMostSuffixes = 10000;

/// How deep the purge goes into the quarantine.
constexpr int kMostDepth = 64;

/// Closes a descriptor when it goes.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  void reset(int fd) {
    if (fd_ >= 0) close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

/// The real path of an open directory.
bool PathOfFd(int fd, std::string* path) {
  char link[64], target[PATH_MAX];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t got = readlink(link, target, sizeof target - 1);
  if (got <= 0) return false;
  path->assign(target, static_cast<size_t>(got));
  return true;
}

/// True when `path` is `root` or lies below it (both real, absolute paths).
bool IsWithin(const std::string& path, const std::string& root) {
  if (root == "/") return true;
  return path == root || (path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
                          path[root.size()] == '/');
}

/// The path's components, "." and ".." and empty ones made harmless: a name cannot climb.
std::vector<std::string> Components(const std::string& path) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    if (slash == std::string::npos) slash = path.size();
    std::string part = path.substr(start, slash - start);
    if (!part.empty()) {
      if (part == "." || part == "..") part = "_" + part;
      parts.push_back(std::move(part));
    }
    start = slash + 1;
  }
  return parts;
}

bool WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t wrote = write(fd, data, size);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return false;
    data += wrote;
    size -= static_cast<size_t>(wrote);
  }
  return true;
}

/// Removes what the purge finds below `dir`: temporary copies (at the top only), and with
/// `cutoff` >= 0 files that came in before it; directories left empty go too.
void Purge(int dir, int depth, bool top, time_t cutoff, int64_t* purged) {
  const int walk = openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (walk < 0) return;
  DIR* list = fdopendir(walk);
  if (list == nullptr) {
    close(walk);
    return;
  }
  std::vector<std::string> names;
  while (dirent* entry = readdir(list)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(list);
  for (const std::string& name : names) {
    struct stat st;
    if (fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (top && name.rfind(HostQuarantine::kTemporaryPrefix, 0) == 0) {
      unlinkat(dir, name.c_str(), 0);
      continue;
    }
    if (top && name == HostQuarantine::kLogName) continue;
    if (S_ISDIR(st.st_mode)) {
      if (depth >= kMostDepth) continue;
      Fd sub(openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (sub.get() < 0) continue;
      Purge(sub.get(), depth + 1, false, cutoff, purged);
      if (cutoff >= 0) unlinkat(dir, name.c_str(), AT_REMOVEDIR);  // only when empty
    } else if (cutoff >= 0 && st.st_ctime <= cutoff) {
      // A move changes the file's status time: it tells when the file came in.
      if (unlinkat(dir, name.c_str(), 0) == 0) ++*purged;
    }
  }
}

}  // namespace

std::string QuarantineLogText(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    const unsigned char code = static_cast<unsigned char>(c);
    if (code < 32 || code > 126 || c == '"' || c == '\\') {
      char escape[5];
      std::snprintf(escape, sizeof escape, "\\x%02X", code);
      out += escape;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::unique_ptr<HostQuarantine> HostQuarantine::Open(const std::string& directory,
                                                     const std::string& area_root,
                                                     bool take_expired, int keep_days,
                                                     time_t now, std::string* error) {
  char area_real[PATH_MAX];
  if (realpath(area_root.c_str(), area_real) == nullptr) {
    *error = "the area's directory " + area_root + " cannot be resolved: " + strerror(errno);
    return nullptr;
  }
  if (directory.empty() || directory[0] != '/') {
    *error = "the quarantine directory must be an absolute path";
    return nullptr;
  }
  // Looked at before anything is made: a directory inside the area is refused unmade.
  std::string wanted = directory;
  while (wanted.size() > 1 && wanted.back() == '/') wanted.pop_back();
  const size_t slash = wanted.rfind('/');
  const std::string parent = slash == 0 ? "/" : wanted.substr(0, slash);
  const std::string own = wanted.substr(slash + 1);
  char parent_real[PATH_MAX];
  if (realpath(parent.c_str(), parent_real) == nullptr) {
    *error = "the quarantine directory's parent " + parent + " cannot be used: " +
             strerror(errno);
    return nullptr;
  }
  const std::string area = area_real;
  std::string planned = std::string(parent_real) + (std::strcmp(parent_real, "/") ? "/" : "") + own;
  if (own == "." || own == ".." || IsWithin(planned, area) || IsWithin(area, planned)) {
    *error = "the quarantine directory " + directory + " lies in the area " + area +
             " or holds it: it must lie outside";
    return nullptr;
  }
  Fd parent_fd(open(parent_real, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (parent_fd.get() < 0 ||
      (mkdirat(parent_fd.get(), own.c_str(), 0700) != 0 && errno != EEXIST)) {
    *error = "the quarantine directory " + directory + " cannot be made: " + strerror(errno);
    return nullptr;
  }
  const int fd = openat(parent_fd.get(), own.c_str(),
                        O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    *error = "the quarantine directory " + directory + " cannot be opened: " + strerror(errno);
    return nullptr;
  }
  std::string real;
  if (!PathOfFd(fd, &real) || IsWithin(real, area)) {
    close(fd);
    *error = "the quarantine directory " + directory + " lies in the area: it must lie outside";
    return nullptr;
  }
  std::string given = area_root;
  while (given.size() > 1 && given.back() == '/') given.pop_back();
  std::unique_ptr<HostQuarantine> quarantine(new HostQuarantine(fd, area, given, take_expired));
  const time_t cutoff = keep_days >= 0 ? now - static_cast<time_t>(keep_days) * 86400 : -1;
  Purge(fd, 0, true, cutoff, &quarantine->purged_);
  return quarantine;
}

HostQuarantine::~HostQuarantine() { close(fd_); }

bool HostQuarantine::CopyAcross(int from_dir, const std::string& from_name, int to_dir,
                                std::string* final_name, int* error) {
  Fd in(openat(from_dir, from_name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat before;
  if (in.get() < 0 || fstat(in.get(), &before) != 0) {
    *error = errno;
    return false;
  }
  if (!S_ISREG(before.st_mode)) {
    *error = EINVAL;
    return false;
  }
  char temp[96];
  std::snprintf(temp, sizeof temp, "%s%ld-%llu", kTemporaryPrefix, static_cast<long>(getpid()),
                static_cast<unsigned long long>(++copies_));
  Fd out(openat(fd_, temp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (out.get() < 0) {
    *error = errno;
    return false;
  }
  auto fail = [&](int code) {
    *error = code;
    unlinkat(fd_, temp, 0);
    return false;
  };
  // On the heap: a move may be made on a worker thread, whose stack is small.
  constexpr size_t kBufferBytes = 64 * 1024;
  const std::unique_ptr<char[]> chunk(new char[kBufferBytes]);
  char* const buffer = chunk.get();
  for (;;) {
    const ssize_t got = read(in.get(), buffer, kBufferBytes);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return fail(errno);
    if (got == 0) break;
    if (!WriteAll(out.get(), buffer, static_cast<size_t>(got))) return fail(errno ? errno : EIO);
  }
  struct stat after;
  if (fstat(in.get(), &after) != 0) return fail(errno);
  if (after.st_size != before.st_size || after.st_mtim.tv_sec != before.st_mtim.tv_sec ||
      after.st_mtim.tv_nsec != before.st_mtim.tv_nsec) {
    return fail(EBUSY);  // still being written: it stays where it is
  }
  if (fchown(out.get(), before.st_uid, before.st_gid) != 0 && errno != EPERM) return fail(errno);
  if (fchmod(out.get(), before.st_mode & 07777) != 0) return fail(errno);
  const struct timespec times[2] = {before.st_atim, before.st_mtim};
  if (futimens(out.get(), times) != 0) return fail(errno);
  if (fsync(out.get()) != 0) return fail(errno);
  // Into place under a free name, never over another file.
  std::string name = from_name;
  {
    std::lock_guard<std::mutex> naming(naming_);
    for (int n = 0;; ++n) {
      if (n > 0) name = from_name + "." + std::to_string(n);
      const int renamed = RenameNoReplace(fd_, temp, to_dir, name);
      if (renamed == 0) break;
      if (renamed != EEXIST || n >= kMostSuffixes) return fail(renamed);
    }
  }
  fsync(to_dir);
  // The original goes only while it is the file copied.
  struct stat now;
  if (fstatat(from_dir, from_name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 ||
      now.st_ino != before.st_ino || now.st_dev != before.st_dev ||
      unlinkat(from_dir, from_name.c_str(), 0) != 0) {
    *error = errno ? errno : EBUSY;
    unlinkat(to_dir, name.c_str(), 0);
    return false;
  }
  fsync(from_dir);
  *final_name = name;
  return true;
}

bool HostQuarantine::Move(const QuarantineItem& item, int* error) {
  *error = 0;
  const std::string& host = item.host_path;
  // The file's path below the area's root; each directory on the way is entered by its
  // descriptor without following a link, so that an uploader who swaps one for a link
  // cannot send the move outside the area.
  std::string below, root;
  for (const std::string* prefix : {&given_root_, &root_}) {
    if (host.size() > prefix->size() + 1 && host.compare(0, prefix->size(), *prefix) == 0 &&
        (host[prefix->size()] == '/' || *prefix == "/")) {
      root = *prefix;
      below = host.substr(prefix->size() + (*prefix == "/" ? 0 : 1));
      break;
    }
  }
  if (root.empty()) {
    *error = EXDEV;  // not below the area's root: not the run's to move
    return false;
  }
  std::vector<std::string> parts;
  {
    size_t start = 0;
    while (start <= below.size()) {
      size_t slash = below.find('/', start);
      if (slash == std::string::npos) slash = below.size();
      if (slash > start) parts.push_back(below.substr(start, slash - start));
      start = slash + 1;
    }
  }
  if (parts.empty()) {
    *error = EINVAL;
    return false;
  }
  const std::string name = parts.back();
  Fd from(open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  for (size_t i = 0; from.get() >= 0 && i + 1 < parts.size(); ++i) {
    if (parts[i] == "." || parts[i] == "..") {
      errno = EINVAL;
      from.reset(-1);
      break;
    }
    from.reset(openat(from.get(), parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  }
  struct stat st;
  if (from.get() < 0 || name == "." || name == ".." ||
      fstatat(from.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    *error = errno ? errno : EINVAL;
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    *error = EINVAL;
    return false;
  }
  // Its place below the quarantine: the path below the area's root, each directory made
  // and entered by its descriptor, never through a link.
  parts = Components(below);
  parts.pop_back();
  Fd dir(dup(fd_));
  std::string kept;
  for (const std::string& part : parts) {
    if (mkdirat(dir.get(), part.c_str(), 0700) != 0 && errno != EEXIST) {
      *error = errno;
      return false;
    }
    const int next = openat(dir.get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0) {
      *error = errno;
      return false;
    }
    dir.reset(next);
    kept += part + "/";
  }
  std::string final_name = name;
  if (parts.empty() && (final_name == kLogName || final_name.rfind(kTemporaryPrefix, 0) == 0)) {
    final_name = "_" + final_name;  // never the quarantine's own files
  }
  const std::string base = final_name;
  for (int n = 0;; ++n) {
    if (n > 0) final_name = base + "." + std::to_string(n);
    std::unique_lock<std::mutex> naming(naming_);
    const int renamed = RenameNoReplace(from.get(), name, dir.get(), final_name);
    naming.unlock();
    if (renamed == 0) {
      fsync(dir.get());
      fsync(from.get());
      break;
    }
    if (renamed == EEXIST && n < kMostSuffixes) continue;
    if (renamed != EXDEV) {
      *error = renamed;
      return false;
    }
    // Another file system: copied whole, then the original erased.
    std::string placed;
    if (!CopyAcross(from.get(), name, dir.get(), &placed, error)) return false;
    final_name = placed;
    break;
  }
  *error = Log(item, kept + final_name, st.st_size);
  return true;
}

int HostQuarantine::Log(const QuarantineItem& item, const std::string& kept_as, int64_t size) {
  const time_t now = time(nullptr);
  struct tm utc;
  gmtime_r(&now, &utc);
  char stamp[32];
  strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &utc);
  std::string line = std::string(stamp) + " dos=" + QuarantineLogText(item.dos_path) +
                     " host=" + QuarantineLogText(item.host_path) +
                     " kept=" + QuarantineLogText(kept_as) + " size=" + std::to_string(size) +
                     " reason=" + item.reason;
  if (!item.detail.empty()) {
    line += (item.reason == "virus" ? " signature=" : " pattern=") + QuarantineLogText(item.detail);
  }
  line += "\n";
  // One line at a time: a write cut short and finished by a second one is not run through
  // by another move's line.
  std::lock_guard<std::mutex> lock(log_);
  Fd log(openat(fd_, kLogName, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (log.get() < 0) return errno;
  return WriteAll(log.get(), line.data(), line.size()) ? 0 : (errno ? errno : EIO);
}
