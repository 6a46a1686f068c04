#include "platform/run_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <tuple>

#include "platform/real_disk.h"

namespace {

/// The open directories; closing them lets their locks go.
class HostDirectoryLock : public DirectoryLock {
 public:
  ~HostDirectoryLock() override {
    for (int fd : fds_) close(fd);
  }
  void Keep(int fd) { fds_.push_back(fd); }

 private:
  std::vector<int> fds_;
};

struct OpenDirectory {
  int fd;
  dev_t device;
  ino_t inode;
  size_t index;
};

}  // namespace

std::unique_ptr<DirectoryLock> LockHostDirectories(const std::vector<std::string>& host_paths,
                                                   size_t* busy_index) {
  std::vector<OpenDirectory> open;
  for (size_t i = 0; i < host_paths.size(); ++i) {
    if (host_paths[i].empty()) continue;
    int fd = ::open(host_paths[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat st;
    bool skip = fstat(fd, &st) != 0;  // a directory that cannot be told apart is passed over
    for (const OpenDirectory& other : open) {
      skip = skip || (other.device == st.st_dev && other.inode == st.st_ino);
    }
    if (skip) {
      close(fd);
      continue;
    }
    open.push_back({fd, st.st_dev, st.st_ino, i});
  }
  std::sort(open.begin(), open.end(), [](const OpenDirectory& a, const OpenDirectory& b) {
    return std::tie(a.device, a.inode) < std::tie(b.device, b.inode);
  });

  auto lock = std::make_unique<HostDirectoryLock>();
  for (size_t k = 0; k < open.size(); ++k) {
    int result;
    do {
      result = flock(open[k].fd, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result == 0) {
      lock->Keep(open[k].fd);
    } else if (errno == EWOULDBLOCK) {
      *busy_index = open[k].index;
      for (size_t rest = k; rest < open.size(); ++rest) close(open[rest].fd);
      return nullptr;  // the locks already taken go with `lock`
    } else {
      close(open[k].fd);  // no locks on this file system
    }
  }
  return lock;
}

// RealDisk's locks are made here, beside the flock work: the DOS paths name host directories
// through the disk's own name lookup.
std::unique_ptr<DirectoryLock> RealDisk::LockDirectories(
    const std::vector<std::string>& directories, std::string* busy) {
  std::vector<std::string> host_paths;
  for (const std::string& directory : directories) host_paths.push_back(HostPath(directory));
  size_t busy_index = 0;
  std::unique_ptr<DirectoryLock> lock = LockHostDirectories(host_paths, &busy_index);
  if (!lock) *busy = directories[busy_index];
  if (lock) StartKeepingNames();  // only the run that holds the locks keeps names
  return lock;
}
