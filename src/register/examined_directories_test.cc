#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <numeric>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "gtest/gtest.h"
#include "register/examined_store.h"
#include "support/test_host.h"

namespace {

constexpr int64_t kSecond = 1000000000;
constexpr int64_t kNow = int64_t{1700000000} * kSecond;
constexpr uint64_t kPrint = 0x5678;
constexpr int kDirectories = 40;
constexpr int kBuilders = 4;

std::string DirectoryName(int d) {
  char name[32];
  std::snprintf(name, sizeof name, "C:\\AREA\\D%02d", d);
  return name;
}

/// What a walk notes in directory `d`: d % 4 files (none in every fourth directory), of every
/// kind the store keeps; in the directory `changed`, its last file has another size.
std::vector<std::pair<std::string, ExaminedFile>> FilesOf(int d, int changed) {
  std::vector<std::pair<std::string, ExaminedFile>> files;
  for (int f = 0; f < d % 4; ++f) {
    ExaminedFile file;
    const uint64_t inode = static_cast<uint64_t>(d * 10 + f + 1);
    file.identity = {.device = 3, .inode = inode, .size = static_cast<int64_t>(inode) * 7,
                     .modified_ns = kNow - 90 * kSecond, .changed_ns = kNow - 60 * kSecond};
    file.text_known = f != 1;
    file.binary = f == 2;
    file.plain_text = f == 0;
    file.archive_known = f >= 1;
    file.archive_bytes = file.archive_known ? static_cast<int64_t>(inode) * 100 : 0;
    if (f == 2) file.lines_left = LeftAloneReason::kReadOnly;
    if (d == changed && f + 1 == d % 4) file.identity.size += 1;
    char name[16];
    std::snprintf(name, sizeof name, "F%d.%s", f, f == 1 ? "ZIP" : "TXT");
    files.emplace_back(name, file);
  }
  return files;
}

struct Walk {
  int directories = kDirectories;
  int changed = -1;        // a directory whose files are not as the usual walk's
  std::set<int> left_out;  // begun, never ended
};

struct Outcome {
  bool exists = false;
  std::string bytes;
  bool rewritten = false;
  // Per directory: the usual walk's files the store vouched for, and 100 more when it held
  // a record of the directory.
  std::vector<int> found;
  bool operator==(const Outcome&) const = default;
};

std::pair<ino_t, int64_t> Stamp(TestHost& host) {
  struct stat st {};
  if (stat(host.HostPath(kExaminedStoreName).c_str(), &st) != 0) return {0, 0};
  return {st.st_ino, int64_t{st.st_ctim.tv_sec} * kSecond + st.st_ctim.tv_nsec};
}

/// What one directory's builder does: looks up the usual walk's files, notes the walk's.
int Build(ExaminedDirectory& directory, int d, const Walk& walk) {
  int found = 0;
  for (const auto& [name, file] : FilesOf(d, -1)) {
    found += directory.Holds(name) && directory.Held(name) != nullptr &&
             directory.Find(name, file.identity) != nullptr;
  }
  for (const auto& [name, file] : FilesOf(d, walk.changed)) directory.Note(name, file);
  return found;
}

/// Runs `walk` over a store holding `before` (none when empty): one directory at a time
/// through the store's own current directory, or with `seed`, begun by several builders in
/// an order shuffled by it and ended in the walk's order as each is ready.
Outcome RunWalk(const std::string& before, const Walk& walk, unsigned seed) {
  TestHost host;
  if (!before.empty()) {
    host.WriteFile(kExaminedStoreName, before);
    chmod(host.HostPath(kExaminedStoreName).c_str(), 0644);
  }
  const auto stamp = Stamp(host);
  Outcome outcome;
  outcome.found.assign(static_cast<size_t>(walk.directories), -1);
  {
    ExaminedStore store(*host.disk, kPrint, /*read=*/true, /*write=*/true);
    if (seed == 0) {
      for (int d = 0; d < walk.directories; ++d) {
        store.BeginDirectory(DirectoryName(d), kNow);
        int found = 0;
        for (const auto& [name, file] : FilesOf(d, -1)) {
          found += store.Holds(name) && store.Held(name) != nullptr &&
                   store.Find(name, file.identity) != nullptr;
        }
        outcome.found[static_cast<size_t>(d)] =
            found + (store.HasRecord(DirectoryName(d)) ? 100 : 0);
        for (const auto& [name, file] : FilesOf(d, walk.changed)) store.Note(name, file);
        if (walk.left_out.count(d) == 0) store.EndDirectory();
      }
    } else {
      std::vector<int> order(static_cast<size_t>(walk.directories));
      std::iota(order.begin(), order.end(), 0);
      std::shuffle(order.begin(), order.end(), std::mt19937(seed));
      std::mutex mutex;
      std::condition_variable ready;
      std::vector<std::unique_ptr<ExaminedDirectory>> done(order.size());
      std::atomic<size_t> next{0};
      std::vector<std::thread> builders;
      for (int b = 0; b < kBuilders; ++b) {
        builders.emplace_back([&] {
          for (size_t i; (i = next++) < order.size();) {
            const int d = order[i];
            std::unique_ptr<ExaminedDirectory> directory = store.Begin(DirectoryName(d), kNow);
            EXPECT_EQ(directory->directory(), DirectoryName(d));
            outcome.found[static_cast<size_t>(d)] =
                Build(*directory, d, walk) + (store.HasRecord(DirectoryName(d)) ? 100 : 0);
            std::lock_guard<std::mutex> lock(mutex);
            done[static_cast<size_t>(d)] = std::move(directory);
            ready.notify_all();
          }
        });
      }
      for (size_t d = 0; d < done.size(); ++d) {
        std::unique_ptr<ExaminedDirectory> directory;
        {
          std::unique_lock<std::mutex> lock(mutex);
          ready.wait(lock, [&] { return done[d] != nullptr; });
          directory = std::move(done[d]);
        }
        if (walk.left_out.count(static_cast<int>(d)) == 0) store.End(std::move(directory));
      }
      for (std::thread& builder : builders) builder.join();
    }
    EXPECT_TRUE(store.Save());
  }
  outcome.exists = host.Exists(kExaminedStoreName);
  if (outcome.exists) outcome.bytes = host.ReadFile(kExaminedStoreName);
  outcome.rewritten = Stamp(host) != stamp;
  EXPECT_FALSE(host.Exists(kExaminedStoreWorkName));
  return outcome;
}

TEST(ExaminedDirectories, BegunOnSeveralThreadsAndEndedInOrderTheStoreIsAsOneAtATime) {
  const Outcome first = RunWalk("", Walk(), 0);
  ASSERT_TRUE(first.exists);
  const std::string usual = first.bytes;
  std::set<int> all;
  for (int d = 0; d < kDirectories; ++d) all.insert(d);
  struct Case {
    const char* what;
    std::string before;
    Walk walk;
    bool rewritten;
  } cases[] = {
      {"no store before", "", Walk(), true},
      {"the same walk before: nothing written", usual, Walk(), false},
      {"a directory changed in the middle", usual, Walk{.changed = 17, .left_out = {}}, true},
      {"directories left out, the first among them", usual, Walk{.left_out = {0, 9, 39}}, true},
      {"the walk ends before the store does", usual, Walk{.directories = 30, .left_out = {}}, true},
      {"every directory left out: no store", usual, Walk{.left_out = all}, true},
  };
  for (const Case& c : cases) {
    const Outcome alone = RunWalk(c.before, c.walk, 0);
    EXPECT_EQ(alone.rewritten, c.rewritten) << c.what;
    if (!c.before.empty()) {
      // What the builders were told of the usual walk's files: all of them.
      for (int d = 0; d < c.walk.directories; ++d) {
        EXPECT_EQ(alone.found[static_cast<size_t>(d)], d % 4 + (d % 4 != 0 ? 100 : 0))
            << c.what << " " << d;
      }
    }
    for (unsigned seed = 1; seed <= 3; ++seed) {
      const Outcome together = RunWalk(c.before, c.walk, seed);
      EXPECT_TRUE(together == alone) << c.what << ", order " << seed;
      EXPECT_EQ(together.bytes, alone.bytes) << c.what << ", order " << seed;
    }
  }
}

}  // namespace
