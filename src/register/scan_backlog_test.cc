#include "register/scan_backlog.h"

#include <algorithm>
#include <atomic>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "support/test_host.h"

namespace {

constexpr int kDirectories = 8;
constexpr int kFiles = 30;

std::string FileOf(int d, int f) {
  return "AREA/D" + std::to_string(d) + "/F" + std::to_string(f) + ".ZIP";
}

std::string DosPathOf(int d, int f) {
  std::string path = "C:\\" + FileOf(d, f);
  std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

/// What one directory's builder tells: of its files, the left ones (every third) are
/// pending; half of those scan now, the others fail again, and every fifth new one fails.
void Tell(ScanBacklog& backlog, int d, std::vector<int> order, std::atomic<int>* wrong) {
  for (int f : order) {
    const std::string path = DosPathOf(d, f);
    if (backlog.Pending(path) != (f % 3 == 0)) ++*wrong;
    if (backlog.empty()) ++*wrong;
    if (f % 3 == 0) {
      if (f % 2 == 0) backlog.Scanned(path); else backlog.Failed(path);
    } else if (f % 5 == 0) {
      backlog.Failed(path);
    } else {
      backlog.Scanned(path);
    }
  }
}

/// The backlog file after a run over the directories: one directory after the other in
/// order, or with `seed`, each on a thread of its own with its files in a shuffled order.
std::string RunOver(unsigned seed) {
  TestHost host;
  std::string left;
  for (int d = 0; d < kDirectories; ++d) {
    host.MakeDir("AREA/D" + std::to_string(d));
    for (int f = 0; f < kFiles; ++f) {
      host.WriteFile(FileOf(d, f), "x");
      if (f % 3 == 0) left += DosPathOf(d, f) + "\r\n";
    }
  }
  host.WriteFile(kScanBacklogName, left + "C:\\AREA\\GONE.ZIP\r\n");
  ScanBacklog backlog;
  backlog.Load(*host.disk);
  std::atomic<int> wrong{0};
  std::vector<int> files(kFiles);
  for (int f = 0; f < kFiles; ++f) files[static_cast<size_t>(f)] = f;
  if (seed == 0) {
    for (int d = 0; d < kDirectories; ++d) Tell(backlog, d, files, &wrong);
  } else {
    std::vector<std::thread> builders;
    for (int d = 0; d < kDirectories; ++d) {
      std::vector<int> order = files;
      std::shuffle(order.begin(), order.end(), std::mt19937(seed * 100 + d));
      builders.emplace_back(Tell, std::ref(backlog), d, order, &wrong);
    }
    for (std::thread& builder : builders) builder.join();
  }
  EXPECT_EQ(wrong, 0);
  EXPECT_TRUE(backlog.Save(*host.disk));
  return host.ReadFile(kScanBacklogName);
}

TEST(ScanBacklog, BuildersSideBySideLeaveTheSameBacklogAsOneAtATime) {
  const std::string alone = RunOver(0);
  // Sorted, the gone file left out: what failed again, and the new files that failed.
  std::vector<std::string> expected;
  for (int d = 0; d < kDirectories; ++d) {
    for (int f = 0; f < kFiles; ++f) {
      if ((f % 3 == 0 && f % 2 != 0) || (f % 3 != 0 && f % 5 == 0)) {
        expected.push_back(DosPathOf(d, f));
      }
    }
  }
  std::sort(expected.begin(), expected.end());
  std::string lines;
  for (const std::string& path : expected) lines += path + "\r\n";
  EXPECT_EQ(alone, lines);
  for (unsigned seed = 1; seed <= 3; ++seed) EXPECT_EQ(RunOver(seed), alone) << seed;
}

}  // namespace
