#include "outside/run_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <thread>

namespace {

constexpr const char* kRootLockDirectory = "/run/lock/quilldex";
constexpr int kDefaultLockWaitSeconds = 60;
constexpr unsigned long kLongestLockWaitSeconds = 3600;
/// How often a busy lock is tried again while waiting.
constexpr std::chrono::milliseconds kRetryEvery{50};
/// Tries at one lock file that another run let go of between its open and its lock (the
/// file went): each is followed at once by a fresh one, so a few are plenty.
constexpr int kMostStaleTries = 100;

/// True when `st` is a directory (not a link) of `uid` that no one else may write.
bool IsOwnDirectory(const struct stat& st, uid_t uid) {
  return S_ISDIR(st.st_mode) && st.st_uid == uid && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

}  // namespace

std::string LockFileName(const DirectoryIdentity& directory) {
  return std::to_string(directory.device) + "-" + std::to_string(directory.inode) + ".lock";
}

std::string LockDirectoryPath(uid_t uid, const char* xdg_runtime_dir) {
  if (uid == 0) return kRootLockDirectory;
  struct stat st;
  if (xdg_runtime_dir != nullptr && xdg_runtime_dir[0] == '/' &&
      lstat(xdg_runtime_dir, &st) == 0 && IsOwnDirectory(st, uid)) {
    std::string path = xdg_runtime_dir;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path + (path == "/" ? "quilldex" : "/quilldex");
  }
  return "/tmp/quilldex-" + std::to_string(uid);
}

int LockWaitSeconds(const char* setting) {
  if (setting != nullptr && *setting >= '0' && *setting <= '9') {
    char* end = nullptr;
    errno = 0;
    const unsigned long value = std::strtoul(setting, &end, 10);
    if (*end == '\0' && errno == 0 && value <= kLongestLockWaitSeconds) {
      return static_cast<int>(value);
    }
  }
  return kDefaultLockWaitSeconds;
}

int OpenLockDirectory(const std::string& path, uid_t uid, LockDirectoryRefusal* refusal) {
  *refusal = LockDirectoryRefusal();
  if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
    refusal->error = errno;
    return -1;
  }
  const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  struct stat st;
  if (fd < 0) {
    const int error = errno;
    if (lstat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) {
      refusal->reason = S_ISLNK(st.st_mode) ? "a link, not a directory" : "not a directory";
    } else {
      refusal->error = error;
    }
    return -1;
  }
  if (fstat(fd, &st) != 0) {
    refusal->error = errno;
  } else if (st.st_uid != uid) {
    refusal->reason = "owned by another user";
  } else if (!IsOwnDirectory(st, uid)) {
    refusal->reason = "writable by other users";
  } else {
    return fd;
  }
  close(fd);
  return -1;
}

RunLocks::Hold::~Hold() {
  for (const DirectoryIdentity& directory : taken_) locks_->Release(directory);
}

RunLocks::RunLocks(std::string directory, uid_t uid, std::chrono::milliseconds wait)
    : directory_(std::move(directory)), uid_(uid), wait_(wait) {}

RunLocks::~RunLocks() {
  for (auto& [directory, held] : held_) close(held.fd);
  if (directory_fd_ >= 0) close(directory_fd_);
}

bool RunLocks::Prepare(LockDirectoryRefusal* refusal) {
  std::lock_guard<std::mutex> lock(mutex_);
  return PrepareHeld(refusal);
}

bool RunLocks::PrepareHeld(LockDirectoryRefusal* refusal) {
  if (!prepared_) {
    prepared_ = true;
    directory_fd_ = OpenLockDirectory(directory_, uid_, &refusal_);
  }
  *refusal = refusal_;
  return directory_fd_ >= 0;
}

RunLocks::Try RunLocks::TryLock(const DirectoryIdentity& directory) {
  // Held while the lock file is opened and locked: no call there waits.
  std::lock_guard<std::mutex> lock(mutex_);
  if (auto held = held_.find(directory); held != held_.end()) {
    ++held->second.holds;
    return Try::kTaken;
  }
  LockDirectoryRefusal refusal;
  if (!PrepareHeld(&refusal)) return Try::kPassedOver;
  const std::string name = LockFileName(directory);
  for (int attempt = 0; attempt < kMostStaleTries; ++attempt) {
    // O_NONBLOCK: whatever holds the name, the open never waits.
    const int fd = openat(directory_fd_, name.c_str(),
                          O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
    if (fd < 0) return Try::kPassedOver;
    struct stat opened;
    if (fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode) || opened.st_uid != uid_) {
      close(fd);
      return Try::kPassedOver;
    }
    int result;
    do {
      result = flock(fd, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
      const int error = errno;
      close(fd);
      return error == EWOULDBLOCK ? Try::kBusy : Try::kPassedOver;  // else: no locks there
    }
    // The holder before removes the file before it lets go: a lock on a file that no longer
    // holds the name keeps no one out, so it is taken again on the file that does.
    struct stat named;
    if (fstatat(directory_fd_, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        named.st_dev == opened.st_dev && named.st_ino == opened.st_ino) {
      held_[directory] = Held{fd, 1};
      return Try::kTaken;
    }
    close(fd);
  }
  return Try::kBusy;
}

void RunLocks::Release(const DirectoryIdentity& directory) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto held = held_.find(directory);
  if (held == held_.end() || --held->second.holds > 0) return;
  // Removed while still locked, so that no one can take a lock on it that keeps no one out.
  unlinkat(directory_fd_, LockFileName(directory).c_str(), 0);
  close(held->second.fd);
  held_.erase(held);
}

std::unique_ptr<RunLocks::Hold> RunLocks::LockNow(
    const std::vector<DirectoryIdentity>& directories, size_t* busy_index) {
  std::vector<size_t> order;
  for (size_t i = 0; i < directories.size(); ++i) order.push_back(i);
  std::sort(order.begin(), order.end(),
            [&](size_t a, size_t b) { return directories[a] < directories[b]; });
  std::unique_ptr<Hold> hold(new Hold(this));
  for (size_t k = 0; k < order.size(); ++k) {
    const DirectoryIdentity& directory = directories[order[k]];
    if (k > 0 && directory == directories[order[k - 1]]) continue;  // one directory named twice
    switch (TryLock(directory)) {
      case Try::kTaken: hold->taken_.push_back(directory); break;
      case Try::kPassedOver: break;
      case Try::kBusy: *busy_index = order[k]; return nullptr;  // what was taken goes with `hold`
    }
  }
  return hold;
}

std::unique_ptr<RunLocks::Hold> RunLocks::LockWaiting(
    const DirectoryIdentity& directory, const std::function<void()>& between_tries,
    bool* waited) {
  const auto until = std::chrono::steady_clock::now() + wait_;
  std::unique_ptr<Hold> hold(new Hold(this));
  if (waited != nullptr) *waited = false;
  for (;;) {
    switch (TryLock(directory)) {
      case Try::kTaken: hold->taken_.push_back(directory); return hold;
      case Try::kPassedOver: return hold;
      case Try::kBusy: break;
    }
    if (waited != nullptr) *waited = true;
    const auto now = std::chrono::steady_clock::now();
    if (now >= until) return nullptr;
    if (between_tries) between_tries();
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(kRetryEvery,
                                                                              until - now));
  }
}

std::unique_ptr<RunLocks::Hold> LockDirectoriesNow(RunLocks& locks, DiskInterface& disk,
                                                   const std::vector<std::string>& directories,
                                                   std::string* busy) {
  std::vector<DirectoryIdentity> identities;
  std::vector<size_t> named;  // the index in `directories` of each identity
  for (size_t i = 0; i < directories.size(); ++i) {
    DirectoryIdentity identity;
    if (!disk.GetDirectoryIdentity(directories[i], &identity)) continue;
    identities.push_back(identity);
    named.push_back(i);
  }
  size_t busy_index = 0;
  std::unique_ptr<RunLocks::Hold> hold = locks.LockNow(identities, &busy_index);
  if (!hold) *busy = directories[named[busy_index]];
  return hold;
}

std::unique_ptr<RunLocks::Hold> LockDirectoryWaiting(RunLocks& locks, DiskInterface& disk,
                                                     const std::string& directory,
                                                     const std::function<void()>& between_tries) {
  DirectoryIdentity identity;
  if (!disk.GetDirectoryIdentity(directory, &identity)) return locks.LockNow({}, nullptr);
  bool waited = false;
  std::unique_ptr<RunLocks::Hold> hold = locks.LockWaiting(identity, between_tries, &waited);
  if (hold && waited) disk.ReadDirectoryAfresh(directory);
  return hold;
}
