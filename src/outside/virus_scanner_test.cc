#include "outside/virus_scanner.h"

#include <errno.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "support/temp_dir.h"

namespace {

using Clock = std::chrono::steady_clock;

/// A file of a few bytes.
class SmallFile : public InputFile {
 public:
  bool ReadLine(std::string*) override { return false; }
  bool ReadRawLine(std::string*) override { return false; }
  size_t ReadBytes(char* buffer, size_t size) override {
    if (done_ || size < 5) return 0;
    done_ = true;
    std::memcpy(buffer, "bytes", 5);
    return 5;
  }
  bool AtEnd() override { return done_; }
  int Error() const override { return 0; }

 private:
  bool done_ = false;
};

/// A daemon on a local socket: each connection is read to the end of its stream (a chunk of
/// length 0), then, `delay` later, told "stream: OK"; with `answers` false it is held open and
/// never answered.
class FakeDaemon {
 public:
  FakeDaemon(const std::string& path, std::chrono::milliseconds delay, bool answers)
      : delay_(delay), answers_(answers) {
    listener_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    EXPECT_EQ(bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(listen(listener_, 64), 0);
    acceptor_ = std::thread([this] { Accept(); });
  }
  ~FakeDaemon() {
    shutdown(listener_, SHUT_RDWR);
    acceptor_.join();
    for (std::thread& t : served_) t.join();
    for (int fd : held_) close(fd);
    close(listener_);
  }

 private:
  void Accept() {
    for (;;) {
      const int fd = accept(listener_, nullptr, nullptr);
      if (fd < 0) return;
      if (!answers_) {
        held_.push_back(fd);
        continue;
      }
      served_.emplace_back([this, fd] {
        std::string got;
        char piece[512];
        while (got.size() < 4 || got.compare(got.size() - 4, 4, std::string(4, '\0')) != 0) {
          const ssize_t n = read(fd, piece, sizeof piece);
          if (n <= 0) break;
          got.append(piece, static_cast<size_t>(n));
        }
        std::this_thread::sleep_for(delay_);
        static const char kOk[] = "stream: OK";
        (void)!send(fd, kOk, sizeof kOk, MSG_NOSIGNAL);
        close(fd);
      });
    }
  }

  int listener_ = -1;
  std::chrono::milliseconds delay_;
  bool answers_;
  std::thread acceptor_;
  std::vector<std::thread> served_;
  std::vector<int> held_;
};

/// Scans `count` files at once with `scanner`; gives the verdicts and the time taken.
std::vector<ScanVerdict> ScanAtOnce(ClamdScanner& scanner, int count, Clock::duration* took) {
  std::vector<ScanVerdict> verdicts(static_cast<size_t>(count));
  std::vector<std::thread> threads;
  const Clock::time_point start = Clock::now();
  for (int i = 0; i < count; ++i) {
    threads.emplace_back([&scanner, &verdicts, i] {
      SmallFile in;
      verdicts[static_cast<size_t>(i)] = scanner.Scan(in);
    });
  }
  for (std::thread& t : threads) t.join();
  *took = Clock::now() - start;
  return verdicts;
}

}  // namespace

TEST(ClamdScanner, ScansSideBySideSpendTheRunsBoundOnce) {
  TempDir dir;
  const std::string socket_path = dir / "clamd.sock";
  FakeDaemon daemon(socket_path, std::chrono::milliseconds(400), /*answers=*/true);
  // Four scans of 0.4 s each side by side take 0.4 s of the run's 1 s, not 1.6 s: four more
  // are still made.
  ClamdScanner scanner(socket_path, std::chrono::seconds(10), std::chrono::seconds(1));
  Clock::duration took;
  for (const ScanVerdict& verdict : ScanAtOnce(scanner, 4, &took)) {
    EXPECT_EQ(verdict.outcome, ScanVerdict::kClean) << verdict.error;
  }
  for (const ScanVerdict& verdict : ScanAtOnce(scanner, 4, &took)) {
    EXPECT_EQ(verdict.outcome, ScanVerdict::kClean) << verdict.error;
  }
  // 0.8 s spent: the next scan has what is left of the bound, and is cut off there.
  SmallFile one;
  const Clock::time_point start = Clock::now();
  const ScanVerdict cut = scanner.Scan(one);
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(350));
  EXPECT_EQ(cut.outcome, ScanVerdict::kFailed);
  EXPECT_TRUE(cut.scanner_done);
}

TEST(ClamdScanner, ADaemonThatNeverAnswersCostsOneTimeOutForScansSideBySide) {
  TempDir dir;
  const std::string socket_path = dir / "clamd.sock";
  FakeDaemon daemon(socket_path, std::chrono::milliseconds(0), /*answers=*/false);
  ClamdScanner scanner(socket_path, std::chrono::seconds(1), std::chrono::seconds(1800));
  Clock::duration took;
  for (const ScanVerdict& verdict : ScanAtOnce(scanner, 6, &took)) {
    EXPECT_EQ(verdict.outcome, ScanVerdict::kFailed);
    EXPECT_TRUE(verdict.scanner_done);
  }
  EXPECT_LT(took, std::chrono::milliseconds(2500));
  // From now on every scan fails at once, as the first time out told.
  const Clock::time_point start = Clock::now();
  const std::vector<ScanVerdict> later = ScanAtOnce(scanner, 6, &took);
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(200));
  for (const ScanVerdict& verdict : later) {
    EXPECT_EQ(verdict.outcome, ScanVerdict::kFailed);
    EXPECT_TRUE(verdict.scanner_done);
    EXPECT_EQ(verdict.error, "the scanner took too long to answer");
    EXPECT_EQ(verdict.error_number, 0);
  }
}

TEST(ClamdScanner, ADaemonThatTakesNoConnectionsHoldsNoScanPastItsBound) {
  // A daemon whose queue of connections is full (it holds one, and takes none): the scans
  // side by side beyond the one it holds would wait in connect without end.
  TempDir dir;
  const std::string socket_path = dir / "clamd.sock";
  const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, socket_path.c_str(), sizeof address.sun_path - 1);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(listener, 0), 0);
  ClamdScanner scanner(socket_path, std::chrono::seconds(1), std::chrono::seconds(1800));
  std::vector<ScanVerdict> verdicts;
  Clock::duration took{};
  std::atomic<bool> done{false};
  std::thread scans([&] {
    verdicts = ScanAtOnce(scanner, 4, &took);
    done = true;
  });
  const Clock::time_point start = Clock::now();
  while (!done && Clock::now() - start < std::chrono::seconds(5)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  const bool in_time = done;
  close(listener);  // what still waits is let go, so that the test ends
  scans.join();
  ASSERT_TRUE(in_time);
  EXPECT_LT(took, std::chrono::milliseconds(2500));
  for (const ScanVerdict& verdict : verdicts) {
    EXPECT_EQ(verdict.outcome, ScanVerdict::kFailed);
    EXPECT_TRUE(verdict.scanner_done) << verdict.error;
  }
}
