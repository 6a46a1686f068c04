/*
 * Writes, reads and removes files in one host directory through a descriptor opened once, so later
 * calls reach it by descriptor rather than by path. Begin hands out a file whose bytes gather in
 * memory, spill to a temporary file past a bound, and take the final name by rename in Commit,
 * unless the file in place already holds the same bytes. Files being written borrow the
 * directory's descriptor and its serial counter, so the directory object must outlive them;
 * readers and sub-directories own descriptors of their own. RemoveLeftovers recognises the
 * temporary names by their pattern, so the two places must change together.
 */
#include "outside/site_directory.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

/// A name of one component that may be made or opened in a site directory.
bool IsPlainName(const std::string& name) {
  // A NUL is refused because the system calls take c_str(): "a\0b" would otherwise act on "a".
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

bool WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t done = write(fd, data, size);
    if (done < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += done;
    size -= static_cast<size_t>(done);
  }
  return true;
}

// End of file before `size` bytes counts as failure. pread leaves the descriptor's offset alone,
// so reading a work file back does not move where its next write goes.
bool PreadAll(int fd, char* data, size_t size, int64_t at) {
  while (size > 0) {
    const ssize_t got = pread(fd, data, size, at);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    data += got;
    size -= static_cast<size_t>(got);
    at += got;
  }
  return true;
}

/// A file's bytes stay in memory up to this size: one that comes out as the file in place
/// then costs no work file at all.
constexpr size_t kKeptInMemory = size_t{1} << 20;

class HostSiteFile : public SiteFile {
 public:
  HostSiteFile(int dir, std::string name, uint64_t* serial)
      : dir_(dir), name_(std::move(name)), serial_(serial) {}
  ~HostSiteFile() override {
    if (fd_ >= 0) {
      close(fd_);
      unlinkat(dir_, temp_.c_str(), 0);
    }
  }

  // While fd_ is -1, buffer_ holds the whole file. Exactly 1048576 bytes still stay in memory; the
  // write that passes this opens the work file and flushes everything, and from then on the buffer
  // goes out whenever it reaches 65536 bytes.
  bool Write(const std::string& bytes) override {
    if (failed_) return false;
    buffer_ += bytes;
    if (fd_ < 0 && buffer_.size() <= kKeptInMemory) return true;
    if (fd_ < 0 && !OpenWorkFile()) return false;
    return buffer_.size() < (1 << 16) || Flush();
  }

  Outcome Commit(int* error) override {
    *error = 0;
    if (!failed_ && fd_ < 0) {
      if (SameInMemory()) return Outcome::kUnchanged;
      // The result needs no check here: a failure sets failed_, which the steps below test.
      OpenWorkFile();
    }
    if (!failed_) Flush();
    if (failed_) {
      *error = error_;
      return Outcome::kFailed;
    }
    if (SameAsExisting()) {
      close(fd_);
      fd_ = -1;
      unlinkat(dir_, temp_.c_str(), 0);
      return Outcome::kUnchanged;
    }
    // The file is closed before the rename, so an error reported by close leaves the file in place
    // untouched. With fd_ at -1 the destructor neither closes nor unlinks again.
    const int closed = close(fd_);
    fd_ = -1;
    if (closed != 0 || renameat(dir_, temp_.c_str(), dir_, name_.c_str()) != 0) {
      *error = errno;
      unlinkat(dir_, temp_.c_str(), 0);
      return Outcome::kFailed;
    }
    return Outcome::kReplaced;
  }

 private:
  static constexpr size_t kBlock = 1 << 16;

  // Failure is sticky: later writes return false and Commit reports this first error. EIO stands
  // in when errno is 0, so a failure never carries the number 0.
  bool Fail() {
    failed_ = true;
    error_ = errno ? errno : EIO;
    return false;
  }
  /// The work file, under a name no one else has.
  bool OpenWorkFile() {
    // O_EXCL refuses a name that exists, such as one left by an earlier process with the same pid;
    // each attempt takes the next serial. Any other error ends the loop at once.
    for (int attempt = 0; attempt < 100; ++attempt) {
      temp_ = ".quilldex-" + std::to_string(getpid()) + "-" + std::to_string(++*serial_) + ".tmp";
      // Opened for reading too, since SameAsExisting reads the work file back.
      fd_ = openat(dir_, temp_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
      if (fd_ >= 0) return true;
      if (errno != EEXIST) break;
    }
    return Fail();
  }
  bool Flush() {
    if (!buffer_.empty() && !WriteAll(fd_, buffer_.data(), buffer_.size())) return Fail();
    written_ += static_cast<int64_t>(buffer_.size());
    buffer_.clear();
    return true;
  }

  /// The file in place, opened for comparing: a regular file of `size` bytes, or -1.
  int OpenExisting(int64_t size) {
    // O_NONBLOCK keeps the open from hanging on a FIFO. A link fails to open and so counts as
    // different; the rename then replaces the link itself, not its target.
    const int old = openat(dir_, name_.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (old < 0) return -1;
    struct stat st;
    if (fstat(old, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size != size) {
      close(old);
      return -1;
    }
    return old;
  }

  /// True when the file in place holds the bytes kept in memory.
  bool SameInMemory() {
    const int old = OpenExisting(static_cast<int64_t>(buffer_.size()));
    if (old < 0) return false;
    std::vector<char> theirs(kBlock);
    bool same = true;
    // Compared block by block: 150000 bytes go as 65536, 65536 and 18928.
    for (size_t at = 0; same && at < buffer_.size(); at += kBlock) {
      const size_t part = std::min(kBlock, buffer_.size() - at);
      same = PreadAll(old, theirs.data(), part, static_cast<int64_t>(at)) &&
             std::memcmp(buffer_.data() + at, theirs.data(), part) == 0;
    }
    close(old);
    return same;
  }

  /// True when the file in place holds the bytes of the work file.
  bool SameAsExisting() {
    const int old = OpenExisting(written_);
    if (old < 0) return false;
    std::vector<char> mine(kBlock), theirs(kBlock);
    bool same = true;
    for (int64_t at = 0; same && at < written_;) {
      const size_t part = static_cast<size_t>(std::min<int64_t>(kBlock, written_ - at));
      same = PreadAll(fd_, mine.data(), part, at) && PreadAll(old, theirs.data(), part, at) &&
             std::memcmp(mine.data(), theirs.data(), part) == 0;
      at += static_cast<int64_t>(part);
    }
    close(old);
    return same;
  }

  int dir_;
  int fd_ = -1;
  std::string temp_;
  std::string name_;
  uint64_t* serial_;
  std::string buffer_;
  int64_t written_ = 0;
  bool failed_ = false;
  int error_ = 0;
};

class HostSiteReader : public SiteReader {
 public:
  HostSiteReader(int fd, int64_t size) : fd_(fd), size_(size) {}
  ~HostSiteReader() override { close(fd_); }
  int64_t size() const override { return size_; }
  bool ReadAt(int64_t at, char* data, size_t size) const override {
    return PreadAll(fd_, data, size, at);
  }

 private:
  int fd_;
  int64_t size_;
};

class HostSiteDirectory : public SiteDirectory {
 public:
  explicit HostSiteDirectory(int fd) : fd_(fd) {}
  ~HostSiteDirectory() override { close(fd_); }

  std::unique_ptr<SiteFile> Begin(const std::string& name, int* error) override {
    *error = 0;
    if (!IsPlainName(name)) {
      *error = EINVAL;
      return nullptr;
    }
    return std::make_unique<HostSiteFile>(fd_, name, &serial_);
  }

  std::unique_ptr<SiteReader> Read(const std::string& name, int* error) override {
    *error = 0;
    if (!IsPlainName(name)) {
      *error = EINVAL;
      return nullptr;
    }
    const int fd = openat(fd_, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
      *error = errno;
      return nullptr;
    }
    struct stat st;
    // Checked on the open descriptor, so the answer holds for the very file that will be read.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      *error = EINVAL;
      close(fd);
      return nullptr;
    }
    return std::make_unique<HostSiteReader>(fd, st.st_size);
  }

  int Remove(const std::string& name) override {
    if (!IsPlainName(name)) return EINVAL;
    struct stat st;
    if (fstatat(fd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errno;
    if (!S_ISREG(st.st_mode)) return EINVAL;
    return unlinkat(fd_, name.c_str(), 0) == 0 ? 0 : errno;
  }

  int RemoveLeftovers() override {
    // A fresh open rather than a dup, which would share its read position with fd_; closedir
    // closes this one and leaves fd_ open.
    const int copy = openat(fd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (copy < 0) return 0;
    DIR* dir = fdopendir(copy);
    if (dir == nullptr) {
      close(copy);
      return 0;
    }
    std::vector<std::string> gone;
    while (const dirent* entry = readdir(dir)) {
      // ".quilldex-PID-N.tmp", as Begin names them.
      unsigned long pid = 0, serial = 0;
      // Seven characters and the NUL fit. ".quilldex-4711-3.tmp" gives 4711, 3 and ".tmp"; with
      // ".bak" added the tail reads ".tmp.ba" and the name is passed over.
      char tail[8] = "";
      const std::string name = entry->d_name;
      if (name.rfind(".quilldex-", 0) != 0 ||
          std::sscanf(name.c_str(), ".quilldex-%lu-%lu%7s", &pid, &serial, tail) != 3 ||
          std::strcmp(tail, ".tmp") != 0 || pid == 0) {
        continue;
      }
      // Files of this process may still be being written.
      if (static_cast<pid_t>(pid) == getpid()) continue;
      // Signal 0 only probes. ESRCH alone shows the process is gone; EPERM means it runs under
      // another user. A pid in use again keeps its leftover.
      if (kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
      gone.push_back(name);
    }
    closedir(dir);
    int removed = 0;
    // Removed only after the listing is read, so the directory does not change under readdir.
    for (const std::string& name : gone) removed += Remove(name) == 0;
    return removed;
  }

  std::unique_ptr<SiteDirectory> Sub(const std::string& name, int* error) override {
    *error = 0;
    if (!IsPlainName(name)) {
      *error = EINVAL;
      return nullptr;
    }
    // EEXIST is no failure here: the open below decides whether what exists is a real directory.
    // Its mode is left as it is.
    if (mkdirat(fd_, name.c_str(), 0755) != 0 && errno != EEXIST) {
      *error = errno;
      return nullptr;
    }
    const int fd = openat(fd_, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
      *error = errno;
      return nullptr;
    }
    return std::make_unique<HostSiteDirectory>(fd);
  }

 private:
  int fd_;
  uint64_t serial_ = 0;
};

}  // namespace

std::unique_ptr<SiteDirectory> OpenSiteDirectory(const std::string& path, int* error) {
  *error = 0;
  if (path.empty()) {
    *error = ENOENT;
    return nullptr;
  }
  // Only the last component is made; a missing parent gives ENOENT. Likewise O_NOFOLLOW below
  // refuses a link only as the last component.
  if (mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) {
    *error = errno;
    return nullptr;
  }
  const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    *error = errno;
    return nullptr;
  }
  return std::make_unique<HostSiteDirectory>(fd);
}

bool HostDirectoryIdentity(const std::string& path, uint64_t* device, uint64_t* inode) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  *device = st.st_dev;
  *inode = st.st_ino;
  return true;
}
