#include "outside/quarantine.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "gtest/gtest.h"
#include "outside/virus_scanner.h"

namespace {

namespace fs = std::filesystem;

std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void Write(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

class QuarantineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = testing::TempDir() + "quilldex-quarantine-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    root = fs::canonical(tmpl).string();
    area = root + "/area";
    fs::create_directories(area + "/sub");
  }
  void TearDown() override { fs::remove_all(root); }
  std::unique_ptr<HostQuarantine> Open(const std::string& dir, std::string* error,
                                       int days = -1) {
    return HostQuarantine::Open(dir, area, false, days, time(nullptr), error);
  }
  std::string root, area;
};

TEST_F(QuarantineTest, RefusesADirectoryInsideTheAreaOrHoldingIt) {
  for (const std::string& dir : {area + "/q", area + "/sub/q", area + "/sub/../q", root}) {
    std::string error;
    EXPECT_EQ(Open(dir, &error), nullptr) << dir;
    EXPECT_NE(error.find("outside"), std::string::npos) << error;
  }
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
  const std::string hostile = "a\nb\"..\\c";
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
  auto q = HostQuarantine::Open(root + "/q", area, false, 1, time(nullptr) + 2 * 86400, &error);
  ASSERT_NE(q, nullptr) << error;
  EXPECT_EQ(q->purged(), 1);
  EXPECT_FALSE(fs::exists(root + "/q/sub"));
  EXPECT_EQ(Read(root + "/q/QUARANTINE.LOG"), "line\n");
}

TEST_F(QuarantineTest, ALogThatCannotBeWrittenIsToldAfterTheMove) {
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

TEST(ScanReply, Verdicts) {
  struct Case {
    const char* reply;
    ScanVerdict::Outcome outcome;
    const char* signature;
  };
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
