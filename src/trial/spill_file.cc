/*
 * Keeps bytes in a file reached only through its descriptor: Make opens it, Append writes at end_,
 * and ReadAt reads from a given place. Both pass explicit positions, so reads and appends can
 * alternate without disturbing each other.
 */
#include "trial/spill_file.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>

#include "disk/host_calls.h"

namespace {

/// True when `path` is `outer` or lies below it (both resolved, without a trailing "/").
bool IsAtOrBelow(const std::string& path, const std::string& outer) {
  if (outer.empty() || path.compare(0, outer.size(), outer) != 0) return false;
  // A common prefix must end at a whole name: "/a/bc" begins with "/a/b" but does not lie below
  // it.
  return path.size() == outer.size() || outer == "/" || path[outer.size()] == '/';
}

std::string Resolved(const std::string& path) {
  char buffer[PATH_MAX];
  return realpath(path.c_str(), buffer) ? std::string(buffer) : std::string();
}

}  // namespace

std::unique_ptr<SpillFile> SpillFile::Make(const std::string& directory,
                                           const std::string& avoid) {
  std::string dir = directory;
  if (dir.empty()) {
    const char* tmpdir = std::getenv("TMPDIR");
    dir = tmpdir && tmpdir[0] == '/' ? tmpdir : "/tmp";
  }
  int fd = OpenAnonymousFile(dir.c_str());
  if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
    // A file system without anonymous files: a name for an instant, outside the run's own
    // directories.
    const std::string at = Resolved(dir);
    if (at.empty() || IsAtOrBelow(at, Resolved(avoid))) return nullptr;
    std::string name = at + "/.quilldex-XXXXXX";
    fd = mkostemp(name.data(), O_CLOEXEC);
    // The open descriptor keeps the file alive without its name.
    if (fd >= 0) unlink(name.c_str());
  }
  if (fd < 0) return nullptr;
  return std::unique_ptr<SpillFile>(new SpillFile(fd));
}

SpillFile::~SpillFile() { close(fd_); }

int64_t SpillFile::Append(const char* data, size_t size) {
  for (size_t done = 0; done < size;) {
    // A failed append leaves end_ as it was, so the next one writes over any partial bytes.
    const ssize_t wrote = pwrite(fd_, data + done, size - done, end_ + static_cast<off_t>(done));
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return -1;
    done += static_cast<size_t>(wrote);
  }
  const int64_t at = end_;
  end_ += static_cast<int64_t>(size);
  return at;
}

bool SpillFile::ReadAt(int64_t at, char* data, size_t size) const {
  for (size_t done = 0; done < size;) {
    const ssize_t got = pread(fd_, data + done, size - done, at + static_cast<off_t>(done));
    if (got < 0 && errno == EINTR) continue;
    // Zero means the file ended too soon: with 11 bytes held, 5 from place 8 yield 3 and then 0.
    if (got <= 0) return false;
    done += static_cast<size_t>(got);
  }
  return true;
}
