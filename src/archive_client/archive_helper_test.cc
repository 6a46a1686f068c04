#include "archive_client/archive_helper.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <latch>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "disk/host_files.h"
#include "support/archive_fixtures.h"
#include "support/emulated.h"
#include "support/temp_file.h"

namespace {

using Status = ArchiveRead::Status;

/// A file held in memory: it seeks but has no host descriptor.
class InMemory : public ForwardingInputFile {
 public:
  using ForwardingInputFile::ForwardingInputFile;
  int64_t Seek(int64_t offset, int whence) override { return inner_.Seek(offset, whence); }
};

const std::string kLine = "  A fine tool v1.0 \x01";
constexpr int64_t kNoLimit = int64_t{1} << 40;

void Put(std::string* out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out->push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

/// The CRC-32 that a ZIP entry's header holds.
uint32_t Crc32(const std::string& data) {
  uint32_t crc = 0xFFFFFFFF;
  for (unsigned char byte : data) {
    crc ^= byte;
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320 & (0 - (crc & 1)));
  }
  return ~crc;
}

/// A stored ZIP of a FILE_ID.DIZ and then `others` empty files: a central directory as big
/// as one likes.
std::string ZipWithEntries(int others) {
  std::string body;
  std::string directory;
  const std::string diz = "Found it\r\n";
  for (int i = 0; i <= others; ++i) {
    const std::string name = i == 0 ? "FILE_ID.DIZ" : "F" + std::to_string(i);
    const std::string data = i == 0 ? diz : "";
    const uint32_t crc = Crc32(data);
    const uint64_t offset = body.size();
    Put(&body, 0x04034b50, 4);
    Put(&body, 10, 2);
    Put(&body, 0, 2);  // flags
    Put(&body, 0, 2);  // stored
    Put(&body, 0, 4);  // time and date
    Put(&body, crc, 4);
    Put(&body, data.size(), 4);
    Put(&body, data.size(), 4);
    Put(&body, name.size(), 2);
    Put(&body, 0, 2);
    body += name + data;
    Put(&directory, 0x02014b50, 4);
    Put(&directory, 3 << 8 | 20, 2);  // made on Unix
    Put(&directory, 10, 2);
    Put(&directory, 0, 2);
    Put(&directory, 0, 2);
    Put(&directory, 0, 4);
    Put(&directory, crc, 4);
    Put(&directory, data.size(), 4);
    Put(&directory, data.size(), 4);
    Put(&directory, name.size(), 2);
    Put(&directory, 0, 2);  // extra
    Put(&directory, 0, 2);  // comment
    Put(&directory, 0, 2);  // disk
    Put(&directory, 0, 2);  // internal attributes
    Put(&directory, uint64_t{0100644} << 16, 4);
    Put(&directory, offset, 4);
    directory += name;
  }
  std::string zip = body + directory;
  Put(&zip, 0x06054b50, 4);
  Put(&zip, 0, 4);
  Put(&zip, others + 1, 2);
  Put(&zip, others + 1, 2);
  Put(&zip, directory.size(), 4);
  Put(&zip, body.size(), 4);
  Put(&zip, 0, 2);
  return zip;
}

/// Under an emulator the helper is a program of another machine, which the host does not
/// start by itself (no binfmt): the tests that start it are for the host's own build.
bool Emulated() { return kEmulated; }

std::string ProcessFile(pid_t pid, const char* name) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/" + name);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

/// The value of a "Name:" line of /proc/PID/status, its blanks made single spaces.
std::string StatusField(const std::string& status, const std::string& name) {
  std::istringstream lines(status);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind(name + ":", 0) != 0) continue;
    std::istringstream words(line.substr(name.size() + 1));
    std::string value;
    for (std::string word; words >> word;) value += (value.empty() ? "" : " ") + word;
    return value;
  }
  return "?";
}

TEST(ArchiveHelper, IsFoundBesideTheProgram) {
  const std::string path = ArchiveHelper::Locate();
  EXPECT_EQ(std::filesystem::path(path).filename(), "quilldex-archive");
  EXPECT_EQ(access(path.c_str(), X_OK), 0) << path;
}

TEST(ArchiveHelper, GivesTheLinesOfHostAndMemoryFiles) {
  if (Emulated()) GTEST_SKIP() << "the helper cannot be started under an emulator";
  ArchiveHelper helper(ArchiveHelper::Locate());
  // A bad archive between good ones; files in memory go the same way.
  const struct {
    const char* file;
    std::string line;
  } cases[] = {
      {"diz.zip", kLine},  {"diz.7z", kLine},  {"corrupt.zip", ""}, {"half.zip", ""},
      {"diz.txz", kLine},  {"none.zip", ""},   {"diz.cab", kLine},  {"big_dict.txz", ""},
      {"prefixed.zip", kLine},
  };
  for (const auto& c : cases) {
    for (bool in_memory : {false, true}) {
      auto file = OpenArchiveFixture(c.file);
      InMemory memory(*file);
      const ArchiveRead read = helper.Read(in_memory ? static_cast<InputFile&>(memory) : *file,
                                           kNoLimit);
      EXPECT_EQ(read.line, c.line) << c.file << in_memory;
      EXPECT_GT(read.bytes, 0) << c.file;
      // big_dict.txz asks for more memory than the helper may take: its reader fails.
      EXPECT_TRUE(read.status == Status::kRead || read.status == Status::kFailed) << c.file;
    }
  }
}

TEST(ArchiveHelper, ReadsNoMoreThanItsLimit) {
  if (Emulated()) GTEST_SKIP() << "the helper cannot be started under an emulator";
  ArchiveHelper helper(ArchiveHelper::Locate());
  const ArchiveRead whole = helper.Read(*OpenArchiveFixture("diz.tgz"), kNoLimit);
  ASSERT_EQ(whole.status, Status::kRead);
  ASSERT_EQ(whole.line, kLine);
  // Exactly what it takes is enough; a byte less cuts the read, which then gives nothing.
  const ArchiveRead enough = helper.Read(*OpenArchiveFixture("diz.tgz"), whole.bytes);
  EXPECT_EQ(enough.status, Status::kRead);
  EXPECT_EQ(enough.line, kLine);
  EXPECT_EQ(enough.bytes, whole.bytes);
  const ArchiveRead cut = helper.Read(*OpenArchiveFixture("diz.tgz"), whole.bytes - 1);
  EXPECT_EQ(cut.status, Status::kCut);
  EXPECT_EQ(cut.line, "");
  EXPECT_EQ(cut.bytes, whole.bytes - 1);
  EXPECT_EQ(helper.Read(*OpenArchiveFixture("diz.tgz"), 0).status, Status::kCut);
}

TEST(ArchiveHelper, AReadBeyondItsBoundsGivesNothing) {
  if (Emulated()) GTEST_SKIP() << "the helper cannot be started under an emulator";
  // A read that never ends (a pipe nobody writes to) is given up after its time.
  ArchiveHelper quick(ArchiveHelper::Locate(), ArchiveHelperLimits{300, kArchiveReadMemoryBytes});
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  HostInputFile stuck(ends[0]);
  ASSERT_EQ(quick.Read(*OpenArchiveFixture("diz.zip"), kNoLimit).line, kLine);
  const pid_t first = quick.pid();
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(quick.Read(stuck, kNoLimit).status, Status::kFailed);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  EXPECT_EQ(quick.pid(), -1);  // killed
  EXPECT_EQ(kill(first, 0), -1);  // and collected
  close(ends[1]);
  EXPECT_EQ(quick.Read(*OpenArchiveFixture("diz.zip"), kNoLimit).line, kLine);  // by a new helper
  EXPECT_GT(quick.pid(), 0);

  // A central directory bigger than the memory a read may take gives nothing; the same
  // archive with the room it needs gives its line, and a small archive needs little room.
  const std::string zip = ZipWithEntries(60000);
  ArchiveHelper ample(ArchiveHelper::Locate());
  EXPECT_EQ(ample.Read(*TempInputFile(zip), kNoLimit).line, "Found it");
  ArchiveHelper narrow(ArchiveHelper::Locate(), ArchiveHelperLimits{3000, 4 << 20});
#if !defined(__SANITIZE_ADDRESS__)
  // (AddressSanitizer takes small blocks from space it reserved at start, which the address
  // space bound does not see.)
  EXPECT_EQ(narrow.Read(*TempInputFile(zip), kNoLimit).line, "");
#endif
  EXPECT_EQ(narrow.Read(*TempInputFile(ZipWithEntries(0)), kNoLimit).status, Status::kRead);
  EXPECT_EQ(narrow.Read(*OpenArchiveFixture("diz.zip"), kNoLimit).line, kLine);
}

TEST(ArchiveHelper, RunsWithoutPrivileges) {
#ifdef QUILLDEX_PORTABLE_HOST
  GTEST_SKIP() << "no new privileges and the end with the program are set by prctl, Linux's";
#endif
  if (Emulated()) GTEST_SKIP() << "the helper cannot be started under an emulator";
  ArchiveHelper helper(ArchiveHelper::Locate());
  ASSERT_EQ(helper.Read(*OpenArchiveFixture("diz.zip"), kNoLimit).line, kLine);
  ASSERT_GT(helper.pid(), 0);
  const std::string status = ProcessFile(helper.pid(), "status");
  if (getuid() == 0) {
    EXPECT_NE(StatusField(status, "Uid").substr(0, 2), "0 ") << status;
    EXPECT_EQ(StatusField(status, "Uid"), "65534 65534 65534 65534");
    EXPECT_NE(StatusField(status, "Gid").substr(0, 2), "0 ");
    EXPECT_EQ(StatusField(status, "Groups"), "");
  } else {
    const std::string own = std::to_string(getuid());
    EXPECT_EQ(StatusField(status, "Uid"), own + " " + own + " " + own + " " + own);
  }
  EXPECT_EQ(StatusField(status, "NoNewPrivs"), "1");
  const std::string limits = ProcessFile(helper.pid(), "limits");
  EXPECT_NE(limits.find("Max file size             0                    0"), std::string::npos)
      << limits;
  EXPECT_NE(limits.find("Max core file size        0                    0"), std::string::npos);
  EXPECT_NE(limits.find("Max open files            8                    8"), std::string::npos);
  EXPECT_EQ(limits.find("Max address space         unlimited"), std::string::npos);
}

TEST(ArchiveHelper, OneThatCannotStartIsNotTriedAgain) {
  if (Emulated()) GTEST_SKIP() << "the helper cannot be started under an emulator";
  char plain_name[] = "/tmp/quilldex-helper-XXXXXX";
  const int plain_fd = mkstemp(plain_name);
  ASSERT_GE(plain_fd, 0);
  close(plain_fd);
  const std::string plain = plain_name;  // a file, but no program (mode 0600)
  const struct {
    std::string path;
    int error;
  } cases[] = {{"/nonexistent/quilldex-archive", ENOENT}, {plain, EACCES}};
  for (const auto& c : cases) {
    ArchiveHelper helper(c.path);
    const ArchiveRead first = helper.Read(*OpenArchiveFixture("diz.zip"), kNoLimit);
    EXPECT_EQ(first.status, Status::kCannotStart) << c.path;
    EXPECT_EQ(first.error, c.error) << c.path;
    EXPECT_EQ(helper.Read(*OpenArchiveFixture("diz.zip"), kNoLimit).status, Status::kUnavailable);
    EXPECT_EQ(helper.pid(), -1);
    // A read ahead that meets the failure leaves its telling to the next read that tells.
    ArchiveHelper ahead(c.path);
    EXPECT_EQ(ahead.Read(*OpenArchiveFixture("diz.zip"), kNoLimit, false).status,
              Status::kUnavailable);
    EXPECT_EQ(ahead.Read(*OpenArchiveFixture("diz.zip"), kNoLimit, false).status,
              Status::kUnavailable);
    const ArchiveRead told = ahead.Read(*OpenArchiveFixture("diz.zip"), kNoLimit);
    EXPECT_EQ(told.status, Status::kCannotStart) << c.path;
    EXPECT_EQ(told.error, c.error) << c.path;
    EXPECT_EQ(ahead.Read(*OpenArchiveFixture("diz.zip"), kNoLimit).status, Status::kUnavailable);
  }
  unlink(plain.c_str());
}

TEST(ArchiveHelper, SeveralThreadsReadThroughSeveralHelpers) {
  if (Emulated()) GTEST_SKIP() << "the helper cannot be started under an emulator";
  ArchiveHelperLimits limits;
  limits.processes = 3;
  ArchiveHelper helper(ArchiveHelper::Locate(), limits);
  EXPECT_EQ(helper.processes(), 3);
  // Six threads at once, each its own archives in turn: every line comes back to its reader,
  // and no more than three helpers run (one read each at a time). A helper ends with the
  // thread that started it, so the threads, as a pool's workers, outlive all the reads.
  const char* files[] = {"diz.zip", "none.zip", "diz.7z", "corrupt.zip", "diz.tgz", "sdi.zip"};
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  std::latch reads_done(6), counted(1);
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&, t] {
      struct Stay {
        std::latch& done;
        std::latch& counted;
        ~Stay() {
          done.count_down();
          counted.wait();
        }
      } stay{reads_done, counted};
      for (int round = 0; round < 5; ++round) {
        const std::string file = files[(t + round) % 6];
        const ArchiveRead read = helper.Read(*OpenArchiveFixture(file), kNoLimit);
        const std::string expected = file == "none.zip" || file == "corrupt.zip" ? ""
                                     : file == "sdi.zip"                         ? "From the SDI"
                                                                                 : kLine;
        if (read.line != expected) {
          ++wrong;
          ADD_FAILURE() << file << ": " << read.line << " " << static_cast<int>(read.status);
        }
      }
    });
  }
  reads_done.wait();
  int helpers = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::ifstream stat(entry.path() / "stat");
    std::string pid, command, state, parent;
    if (stat >> pid >> command >> state >> parent && parent == std::to_string(getpid()) &&
        command == "(quilldex-archiv)") {
      ++helpers;
    }
  }
  counted.count_down();
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_GE(helpers, 2);
  EXPECT_LE(helpers, 3);
}

}  // namespace
