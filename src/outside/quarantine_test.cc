/*
 * Exercises the host quarantine against real temporary directories, then checks how scanner
 * replies are turned into verdicts. The quarantine tests share a fixture that builds an area with
 * a place for the quarantine beside it; each test opens the quarantine, moves files into it and
 * reads back both trees and the log. What a move returned, where the file now is and what the log
 * says are checked apart, since a move can succeed while its log line fails. The scanner tests use
 * neither the fixture nor a running daemon.
 */
#include "outside/quarantine.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "outside/virus_scanner.h"

namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as an empty string, so comparing with non-empty content also
// proves that the file exists.
std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// The stream is a temporary, closed at the end of the statement, so the bytes are in the file
// before the caller's next step. The parent directory must exist already; a failed write is not
// reported here.
void Write(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

class QuarantineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the XXXXXX in place, which is why it is given the
    // string's own buffer.
    std::string tmpl = testing::TempDir() + "quilldex-quarantine-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    // Links in the temporary directory's own path are resolved here, so that the paths built from
    // root are real ones.
    root = fs::canonical(tmpl).string();
    area = root + "/area";
    fs::create_directories(area + "/sub");
  }
  // remove_all deletes links themselves and not their targets, so the links the tests plant are
  // harmless here.
  void TearDown() override { fs::remove_all(root); }
  // The default of -1 days turns off the removal of old entries; a test that wants it must pass a
  // count of 0 or more.
  std::unique_ptr<HostQuarantine> Open(const std::string& dir, std::string* error,
                                       int days = -1) {
    return HostQuarantine::Open(dir, area, false, days, time(nullptr), error);
  }
  std::string root, area;
};

TEST_F(QuarantineTest, RefusesADirectoryInsideTheAreaOrHoldingIt) {
  // The third path only looks as if it were under sub: it resolves to area/q. The last one, root,
  // is refused for the opposite reason, because it holds the area.
  for (const std::string& dir : {area + "/q", area + "/sub/q", area + "/sub/../q", root}) {
    std::string error;
    EXPECT_EQ(Open(dir, &error), nullptr) << dir;
    EXPECT_NE(error.find("outside"), std::string::npos) << error;
  }
  // A refusal must come before the directory is made, or the area would be left with a stray q.
  EXPECT_FALSE(fs::exists(area + "/q"));
  // A link in the area named as the quarantine is refused too.
  fs::create_symlink(area + "/sub", root + "/link");
  std::string error;
  EXPECT_EQ(Open(root + "/link", &error), nullptr);
}

TEST_F(QuarantineTest, MovesUnderTheAreaPathWithoutReplacingAndLogsEscaped) {
  std::string error;
  auto q = Open(root + "/q", &error);
  ASSERT_NE(q, nullptr) << error;
  EXPECT_EQ(fs::status(root + "/q").permissions(), fs::perms::owner_all);
  // The name holds a newline, a quote and a backslash, which the log must escape, and two dots
  // inside a name, which are not a path step and must stay as they are.
  const std::string hostile = "a\nb\"..\\c";
  // The same path is filled and moved three times: round 0 keeps the plain name, round 1 gets ".1"
  // and round 2 gets ".2". The differing contents show that no earlier file was replaced.
  for (int i = 0; i < 3; ++i) {
    Write(area + "/sub/" + hostile, "copy " + std::to_string(i));
    int errno_value = 0;
    ASSERT_TRUE(q->Move({"C:\\AREA\\SUB\\X", area + "/sub/" + hostile, "virus", "Sig.A"},
                        &errno_value))
        << errno_value;
    EXPECT_FALSE(fs::exists(area + "/sub/" + hostile));
  }
  EXPECT_EQ(Read(root + "/q/sub/" + hostile), "copy 0");
  EXPECT_EQ(Read(root + "/q/sub/" + hostile + ".1"), "copy 1");
  EXPECT_EQ(Read(root + "/q/sub/" + hostile + ".2"), "copy 2");
  const std::string log = Read(root + "/q/QUARANTINE.LOG");
  // This is the third move's line: newline, quote and backslash become \x0A, \x22 and \x5C, the
  // ".2" is part of the kept name, and "copy 2" is 6 bytes long.
  EXPECT_NE(log.find("kept=\"sub/a\\x0Ab\\x22..\\x5Cc.2\" size=6 reason=virus "
                     "signature=\"Sig.A\"\n"),
            std::string::npos)
      << log;
  // A link in the quarantine where a directory would go is never followed.
  fs::create_directories(root + "/victim");
  fs::create_directories(area + "/other");
  fs::create_symlink(root + "/victim", root + "/q/other");
  Write(area + "/other/f", "x");
  int errno_value = 0;
  EXPECT_FALSE(q->Move({"C:\\AREA\\OTHER\\F", area + "/other/f", "pattern", "W"}, &errno_value));
  EXPECT_TRUE(fs::exists(area + "/other/f"));
  EXPECT_TRUE(fs::is_empty(root + "/victim"));
  // Nor a link in the area's place of the file.
  fs::create_symlink(root + "/victim", area + "/sub/link");
  EXPECT_FALSE(q->Move({"C:\\AREA\\SUB\\LINK", area + "/sub/link", "pattern", "W"}, &errno_value));
  EXPECT_TRUE(fs::is_symlink(area + "/sub/link"));
  // Nor a directory of the area swapped for a link to one outside (an uploader's race).
  Write(root + "/victim/f", "victim");
  fs::create_symlink(root + "/victim", area + "/swapped");
  EXPECT_FALSE(q->Move({"C:\\AREA\\SWAPPED\\F", area + "/swapped/f", "pattern", "W"},
                       &errno_value));
  EXPECT_EQ(Read(root + "/victim/f"), "victim");
  // Nor a path that is not below the area.
  EXPECT_FALSE(q->Move({"C:\\X", root + "/victim/f", "pattern", "W"}, &errno_value));
  EXPECT_EQ(Read(root + "/victim/f"), "victim");
}

TEST_F(QuarantineTest, OpeningRemovesLeftoverCopiesAndWithDaysOldEntries) {
  fs::create_directories(root + "/q/sub");
  Write(root + "/q/.quilldex-copy-1-1", "half");
  Write(root + "/q/sub/kept", "k");
  Write(root + "/q/QUARANTINE.LOG", "line\n");
  std::string error;
  ASSERT_NE(Open(root + "/q", &error), nullptr) << error;
  EXPECT_FALSE(fs::exists(root + "/q/.quilldex-copy-1-1"));
  EXPECT_TRUE(fs::exists(root + "/q/sub/kept"));
  // The clock handed in is moved instead of the file's age: two days ahead, a file written just
  // now is older than the one day allowed.
  auto q = HostQuarantine::Open(root + "/q", area, false, 1, time(nullptr) + 2 * 86400, &error);
  ASSERT_NE(q, nullptr) << error;
  EXPECT_EQ(q->purged(), 1);
  // The directory emptied by the removal goes too, while the log stays and is not counted in
  // purged().
  EXPECT_FALSE(fs::exists(root + "/q/sub"));
  EXPECT_EQ(Read(root + "/q/QUARANTINE.LOG"), "line\n");
}

TEST_F(QuarantineTest, ALogThatCannotBeWrittenIsToldAfterTheMove) {
  // A directory in the log's place makes opening it for writing fail with EISDIR, which file
  // permissions would not ensure for a run as root.
  fs::create_directories(root + "/q/QUARANTINE.LOG");
  std::string error;
  auto q = Open(root + "/q", &error);
  ASSERT_NE(q, nullptr) << error;
  Write(area + "/f", "x");
  int errno_value = 0;
  EXPECT_TRUE(q->Move({"C:\\AREA\\F", area + "/f", "pattern", "W"}, &errno_value));
  EXPECT_EQ(errno_value, EISDIR);
  EXPECT_EQ(Read(root + "/q/f"), "x");
}

TEST_F(QuarantineTest, MovesFromSeveralThreadsKeepEveryFileOnceAndLogEachWhole) {
  // The quarantine on the area's file system (renamed in) and, where the host has one, on
  // another (copied in under temporary names the moves share).
  struct stat area_st {}, shm_st {};
  std::vector<std::string> places = {root + "/q"};
  std::string shm = "/dev/shm/quilldex-quarantine-XXXXXX";
  stat(area.c_str(), &area_st);
  // The second place counts only when its device differs from the area's, since a rename would
  // otherwise do and the copying path would go untested.
  if (stat("/dev/shm", &shm_st) == 0 && shm_st.st_dev != area_st.st_dev &&
      mkdtemp(shm.data()) != nullptr) {
    places.push_back(shm + "/q");
  } else {
    // Empty means that there is nothing to remove at the end.
    shm.clear();
  }
  constexpr int kThreads = 4, kFiles = 15, kAgain = 4;
  for (const std::string& place : places) {
    std::string error;
    auto q = Open(place, &error);
    ASSERT_NE(q, nullptr) << error;
    // Each thread its own directory, as each builder has: files of their own, and one
    // name moved again and again, which takes ".1", ".2", ... in turn.
    std::map<std::string, std::string> expected;  // kept as, below the quarantine: content
    for (int t = 0; t < kThreads; ++t) {
      const std::string dir = "d" + std::to_string(t);
      fs::create_directories(area + "/" + dir);
      for (int f = 0; f < kFiles; ++f) {
        const std::string name = dir + "/f" + std::to_string(f);
        Write(area + "/" + name, name);
        expected[name] = name;
      }
      for (int k = 0; k < kAgain; ++k) {
        // The names are predictable because one thread alone moves its dup files, one after the
        // other: k = 0 is kept as "dup", k = 3 as "dup.3".
        expected[dir + "/dup" + (k ? "." + std::to_string(k) : "")] = dir + " dup " +
                                                                       std::to_string(k);
      }
    }
    std::atomic<int> failed{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      // t is captured by value because the loop goes on changing it; the rest is taken by
      // reference and outlives the threads, which are joined below.
      threads.emplace_back([&, t] {
        const std::string dir = "d" + std::to_string(t);
        int errno_value = 0;
        for (int f = 0; f < kFiles; ++f) {
          const std::string name = dir + "/f" + std::to_string(f);
          // A non-zero errno after a successful move would mean a lost log line, so it counts as a
          // failure too.
          if (!q->Move({"C:\\AREA\\" + name, area + "/" + name, "pattern", "W"}, &errno_value) ||
              errno_value != 0 || q->TakesExpired()) {
            ++failed;
          }
          // With 15 files this holds at f = 0, 4, 8 and 12, giving k = 0 to 3, so the repeated
          // name is mixed in among the others.
          if (f % 4 == 0 && f / 4 < kAgain) {
            const int k = f / 4;
            Write(area + "/" + dir + "/dup", dir + " dup " + std::to_string(k));
            if (!q->Move({"C:\\AREA\\DUP", area + "/" + dir + "/dup", "pattern", "W"},
                         &errno_value)) {
              ++failed;
            }
          }
        }
      });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(failed, 0) << place;
    std::map<std::string, std::string> kept;
    for (const auto& entry : fs::recursive_directory_iterator(place)) {
      if (!entry.is_regular_file()) continue;
      const std::string name = fs::relative(entry.path(), place).string();
      // Only the log is left out; a temporary copy left behind would show up in kept and break the
      // comparison.
      if (name != HostQuarantine::kLogName) kept[name] = Read(entry.path().string());
    }
    EXPECT_EQ(kept, expected) << place;
    for (int t = 0; t < kThreads; ++t) {
      EXPECT_TRUE(fs::is_empty(area + "/d" + std::to_string(t))) << place;
    }
    // One whole line a move, naming where each file went.
    std::istringstream log(Read(place + "/" + HostQuarantine::kLogName));
    const std::regex line_form(
        "[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9:]{8}Z dos=\"[^\"]*\" host=\"[^\"]*\" "
        "kept=\"([^\"]*)\" size=[0-9]+ reason=pattern pattern=\"W\"");
    std::set<std::string> logged;
    std::string line;
    int lines = 0;
    // The whole line must match the form, so two lines written into each other fail here.
    while (std::getline(log, line)) {
      ++lines;
      std::smatch match;
      ASSERT_TRUE(std::regex_match(line, match, line_form)) << line;
      logged.insert(match[1]);
    }
    // 4 threads with 15 + 4 moves each give 76 lines. Together with the equal sets of names below,
    // this shows that each kept file was logged exactly once.
    EXPECT_EQ(lines, kThreads * (kFiles + kAgain)) << place;
    std::set<std::string> names;
    for (const auto& [name, content] : kept) names.insert(name);
    EXPECT_EQ(logged, names) << place;
  }
  if (!shm.empty()) fs::remove_all(shm);
}

TEST(ScanReply, Verdicts) {
  struct Case {
    const char* reply;
    ScanVerdict::Outcome outcome;
    const char* signature;
  };
  // A signature may contain spaces, and a trailing newline is dropped. FOUND without a signature
  // and an empty reply are failed scans, not clean ones.
  for (const Case& c : {Case{"stream: OK", ScanVerdict::kClean, ""},
                        Case{"stream: Eicar-Test-Signature FOUND", ScanVerdict::kInfected,
                             "Eicar-Test-Signature"},
                        Case{"stream: A B FOUND\n", ScanVerdict::kInfected, "A B"},
                        Case{"INSTREAM size limit exceeded. ERROR", ScanVerdict::kFailed, ""},
                        Case{"stream: FOUND", ScanVerdict::kFailed, ""},
                        Case{"", ScanVerdict::kFailed, ""}}) {
    const ScanVerdict verdict = ParseScanReply(c.reply);
    EXPECT_EQ(verdict.outcome, c.outcome) << c.reply;
    EXPECT_EQ(verdict.signature, c.signature) << c.reply;
  }
}

TEST(ClamdScanner, AMissingDaemonIsAFailedScan) {
  ClamdScanner scanner("/nonexistent/clamd.sock");
  // An input that ends at once and reports no error, so the failure can only come from reaching
  // the daemon.
  struct Empty : InputFile {
    bool ReadLine(std::string*) override { return false; }
    bool ReadRawLine(std::string*) override { return false; }
    size_t ReadBytes(char*, size_t) override { return 0; }
    bool AtEnd() override { return true; }
    int Error() const override { return 0; }
  } in;
  const ScanVerdict verdict = scanner.Scan(in);
  EXPECT_EQ(verdict.outcome, ScanVerdict::kFailed);
  EXPECT_NE(verdict.error_number, 0);
}

}  // namespace
