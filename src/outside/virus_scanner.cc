#include "outside/virus_scanner.h"

#include <errno.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <memory>

namespace {

/// The bytes the daemon is sent at a time (its StreamMaxLength bounds the whole file).
constexpr size_t kChunkBytes = 64 * 1024;

/// The longest reply taken.
constexpr size_t kMostReply = 4096;

using Clock = std::chrono::steady_clock;

/// Waits until the socket is ready for `events` or the deadline passes.
bool WaitFor(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) {
      errno = ETIMEDOUT;  // not what an earlier call of the thread left there
      return false;
    }
    pollfd p{fd, events, 0};
    const int ready = poll(&p, 1, static_cast<int>(left.count()));
    if (ready > 0) return true;
    if (ready < 0 && errno != EINTR) return false;
  }
}

/// Sends all of it by the deadline; errno tells a failure (ETIMEDOUT for the deadline).
bool SendAll(int fd, const char* data, size_t size, Clock::time_point deadline) {
  while (size > 0) {
    if (!WaitFor(fd, POLLOUT, deadline)) {
      if (errno == 0 || errno == EINTR) errno = ETIMEDOUT;
      return false;
    }
    const ssize_t sent = send(fd, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (sent <= 0) return false;
    data += sent;
    size -= static_cast<size_t>(sent);
  }
  return true;
}

ScanVerdict Failed(const std::string& error, int number) {
  ScanVerdict verdict;
  verdict.outcome = ScanVerdict::kFailed;
  verdict.error = error;
  verdict.error_number = number;
  return verdict;
}

}  // namespace

ScanVerdict ParseScanReply(const std::string& reply) {
  std::string text = reply;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\0' || text.back() == '\r')) {
    text.pop_back();
  }
  const std::string prefix = "stream: ";
  ScanVerdict verdict;
  if (text.compare(0, prefix.size(), prefix) == 0) {
    const std::string rest = text.substr(prefix.size());
    const std::string found = " FOUND";
    if (rest == "OK") {
      verdict.outcome = ScanVerdict::kClean;
      return verdict;
    }
    if (rest.size() > found.size() &&
        rest.compare(rest.size() - found.size(), found.size(), found) == 0) {
      verdict.outcome = ScanVerdict::kInfected;
      verdict.signature = rest.substr(0, rest.size() - found.size());
      return verdict;
    }
  }
  return Failed(text.empty() ? "the scanner gave no answer" : "the scanner answered: " + text, 0);
}

ScanVerdict ClamdScanner::Scan(InputFile& in) {
  Clock::time_point deadline;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (given_up_.empty()) {
      const Clock::time_point now = Clock::now();
      const Clock::duration spent = spent_ + (active_ > 0 ? now - busy_since_ : Clock::duration());
      if (spent >= total_) {
        given_up_ = "the run's time for scanning is spent";
      } else {
        if (active_++ == 0) busy_since_ = now;
        deadline = now + std::min<Clock::duration>(per_file_, total_ - spent);
      }
    }
    if (!given_up_.empty()) {
      ScanVerdict verdict = Failed(given_up_, 0);
      verdict.scanner_done = true;
      return verdict;
    }
  }
  struct Spend {
    ClamdScanner* self;
    ~Spend() {
      std::lock_guard<std::mutex> lock(self->mutex_);
      if (--self->active_ == 0) self->spent_ += Clock::now() - self->busy_since_;
    }
  } spend{this};

  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (socket_path_.size() >= sizeof address.sun_path) {
    return Failed("the scanner's socket path is too long", ENAMETOOLONG);
  }
  std::memcpy(address.sun_path, socket_path_.c_str(), socket_path_.size() + 1);
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return Failed("the scanner cannot be reached", errno);
  struct Closer {
    int fd;
    ~Closer() { close(fd); }
  } closer{fd};
  auto timed_out = [&](const char* what) {
    const std::string reason = std::string("the scanner took too long ") + what;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (given_up_.empty()) given_up_ = reason;
    }
    ScanVerdict verdict = Failed(reason, ETIMEDOUT);
    verdict.scanner_done = true;
    return verdict;
  };
  // The connection too is bounded by the deadline: a daemon whose queue of connections is
  // full (scans side by side fill a short one) would hold a connect without end. A local
  // socket's connect waits no longer than the send time-out.
  const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now());
  if (left.count() <= 0) return timed_out("to take a file");
  timeval bound{};
  bound.tv_sec = static_cast<time_t>(left.count() / 1000000);
  bound.tv_usec = static_cast<suseconds_t>(left.count() % 1000000);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &bound, sizeof bound);
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINPROGRESS) {
      return timed_out("to take a file");
    }
    return Failed("the scanner cannot be reached at " + socket_path_, errno);
  }
  static const char kCommand[] = "zINSTREAM";
  if (!SendAll(fd, kCommand, sizeof kCommand, deadline)) {
    return errno == ETIMEDOUT ? timed_out("to take a file") : Failed("the scanner refused", errno);
  }
  // On the heap: a scan may run on a worker thread, whose stack is small.
  const std::unique_ptr<char[]> chunk(new char[4 + kChunkBytes]);
  char* const buffer = chunk.get();
  for (;;) {
    const size_t got = in.ReadBytes(buffer + 4, kChunkBytes);
    if (got == 0 && in.Error() != 0) return Failed("the file could not be read", in.Error());
    buffer[0] = static_cast<char>((got >> 24) & 0xff);
    buffer[1] = static_cast<char>((got >> 16) & 0xff);
    buffer[2] = static_cast<char>((got >> 8) & 0xff);
    buffer[3] = static_cast<char>(got & 0xff);
    if (!SendAll(fd, buffer, 4 + got, deadline)) {
      if (errno == ETIMEDOUT) return timed_out("to take a file");
      // The daemon may have ended the stream early (its size limit): its reply tells.
      break;
    }
    if (got == 0) break;
  }
  std::string reply;
  char piece[512];
  while (reply.size() < kMostReply && reply.find('\0') == std::string::npos) {
    if (!WaitFor(fd, POLLIN, deadline)) return timed_out("to answer");
    const ssize_t got = recv(fd, piece, sizeof piece, MSG_DONTWAIT);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got < 0) return Failed("the scanner's answer could not be read", errno);
    if (got == 0) break;
    reply.append(piece, static_cast<size_t>(got));
  }
  const size_t end = reply.find('\0');
  if (end != std::string::npos) reply.resize(end);
  return ParseScanReply(reply);
}
