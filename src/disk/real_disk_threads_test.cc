#include <sys/stat.h>

#include <future>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "disk/disk_wrapper.h"
#include "disk/error_keeping_disk.h"
#include "disk/real_disk.h"
#include "disk/serialized_disk.h"
#include "process/worker_pool.h"
#include "support/temp_dir.h"
#include "support/threaded_disk_work.h"

namespace {

/// Builders at once in directories of their own, a walker beside them: each thread's work
/// gives what it gives alone, and the tree ends as it ends then.
TEST(RealDiskThreads, BuildersAtOnceAsOneAfterAnother) {
  for (unsigned workers : {0u, 3u}) {
    SCOPED_TRACE(workers);
    threaded_disk::Transcripts alone, at_once;
    std::vector<std::string> trees;
    for (bool together : {false, true}) {
      TempDir tmp;
      tmp.MakeDir("run");
      threaded_disk::MakeTree(tmp.path);
      RealDisk real({{'C', tmp.path}}, tmp / "run");
      ErrorKeepingDisk disk(&real);
      ASSERT_TRUE(disk.SafeForThreads());
      WorkerPool pool(workers);
      if (workers > 0) disk.speed_hints()->UseWorkers(&pool);
      (together ? at_once : alone) =
          threaded_disk::Run(disk, together, [&] { return disk.LastError(); });
      disk.speed_hints()->UseWorkers(nullptr);
      std::string tree;
      for (int n = 0; n < threaded_disk::kBuilders; ++n) {
        const std::string dir = "AREA/D" + std::to_string(n);
        tree += tmp.Read(dir + "/REGISTER.TXT");
        for (int round = 0; round < 12; ++round) {
          tree += tmp.Exists(dir + "/MOVED" + std::to_string(round) + ".TXT") ? "1" : "0";
        }
      }
      trees.push_back(tree);
    }
    for (size_t i = 0; i < alone.texts.size(); ++i) {
      EXPECT_EQ(at_once.texts[i], alone.texts[i]) << "thread " << i;
      EXPECT_EQ(at_once.texts[i].find("differs"), std::string::npos) << at_once.texts[i];
      EXPECT_EQ(at_once.texts[i].find("last error"), std::string::npos) << at_once.texts[i];
    }
    EXPECT_EQ(trees[1], trees[0]);
  }
}

TEST(RealDiskThreads, SafeForThreadsAsTheDiskBelowIs) {
  TempDir tmp;
  RealDisk real({{'C', tmp.path}}, tmp.path);
  EXPECT_TRUE(real.SafeForThreads());
  struct OneThread : DiskWrapper {
    using DiskWrapper::DiskWrapper;
    bool SafeForThreads() const override { return false; }
  } one(&real);
  EXPECT_FALSE(ErrorKeepingDisk(&one).SafeForThreads());
  EXPECT_TRUE(ErrorKeepingDisk(&real).SafeForThreads());
  EXPECT_TRUE(SerializedDisk(&one).SafeForThreads());
}

/// Two threads' searches of two directories, interleaved: each directory keeps what its own
/// search stat'ed, until it is taken.
TEST(RealDiskThreads, ListedIdentitiesKeptForEachDirectory) {
  TempDir tmp;
  tmp.MakeDir("run");
  tmp.MakeDir("AREA");
  tmp.MakeDir("AREA/ONE");
  tmp.MakeDir("AREA/TWO");
  tmp.Write("AREA/ONE/A.ZIP", "one");
  tmp.Write("AREA/TWO/A.ZIP", "two");
  RealDisk disk({{'C', tmp.path}}, tmp / "run");
  const auto search = [&](const std::string& dir) {
    disk.KeepListedIdentities(true);
    std::vector<SearchRec> entries;
    EXPECT_EQ(disk.FindEntries(dir + "\\*.*", kSearchFiles, &entries), kIoOk);
    FileIdentity listed;
    EXPECT_TRUE(disk.GetFileIdentity(dir + "\\A.ZIP", &listed));
    return listed;
  };
  // Two threads alive at once (a thread that ended may pass its id on to the next).
  FileIdentity one, two;
  std::promise<void> one_searched, two_searched;
  std::thread first([&] {
    one = search("C:\\AREA\\ONE");
    one_searched.set_value();
    two_searched.get_future().wait();
  });
  one_searched.get_future().wait();
  std::thread([&] {
    two = search("C:\\AREA\\TWO");
    two_searched.set_value();
  }).join();
  first.join();
  tmp.Write("AREA/ONE/A.ZIP", "changed since the listing");
  tmp.Write("AREA/TWO/A.ZIP", "changed since the listing too");
  for (const auto& [dir, listed] : {std::pair{"C:\\AREA\\TWO", two}, {"C:\\AREA\\ONE", one}}) {
    SCOPED_TRACE(dir);
    std::vector<FileIdentity> identities;
    std::vector<uint8_t> found;
    ASSERT_TRUE(disk.IdentitiesOf(dir, {"A.ZIP"}, &identities, &found));
    EXPECT_TRUE(found[0] && identities[0] == listed);  // as its own listing found it
    // Taken: now as it is.
    ASSERT_TRUE(disk.IdentitiesOf(dir, {"A.ZIP"}, &identities, &found));
    FileIdentity now;
    ASSERT_TRUE(disk.GetFileIdentity(std::string(dir) + "\\A.ZIP", &now));
    EXPECT_TRUE(identities[0] == now);
    EXPECT_FALSE(now == listed);
  }
  // A directory the run is done with keeps nothing.
  search("C:\\AREA\\ONE");
  tmp.Write("AREA/ONE/A.ZIP", "and again");
  disk.DoneWithDirectory("C:\\AREA\\ONE");
  std::vector<FileIdentity> identities;
  std::vector<uint8_t> found;
  ASSERT_TRUE(disk.IdentitiesOf("C:\\AREA\\ONE", {"A.ZIP"}, &identities, &found));
  FileIdentity now;
  ASSERT_TRUE(disk.GetFileIdentity("C:\\AREA\\ONE\\A.ZIP", &now));
  EXPECT_TRUE(identities[0] == now);
}

/// A directory's listing started ahead for the thread it is handed to: that thread's search
/// takes it (an entry made behind the disk's back after it was read waits for the next
/// reading), and a directory whose listing is known, or that the disk changed, is read anew.
TEST(RealDiskThreads, ASearchTakesTheListingStartedAhead) {
  TempDir tmp;
  tmp.MakeDir("run");
  tmp.MakeDir("AREA");
  tmp.MakeDir("AREA/SUB");
  tmp.Write("AREA/SUB/A.TXT", "a");
  RealDisk disk({{'C', tmp.path}}, tmp / "run");
  WorkerPool pool(1);
  disk.UseWorkers(&pool);
  const auto settle = [&] {  // the one thread runs its tasks in order
    std::promise<void> done;
    pool.Submit([&] { done.set_value(); });
    done.get_future().wait();
  };
  const auto names = [&] {
    std::vector<SearchRec> entries;
    std::string text;
    std::thread([&] { disk.FindEntries("C:\\AREA\\SUB\\*.*", kSearchFiles, &entries); }).join();
    for (const SearchRec& entry : entries) text += entry.name + " ";
    return text;
  };
  disk.ListAhead("C:\\AREA\\SUB");
  settle();
  tmp.Write("AREA/SUB/B.TXT", "b");
  EXPECT_EQ(names(), "A.TXT ");
  EXPECT_EQ(names(), "A.TXT B.TXT ");  // read anew
  // Changed by the disk after it was started: read anew.
  disk.ReadDirectoryAfresh("C:\\AREA\\SUB");
  disk.ListAhead("C:\\AREA\\SUB");
  settle();
  int result = kIoOk;
  disk.Create("C:\\AREA\\SUB\\C.TXT", &result)->Close();
  tmp.Write("AREA/SUB/D.TXT", "d");
  EXPECT_EQ(names(), "A.TXT B.TXT C.TXT D.TXT ");
  disk.UseWorkers(nullptr);
}

}  // namespace
