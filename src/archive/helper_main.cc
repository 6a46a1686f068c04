// quilldex-archive: reads the descriptions of archives for the program, one archive at a time,
// in a process of its own that holds no privilege and is bounded in memory; the program
// bounds its time. Started by the program only (see platform/archive_protocol.h), never by
// hand: it serves the socket it finds as descriptor kArchiveHelperSocket.
//
//   quilldex-archive [MEMORY_BYTES]   the memory a read may take beyond the helper's image

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#ifndef QUILLDEX_PORTABLE_HOST
#include <sys/prctl.h>
#endif
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "archive/archive_description.h"
#include "archive_client/archive_protocol.h"
#include "disk/host_files.h"

namespace {

/// The most descriptors the helper holds: the standard three, its socket, the archive's.
constexpr rlim_t kMaxDescriptors = 8;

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

/// The user and group "nobody" and "nogroup" have where the host names none.
constexpr uid_t kNobody = 65534;
constexpr gid_t kNogroup = 65534;

/// Started as root: becomes the unprivileged user nobody (group nogroup, else nobody's own
/// group), with no supplementary group. 0, or the errno of what failed; EPERM when root
/// could still be regained.
int DropPrivileges() {
  if (geteuid() != 0 && getuid() != 0) return 0;
  uid_t uid = kNobody;
  gid_t gid = kNogroup;
  if (const passwd* user = getpwnam("nobody")) {
    uid = user->pw_uid;
    gid = user->pw_gid;
  }
  if (const group* nogroup = getgrnam("nogroup")) gid = nogroup->gr_gid;
  if (uid == 0 || gid == 0) return EPERM;
  if (setgroups(0, nullptr) != 0 || setresgid(gid, gid, gid) != 0 ||
      setresuid(uid, uid, uid) != 0) {
    return errno;
  }
  if (setuid(0) == 0 || seteuid(0) == 0 || getuid() == 0 || geteuid() == 0 || getgid() == 0 ||
      getegid() == 0) {
    return EPERM;
  }
  return 0;
}

/// No core file, no file written, few descriptors, and the address space of its image now
/// plus `room`, each within the hard limit it came with. 0, or the errno.
int SetLimits(uint64_t room) {
  const struct rlimit zero {0, 0};
  if (setrlimit(RLIMIT_CORE, &zero) != 0 || setrlimit(RLIMIT_FSIZE, &zero) != 0) return errno;
  struct rlimit now {};
  if (getrlimit(RLIMIT_NOFILE, &now) != 0) return errno;
  const rlim_t files = now.rlim_max < kMaxDescriptors ? now.rlim_max : kMaxDescriptors;
  const struct rlimit descriptors {files, files};
  if (setrlimit(RLIMIT_NOFILE, &descriptors) != 0) return errno;
  if (getrlimit(RLIMIT_AS, &now) != 0) return errno;
  const uint64_t image = AddressSpaceNow();
  if (image == 0) return EIO;
  rlim_t space = static_cast<rlim_t>(image + room);
  if (now.rlim_max != RLIM_INFINITY && now.rlim_max < space) space = now.rlim_max;
  const struct rlimit bound {space, space};
  if (setrlimit(RLIMIT_AS, &bound) != 0) return errno;
  return 0;
}

bool SendMessage(const std::string& message) {
  ssize_t sent;
  do {
    sent = send(kArchiveHelperSocket, message.data(), message.size(), MSG_NOSIGNAL);
  } while (sent < 0 && errno == EINTR);
  return sent == static_cast<ssize_t>(message.size());
}

/// The next request: its archive's descriptor and byte limit; false when the socket closed
/// or the message is none.
bool ReceiveRequest(int* fd, uint64_t* limit) {
  char data[kRequestBytes];
  iovec part{data, sizeof data};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
  msghdr message{};
  message.msg_iov = &part;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  ssize_t got;
  do {
    got = recvmsg(kArchiveHelperSocket, &message, MSG_CMSG_CLOEXEC);
  } while (got < 0 && errno == EINTR);
  cmsghdr* header = got > 0 ? CMSG_FIRSTHDR(&message) : nullptr;
  if (!header || header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_RIGHTS ||
      header->cmsg_len != CMSG_LEN(sizeof(int))) {
    return false;
  }
  std::memcpy(fd, CMSG_DATA(header), sizeof *fd);
  if (got != static_cast<ssize_t>(kRequestBytes) || data[0] != kRequest ||
      (message.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) != 0) {
    close(*fd);
    return false;
  }
  *limit = GetNumber(data + 1, 8);
  return true;
}

/// The archive's file as the reader sees it: at most `limit` bytes are read from it (each
/// byte the reader takes counts, a byte it reads again again), and reading past them is a
/// read fault, so an archive cut there gives nothing.
class CountedFile : public InputFile {
 public:
  CountedFile(InputFile& inner, uint64_t limit) : inner_(inner), limit_(limit) {}
  bool ReadLine(std::string*) override { return false; }
  bool ReadRawLine(std::string*) override { return false; }
  size_t ReadBytes(char* buffer, size_t count) override {
    if (count > limit_ - read_) {
      count = static_cast<size_t>(limit_ - read_);
      if (count == 0) {
        cut_ = !inner_.AtEnd();  // at the file's end, nothing more was to be read
        return 0;
      }
    }
    const size_t got = inner_.ReadBytes(buffer, count);
    read_ += got;
    return got;
  }
  bool AtEnd() override { return inner_.AtEnd(); }
  int Error() const override { return cut_ ? EFBIG : inner_.Error(); }
  int64_t Seek(int64_t offset, int whence) override { return inner_.Seek(offset, whence); }

  uint64_t read() const { return read_; }
  bool cut() const { return cut_; }

 private:
  InputFile& inner_;
  const uint64_t limit_;
  uint64_t read_ = 0;
  bool cut_ = false;
};

/// Reads each archive whose descriptor comes, until the socket closes. A failure to answer
/// (no memory left) ends the helper; the program then starts another.
[[noreturn]] void Serve() {
  for (;;) {
    int fd = -1;
    uint64_t limit = 0;
    if (!ReceiveRequest(&fd, &limit)) _exit(0);
    std::string reply;
    try {
      lseek(fd, 0, SEEK_SET);  // from the start, whatever the program read of it
      HostInputFile host(fd);
      CountedFile file(host, limit);
      const std::string line = ReadArchiveDescription(file);
      reply.assign(kReplyHeadBytes, '\0');
      reply[0] = file.cut() ? kReplyCut : kReplyRead;
      PutNumber(file.read(), reply.data() + 1, 8);
      if (!file.cut()) reply += line;
    } catch (...) {
      reply.clear();
    }
    if (reply.empty() || !SendMessage(reply)) _exit(1);
  }
}

}  // namespace

int main(int argc, char** argv) {
  uint64_t room = kArchiveReadMemoryBytes;
  if (argc > 1) {
    char* end = nullptr;
    errno = 0;
    room = std::strtoull(argv[1], &end, 10);
    if (errno != 0 || end == argv[1] || *end != '\0') return 2;
  }
  const pid_t parent = getppid();
  int error = DropPrivileges();
#ifndef QUILLDEX_PORTABLE_HOST
  if (error == 0 && prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) error = errno;
  // Ends with the program even while an archive keeps it busy (set after the change of
  // user, which clears it).
  if (error == 0 && prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0) != 0) error = errno;
#endif
  // A portable build has neither: the helper still runs as nobody and within its limits,
  // but an archive that keeps it busy may outlast the program.
  if (getppid() != parent) return 0;
  // Nothing is reached by name from here on: not even the directory the program runs in.
  if (error == 0 && chdir("/") != 0) error = errno;
  if (error == 0) error = SetLimits(room);
  if (error != 0) {
    std::string failed(1 + 4, kHelperFailed);
    PutNumber(static_cast<uint64_t>(error), failed.data() + 1, 4);
    SendMessage(failed);
    return 1;
  }
  if (!SendMessage(std::string(1, kHelperReady))) return 1;
  Serve();
}
