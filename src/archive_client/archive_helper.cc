#include "archive_client/archive_helper.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "disk/disk_interface.h"
#include "disk/host_calls.h"

extern char** environ;

#ifndef QUILLDEX_HELPER_PATH
#define QUILLDEX_HELPER_PATH "/usr/local/libexec/quilldex/quilldex-archive"
#endif
#ifndef QUILLDEX_HELPER_FROM_BIN
#define QUILLDEX_HELPER_FROM_BIN "../libexec/quilldex/quilldex-archive"
#endif

namespace {

constexpr const char* kHelperName = "quilldex-archive";

int64_t MonotonicMilliseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return int64_t{now.tv_sec} * 1000 + now.tv_nsec / 1000000;
}

/// Waits until `socket` has a message or `deadline` passes; true when one came.
bool AwaitMessage(int socket, int64_t deadline) {
  for (;;) {
    const int64_t left = deadline - MonotonicMilliseconds();
    if (left <= 0) return false;
    pollfd wait{socket, POLLIN, 0};
    const int ready = poll(&wait, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    return ready > 0;
  }
}

/// Receives one message of at most `size` bytes into `buffer` without waiting; its length,
/// or -1 (nothing, a failure, or a longer message).
ssize_t ReceiveMessage(int socket, char* buffer, size_t size) {
  ssize_t got;
  do {
    got = recv(socket, buffer, size, MSG_DONTWAIT | MSG_TRUNC);
  } while (got < 0 && errno == EINTR);
  return got > static_cast<ssize_t>(size) ? -1 : got;
}

bool SendRequest(int socket, int fd, int64_t byte_limit) {
  char data[kRequestBytes];
  data[0] = kRequest;
  PutNumber(static_cast<uint64_t>(byte_limit), data + 1, 8);
  iovec part{data, sizeof data};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  msghdr message{};
  message.msg_iov = &part;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  cmsghdr* header = CMSG_FIRSTHDR(&message);
  header->cmsg_level = SOL_SOCKET;
  header->cmsg_type = SCM_RIGHTS;
  header->cmsg_len = CMSG_LEN(sizeof(int));
  std::memcpy(CMSG_DATA(header), &fd, sizeof fd);
  ssize_t sent;
  do {
    sent = sendmsg(socket, &message, MSG_NOSIGNAL);
  } while (sent < 0 && errno == EINTR);
  return sent == static_cast<ssize_t>(sizeof data);
}

/// Copies a file without a host descriptor to a memory file that the helper can be given;
/// -1 when it is longer than `most` bytes, cannot be read or no memory file can be made.
int CopyToMemoryFile(InputFile& file, int64_t most) {
  file.Seek(0, SEEK_SET);  // a file that cannot seek is read from where it stands: its start
  const int fd = OpenMemoryFile("quilldex-archive");
  if (fd < 0) return -1;
  std::vector<char> block(64 * 1024);
  int64_t copied = 0;
  for (;;) {
    const size_t got = file.ReadBytes(block.data(), block.size());
    if (got == 0) break;
    copied += static_cast<int64_t>(got);
    bool written = copied <= most;
    for (size_t at = 0; written && at < got;) {
      const ssize_t put = write(fd, block.data() + at, got - at);
      if (put < 0 && errno == EINTR) continue;
      written = put > 0;
      if (written) at += static_cast<size_t>(put);
    }
    if (!written) {
      close(fd);
      return -1;
    }
  }
  if (file.Error() != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

/// The helper's environment: nothing of the program's but what a sanitizer build reads.
std::vector<std::string> HelperEnvironment() {
  std::vector<std::string> kept;
  for (char** entry = environ; entry && *entry; ++entry) {
    const std::string text(*entry);
    for (const char* name : {"ASAN_OPTIONS=", "UBSAN_OPTIONS=", "LSAN_OPTIONS="}) {
      if (text.rfind(name, 0) == 0) kept.push_back(text);
    }
  }
  return kept;
}

/// The directory of the running program's executable, with a trailing "/"; empty when the
/// host cannot tell it.
std::string OwnDirectory() {
  char path[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return "";
  const std::string own(path, static_cast<size_t>(length));
  const size_t slash = own.rfind('/');
  return slash == std::string::npos ? "" : own.substr(0, slash + 1);
}

}  // namespace

ArchiveHelper::ArchiveHelper(std::string path, ArchiveHelperLimits limits)
    : path_(std::move(path)),
      limits_(limits),
      connections_(static_cast<size_t>(limits.processes > 1 ? limits.processes : 1)) {}

ArchiveHelper::~ArchiveHelper() {
  for (Connection& helper : connections_) Stop(helper);
}

std::string ArchiveHelper::Locate() {
  std::vector<std::string> places;
  const std::string own = OwnDirectory();
  if (!own.empty()) {
    places.push_back(own + kHelperName);
    places.push_back(own + QUILLDEX_HELPER_FROM_BIN);
  }
  places.push_back(QUILLDEX_HELPER_PATH);
  for (const std::string& place : places) {
    struct stat info {};
    if (stat(place.c_str(), &info) == 0 && S_ISREG(info.st_mode)) return place;
  }
  return places.back();
}

ArchiveRead ArchiveHelper::Read(InputFile& file, int64_t byte_limit, bool tell_start_failure) {
  ArchiveRead read;
  // A failure to start that a read ahead met is told by the first read that tells.
  const auto untold = [&] {
    if (!broken_ || !untold_ || !tell_start_failure) return false;
    untold_ = false;
    read.status = ArchiveRead::Status::kCannotStart;
    read.error = start_error_;
    return true;
  };
  if (byte_limit <= 0) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (untold()) return read;
    if (!broken_) read.status = ArchiveRead::Status::kCut;
    return read;
  }
  // A connection of its own for this read: a running helper that is free, else one to start.
  Connection* helper = nullptr;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      if (untold()) return read;
      if (broken_) return read;  // kUnavailable
      Connection* idle = nullptr;
      for (Connection& candidate : connections_) {
        if (candidate.busy) continue;
        if (candidate.pid > 0) {
          helper = &candidate;
          break;
        }
        if (!idle) idle = &candidate;
      }
      if (!helper) helper = idle;
      if (helper) break;
      freed_.wait(lock);
    }
    helper->busy = true;
  }
  struct Release {
    ArchiveHelper& self;
    Connection& helper;
    ~Release() {
      {
        std::lock_guard<std::mutex> lock(self.mutex_);
        helper.busy = false;
      }
      self.freed_.notify_one();
    }
  } release{*this, *helper};
  int fd = file.HostDescriptor();
  int own_fd = -1;
  if (fd < 0) {
    own_fd = CopyToMemoryFile(file, kInMemoryArchiveMaxBytes);
    if (own_fd < 0) {
      read.status = ArchiveRead::Status::kFailed;
      return read;
    }
    fd = own_fd;
  }
  struct Closer {
    int fd;
    ~Closer() {
      if (fd >= 0) close(fd);
    }
  } closer{own_fd};
  if (helper->pid < 0) {
    int error = 0;
    if (!Start(*helper, &error)) {
      // Told once: the reads at the same time, and all later ones, find it unavailable.
      std::lock_guard<std::mutex> lock(mutex_);
      if (broken_) return read;
      broken_ = true;
      start_error_ = error;
      untold_ = true;
      untold();
      return read;
    }
  }
  bool sent = false;
  if (Exchange(*helper, fd, byte_limit, &read, &sent)) return read;
  if (!sent) {
    // The helper was gone before this archive reached it (it ends with the thread that
    // started it, and so with a worker that ends): a new one reads it.
    Stop(*helper);
    int error = 0;
    if (Start(*helper, &error) && Exchange(*helper, fd, byte_limit, &read, &sent)) return read;
  }
  Stop(*helper);
  struct stat info {};
  read = ArchiveRead();
  read.status = ArchiveRead::Status::kFailed;
  if (fstat(fd, &info) == 0 && info.st_size > 0) {
    read.bytes = info.st_size < byte_limit ? static_cast<int64_t>(info.st_size) : byte_limit;
  }
  return read;
}

bool ArchiveHelper::Exchange(Connection& helper, int fd, int64_t byte_limit, ArchiveRead* read,
                             bool* sent) {
  const int64_t deadline = MonotonicMilliseconds() + limits_.milliseconds;
  *sent = SendRequest(helper.socket, fd, byte_limit);
  if (!*sent || !AwaitMessage(helper.socket, deadline)) return false;
  std::string reply(kReplyMaxBytes, '\0');
  const ssize_t got = ReceiveMessage(helper.socket, reply.data(), reply.size());
  if (got < static_cast<ssize_t>(kReplyHeadBytes)) return false;
  if (reply[0] != kReplyRead && reply[0] != kReplyCut) return false;
  const uint64_t bytes = GetNumber(reply.data() + 1, 8);
  if (bytes > static_cast<uint64_t>(byte_limit)) return false;
  read->status = reply[0] == kReplyRead ? ArchiveRead::Status::kRead : ArchiveRead::Status::kCut;
  read->bytes = static_cast<int64_t>(bytes);
  read->line.assign(reply, kReplyHeadBytes, static_cast<size_t>(got) - kReplyHeadBytes);
  return true;
}

bool ArchiveHelper::Start(Connection& helper, int* error) {
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) {
    *error = errno;
    return false;
  }
  // The helper's end moved out of the way of the descriptors it is given, so that the
  // spawn's dup2 always makes a new descriptor (one without close-on-exec).
  const int child_end = fcntl(pair[1], F_DUPFD_CLOEXEC, 10);
  close(pair[1]);
  if (child_end < 0) {
    *error = errno;
    close(pair[0]);
    return false;
  }
  const std::string memory = std::to_string(limits_.memory_bytes);
  std::vector<std::string> environment = HelperEnvironment();
  std::vector<char*> envp;
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::string program = path_;
  char* argv[] = {program.data(), const_cast<char*>(memory.c_str()), nullptr};

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attributes);
  // Nothing of the program's reaches the helper but its socket: no standard stream (its
  // messages must not tear the screen), no file, directory or lock of the run; no signal
  // the program catches or ignores, none blocked; a process group of its own, so that a
  // key that interrupts the program does not reach it (it ends with the program).
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, child_end, kArchiveHelperSocket);
  posix_spawn_file_actions_addclosefrom_np(&actions, kArchiveHelperSocket + 1);
  sigset_t all;
  sigset_t none;
  sigfillset(&all);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setflags(&attributes,
                           POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, path_.c_str(), &actions, &attributes, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  close(child_end);
  if (spawned != 0) {
    *error = spawned;
    close(pair[0]);
    return false;
  }
  helper.pid = pid;
  helper.socket = pair[0];
  // It tells when it is ready, or why it cannot be.
  char hello[1 + 4];
  ssize_t got = -1;
  if (AwaitMessage(helper.socket, MonotonicMilliseconds() + limits_.milliseconds)) {
    got = ReceiveMessage(helper.socket, hello, sizeof hello);
  }
  if (got == 1 && hello[0] == kHelperReady) return true;
  // Not a word of the protocol (it ended, or is some other program): EPROTO.
  *error = got == 5 && hello[0] == kHelperFailed ? static_cast<int>(GetNumber(hello + 1, 4))
                                                 : EPROTO;
  if (*error == 0) *error = EPROTO;
  Stop(helper);
  return false;
}

void ArchiveHelper::Stop(Connection& helper) {
  if (helper.socket >= 0) close(helper.socket);
  helper.socket = -1;
  if (helper.pid > 0) {
    kill(helper.pid, SIGKILL);
    while (waitpid(helper.pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  helper.pid = -1;
}

std::string ArchiveHelper::ProgramStamp() const {
  struct stat st;
  if (stat(path_.c_str(), &st) != 0) return std::string();
  return std::to_string(st.st_size) + " " + std::to_string(st.st_mtim.tv_sec) + "." +
         std::to_string(st.st_mtim.tv_nsec) + " " + std::to_string(st.st_ino);
}
