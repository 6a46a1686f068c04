// Whole runs over the fixture area in which one disk operation fails: whatever fails, no
// register is left half-written, no text file is lost, and the next run puts all in order.

#include <gtest/gtest.h>

#include <cstdio>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/area_tree.h"
#include "support/faulty_disk.h"
#include "support/test_host.h"
#include "run/run_driver.h"
#include "terminal/dos_services.h"

namespace {

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

bool IsRegister(const std::string& path) { return EndsWith(path, "REGISTER.DIR"); }

/// A file of the area that the program reads and may clean or erase.
bool IsAreaTextFile(const std::string& path) {
  if (path.rfind("AREA/", 0) != 0 || IsRegister(path)) return false;
  if (path.find("/.") != std::string::npos) return false;  // hidden work files
  return path != "AREA/GREAT.ASC" && path != "AREA/GREAT.BIN" && path != "AREA/NEWS.TXT" &&
         !EndsWith(path, ".$$$");
}

std::string Get(const TreeFiles& files, const std::string& path, bool* found = nullptr) {
  auto it = files.find(path);
  if (found) *found = it != files.end();
  return it == files.end() ? std::string() : it->second;
}

TreeFiles Registers(const TreeFiles& files) {
  TreeFiles registers;
  for (const auto& [path, contents] : files) {
    if (IsRegister(path)) registers[path] = contents;
  }
  return registers;
}

struct FaultCase {
  const char* label;
  std::vector<std::string> parameters;
  const char* great;  // the great register's path
  int fail_with = 0;  // what the failing operation gives (FaultyDisk::fail_with)
};

class DiskFaultsTest : public ::testing::TestWithParam<FaultCase> {
 protected:
  /// Runs the program once more in the same host.
  static int RunAgain(TestHost& host, DiskInterface* disk) {
    return host.Run(GetParam().parameters, disk);
  }
};

TEST_P(DiskFaultsTest, EveryFailingOperationLosesNothing) {
  const FaultCase& c = GetParam();
  // A run lists the cleaned files with the sizes they had before; the run after it lists
  // them as cleaned. A run after a stop shows one or the other, directory by directory.
  TreeFiles before, clean, clean_again;
  int operations = 0;
  {
    TestHost host;
    FillFixtureArea(host);
    before = ReadTree(host.root);
    FaultyDisk counting(host.disk.get());
    ASSERT_EQ(RunAgain(host, &counting), 0);
    operations = counting.operations;
    clean = ReadTree(host.root);
    ASSERT_EQ(RunAgain(host, host.disk.get()), 0);
    clean_again = ReadTree(host.root);
  }
  ASSERT_GT(operations, 50);
  std::printf("%s: trying each of %d disk operations\n", c.label, operations);
  ASSERT_NE(Get(clean, "AREA/DOORS.TXT"), Get(before, "AREA/DOORS.TXT"));  // a file is cleaned
  ASSERT_FALSE(clean.count("AREA/CRACKS.TXT"));                            // one is erased
  if (c.parameters[0] == "-A") {
    ASSERT_FALSE(clean.count("AREA/OLD.TXT"));  // one has expired
  }

  for (int fail_at = 1; fail_at <= operations; ++fail_at) {
    TestHost host;
    FillFixtureArea(host);
    FaultyDisk faulty(host.disk.get());
    faulty.fail_at = fail_at;
    faulty.fail_with = c.fail_with;
    const int code = RunAgain(host, &faulty);
    const std::string where = std::string(c.label) + ", failing " + faulty.failed +
                              " (operation " + std::to_string(fail_at) + "), exit code " +
                              std::to_string(code);
    TreeFiles after = ReadTree(host.root);
    // An old news copy that could not be erased stays, whole, and is listed like any file
    // of the area: the one thing a sysop clears by hand.
    const bool copy_left = faulty.failed.rfind("erase C:\\AREA\\111.$$$", 0) == 0;

    for (const auto& [path, contents] : Registers(after)) {
      if (copy_left) break;
      bool had = false;
      const std::string old = Get(before, path, &had);
      // A refused read lists its file without a description: complete, but not as clean.
      const bool complete_as_refused =
          c.fail_with != 0 && contents.find(" file(s).\r\n") == contents.size() - 11;
      EXPECT_TRUE((had && contents == old) || contents == Get(clean, path) || complete_as_refused)
          << where << ": " << path << " is neither the old nor a complete register";
    }
    for (const auto& [path, contents] : Registers(before)) {
      EXPECT_TRUE(after.count(path)) << where << ": " << path << " is gone";
    }

    // Each text file is as it was, as a clean run leaves it, or gone where a clean run
    // erases it.
    for (const auto& [path, contents] : before) {
      if (!IsAreaTextFile(path)) continue;
      bool now_found = false, kept_by_clean = false;
      const std::string now = Get(after, path, &now_found);
      const std::string cleaned = Get(clean, path, &kept_by_clean);
      if (now_found && (now == contents || (kept_by_clean && now == cleaned))) continue;
      if (!now_found && !kept_by_clean) continue;
      ADD_FAILURE() << where << ": " << path << " lost";
    }

    // The old news and the earlier posting are kept.
    bool news_kept = false;
    for (const auto& [path, contents] : after) {
      if ((path == "AREA/NEWS.TXT" || EndsWith(path, ".$$$")) &&
          contents.find("B\\KEPT.ZIP") != std::string::npos)
        news_kept = true;
    }
    EXPECT_TRUE(news_kept) << where << ": the kept news entries are lost";
    EXPECT_EQ(Get(after, "MAIL.MSG").rfind(Get(before, "MAIL.MSG"), 0), 0u)
        << where << ": the message file lost its earlier posting";
    // A setup stop ends with exit code 0 as well, but before any great register is begun.
    // A header file that does not open is left out, as when it is missing.
    const bool header_left_out = faulty.failed.rfind("open HEADER.", 0) == 0;
    if (code == 0 && after.count(c.great) && !header_left_out) {
      EXPECT_TRUE(copy_left || after[c.great] == Get(clean, c.great))
          << where << ": a run that ended in order left a wrong great register";
    }

    if (copy_left) {
      EXPECT_NE(Get(after, "AREA/NEWS.TXT").find("B\\KEPT.ZIP"), std::string::npos) << where;
      std::remove(host.HostPath("AREA/111.$$$").c_str());
    }

    // The next run, without faults, completes and removes a cleaned copy left behind.
    EXPECT_EQ(RunAgain(host, host.disk.get()), 0) << where;
    const TreeFiles next_tree = ReadTree(host.root);
    for (const auto& [path, contents] : next_tree) {
      EXPECT_FALSE(EndsWith(path, "/.QUILLDEX.$$$")) << where << ": " << path << " left";
    }
    TreeFiles next = Registers(next_tree);
    EXPECT_EQ(next.size(), Registers(clean).size()) << where;  // none gone, none too many
    for (const auto& [path, contents] : next) {
      EXPECT_TRUE(contents == Get(clean, path) || contents == Get(clean_again, path))
          << where << ": the next run wrote " << path << " as\n" << contents;
    }
    if (HasFailure()) break;  // one failing operation tells enough
  }
}

INSTANTIATE_TEST_SUITE_P(
    Runs, DiskFaultsTest,
    ::testing::Values(FaultCase{"ASC", {"-A", "C:\\AREA", "/G"}, "AREA/GREAT.ASC"},
                      FaultCase{"BIN", {"-B", "C:\\AREA", "/G", "/L", "/C"}, "AREA/GREAT.BIN"},
                      // Refused, as for what lies in the directory: the run goes on where
                      // it can, and still loses nothing.
                      FaultCase{"BINRefused",
                                {"-B", "C:\\AREA", "/G", "/L", "/C"},
                                "AREA/GREAT.BIN",
                                kIoAccessDenied}),
    [](const ::testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.label); });

}  // namespace

namespace {

/// Runs the program with `threads` readers on `disk` (the real disk when null).
int RunWithThreads(TestHost& host, const std::vector<std::string>& parameters,
                   DiskInterface* disk, unsigned threads) {
  host.disk->ForgetDirectories();
  DosServices services = host.Services(disk);
  services.threads = threads;
  RunRecord record;
  return RunProgram(services, parameters, &record);
}

TEST(DiskFaultsReadAhead, FailingConcurrentReadsLoseNothing) {
  // The text files read ahead on the worker threads: some are not opened there, or fail
  // half-way through their reading. The builder reads each such file itself, in order, and
  // the run leaves every file as a run without faults leaves it.
  using Fault = FaultyDisk::ReadAheadFault;
  const std::vector<std::string> parameters = {"-A", "C:\\AREA", "/G"};
  TreeFiles clean;
  {
    TestHost host;
    FillFixtureArea(host);
    ASSERT_EQ(RunWithThreads(host, parameters, nullptr, 1), 0);
    clean = ReadTree(host.root);
  }
  clean.erase("QUILLDEX.LOG");  // it names the host's directories
  for (const Fault fault : {Fault::kNotOpened, Fault::kReadFails}) {
    SCOPED_TRACE(static_cast<int>(fault));
    // Whether the worker threads open a file before the builder reads it itself is the
    // scheduler's choice: every round must lose nothing, and rounds go on (a bounded number)
    // until one has had both a failed and a good open ahead.
    bool exercised = false;
    for (int round = 0; round < 50 && !exercised; ++round) {
      TestHost host;
      FillFixtureArea(host);
      FaultyDisk faulty(host.disk.get());
      faulty.read_ahead = true;
      // The first open and every other one after it, whichever thread makes it.
      auto opened = std::make_shared<std::atomic<int>>(0);
      faulty.fail_read_ahead = [fault, opened](const std::string&) {
        return (*opened)++ % 2 == 0 ? fault : Fault::kNone;
      };
      ASSERT_EQ(RunWithThreads(host, parameters, &faulty, 4), 0);
      exercised = faulty.read_ahead_faults.load() > 0 &&
                  faulty.read_ahead_faults.load() < faulty.read_ahead_opens.load();
      TreeFiles after = ReadTree(host.root);
      after.erase("QUILLDEX.LOG");
      EXPECT_EQ(after.size(), clean.size());
      for (const auto& [path, contents] : clean) {
        EXPECT_EQ(Get(after, path), contents) << path;
      }
    }
    EXPECT_TRUE(exercised) << "no round read ahead both a failing and a good file";
  }
}

}  // namespace
