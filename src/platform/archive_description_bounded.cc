// The archive reader run in helper processes, bounded in memory and time.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <new>
#include <string>

#include "platform/archive_description.h"
#include "platform/host_files.h"

namespace {

/// A reply is one byte, '+' when the read went through, and then the line.
constexpr size_t kReplyMaxBytes = 1 + kArchiveDescriptionMaxBytes;

/// The process's address space now, in bytes; 0 when it cannot be told.
uint64_t AddressSpaceNow() {
  int fd = open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char text[64];
  ssize_t got = read(fd, text, sizeof text - 1);
  close(fd);
  uint64_t pages = 0;
  for (ssize_t i = 0; i < got && text[i] >= '0' && text[i] <= '9'; ++i) {
    pages = pages * 10 + static_cast<uint64_t>(text[i] - '0');
  }
  return pages * static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
}

/// Makes a freshly forked process a helper: the parent's caught signals back to their
/// default action (as an exec would leave them), nothing blocked, no core file, no file
/// written, and room for kArchiveReadMemoryBytes more address space than the parent had.
/// Time is bounded by the parent, which kills a helper that does not answer in time (a
/// CPU limit would add up over the reads of a helper that serves many).
void BecomeHelper() {
  for (int s = 1; s < NSIG; ++s) {
    struct sigaction now {};
    if (sigaction(s, nullptr, &now) != 0) continue;
    if (now.sa_handler != SIG_DFL && now.sa_handler != SIG_IGN) {
      struct sigaction dfl {};
      dfl.sa_handler = SIG_DFL;
      sigemptyset(&dfl.sa_mask);
      sigaction(s, &dfl, nullptr);
    }
  }
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  const struct rlimit zero {0, 0};
  setrlimit(RLIMIT_CORE, &zero);
  setrlimit(RLIMIT_FSIZE, &zero);
  const uint64_t room = AddressSpaceNow() + kArchiveReadMemoryBytes;
  const struct rlimit space {room, room};
  setrlimit(RLIMIT_AS, &space);
}

/// The reply for one archive; empty when even that cannot be made (no memory left).
std::string ReplyFor(InputFile& file) noexcept {
  try {
    return "+" + ReadArchiveDescription(file);
  } catch (...) {
    return std::string();
  }
}

/// Receives one file descriptor; -1 when the socket is closed or the message holds none.
int ReceiveDescriptor(int socket) {
  char byte;
  iovec data{&byte, 1};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
  msghdr message{};
  message.msg_iov = &data;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  ssize_t got;
  do {
    got = recvmsg(socket, &message, MSG_CMSG_CLOEXEC);
  } while (got < 0 && errno == EINTR);
  if (got <= 0) return -1;
  cmsghdr* header = CMSG_FIRSTHDR(&message);
  if (!header || header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_RIGHTS) return -1;
  int fd;
  std::memcpy(&fd, CMSG_DATA(header), sizeof fd);
  return fd;
}

bool SendDescriptor(int socket, int fd) {
  char byte = 'R';
  iovec data{&byte, 1};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  msghdr message{};
  message.msg_iov = &data;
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
  return sent == 1;
}

/// The helper kept for the process: reads each archive whose descriptor comes, until the
/// socket closes (the parent ended or gave it up).
[[noreturn]] void ServeArchives(int socket) {
  for (;;) {
    int fd = ReceiveDescriptor(socket);
    if (fd < 0) _exit(0);
    std::string reply;
    try {
      lseek(fd, 0, SEEK_SET);  // a file read from its start, whatever the parent read of it
      HostInputFile file(fd);
      reply = ReplyFor(file);
    } catch (...) {
    }
    if (reply.empty() || send(socket, reply.data(), reply.size(), MSG_NOSIGNAL) < 0) _exit(1);
  }
}

int64_t MonotonicMilliseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return int64_t{now.tv_sec} * 1000 + now.tv_nsec / 1000000;
}

/// Waits up to `milliseconds` for the helper's reply on `socket`; true with the line when it
/// came whole and the read went through.
bool AwaitReply(int socket, int milliseconds, std::string* line) {
  const int64_t deadline = MonotonicMilliseconds() + milliseconds;
  for (;;) {
    const int64_t left = deadline - MonotonicMilliseconds();
    if (left <= 0) return false;
    pollfd wait{socket, POLLIN, 0};
    int ready = poll(&wait, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    break;
  }
  // One byte more than the longest reply tells a reply that is not one.
  std::string reply(kReplyMaxBytes + 1, '\0');
  ssize_t got;
  do {
    got = recv(socket, reply.data(), reply.size(), MSG_DONTWAIT);
  } while (got < 0 && errno == EINTR);
  if (got < 1 || static_cast<size_t>(got) > kReplyMaxBytes || reply[0] != '+') return false;
  line->assign(reply, 1, static_cast<size_t>(got) - 1);
  return true;
}

/// Ends a helper for good and collects it.
void EndHelper(pid_t pid) {
  kill(pid, SIGKILL);
  while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
}

/// Forks a helper joined to this process by a socket pair, with `*socket` each side's end:
/// the helper's pid in the parent; 0 in the helper, made one by BecomeHelper; -1 when the
/// pair or the fork could not be made (nothing is left open then).
pid_t ForkHelper(int* socket) {
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) return -1;
  const pid_t pid = fork();
  if (pid < 0) {
    close(pair[0]);
    close(pair[1]);
    return -1;
  }
  close(pair[pid == 0 ? 0 : 1]);
  *socket = pair[pid == 0 ? 1 : 0];
  if (pid == 0) BecomeHelper();
  return pid;
}

/// The helper that serves host files, started when first needed.
class ArchiveHelper {
 public:
  /// The archive's line through the helper; false when it failed or took too long (the
  /// helper is then ended, and the next read starts a new one).
  bool Read(int fd, int milliseconds, std::string* line) {
    std::lock_guard<std::mutex> turn(mutex_);  // one request on the socket at a time
    if (pid_ < 0 && !Start()) return false;
    if (SendDescriptor(socket_, fd) && AwaitReply(socket_, milliseconds, line)) return true;
    Stop();
    return false;
  }

 private:
  bool Start() {
    int socket;
    const pid_t pid = ForkHelper(&socket);
    if (pid < 0) return false;
    if (pid == 0) {
      // Nothing of the parent's stays open but the standard streams: no file, directory or
      // lock of the run is held by the helper.
      if (socket > 3) close_range(3, static_cast<unsigned>(socket) - 1, 0);
      close_range(static_cast<unsigned>(socket) + 1, ~0U, 0);
      ServeArchives(socket);
    }
    pid_ = pid;
    socket_ = socket;
    return true;
  }

  void Stop() {
    close(socket_);
    EndHelper(pid_);
    pid_ = -1;
    socket_ = -1;
  }

  std::mutex mutex_;
  pid_t pid_ = -1;
  int socket_ = -1;
};

/// A file without a host descriptor: read by a helper forked for it alone, which has the
/// file as the parent has it.
bool ReadInOwnHelper(InputFile& file, int milliseconds, std::string* line) {
  int socket;
  const pid_t pid = ForkHelper(&socket);
  if (pid < 0) return false;
  if (pid == 0) {
    const std::string reply = ReplyFor(file);
    if (reply.empty() || send(socket, reply.data(), reply.size(), MSG_NOSIGNAL) < 0) _exit(1);
    _exit(0);
  }
  const bool ok = AwaitReply(socket, milliseconds, line);
  close(socket);
  EndHelper(pid);
  return ok;
}

}  // namespace

std::string ReadArchiveDescriptionBounded(InputFile& file, int milliseconds) {
  // Never freed: the helper ends when the process does, as its socket then closes.
  static ArchiveHelper* const helper = new ArchiveHelper;
  std::string line;
  const int fd = file.HostDescriptor();
  const bool ok = fd >= 0 ? helper->Read(fd, milliseconds, &line)
                          : ReadInOwnHelper(file, milliseconds, &line);
  return ok ? line : std::string();
}
