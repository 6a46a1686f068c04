/*
 * Checks that identities asked for in bulk by IdentitiesOf agree with those GetFileIdentity gives
 * name by name, on real files in a temporary directory mapped as drive C:. One test compares the
 * two over a mixed list of names, with and without lent worker threads. The other changes a file
 * after a search, to tell identities kept from that search from ones stat'ed at the time of the
 * call.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "disk/real_disk.h"
#include "process/worker_pool.h"
#include "support/temp_dir.h"

namespace {

TEST(RealDiskIdentities, AllAtOnceAsOneByOne) {
  TempDir tmp;
  tmp.MakeDir("run");
  tmp.MakeDir("AREA");
  tmp.MakeDir("AREA/SUB");
  std::vector<std::string> names;
  for (int i = 0; i < 150; ++i) {
    const std::string name = "F" + std::to_string(i) + ".TXT";
    // File i holds i bytes, so F0.TXT is empty and an answer put at the wrong index shows.
    tmp.Write("AREA/" + name, std::string(static_cast<size_t>(i), 'x'));
    names.push_back(name);
  }
  chmod((tmp / "AREA/F3.TXT").c_str(), 0444);
  ASSERT_EQ(symlink((tmp / "AREA/F1.TXT").c_str(), (tmp / "AREA/LINK.TXT").c_str()), 0);
  // A link, a directory and a name that is not there give nothing, as GetFileIdentity.
  names.insert(names.begin() + 7, "LINK.TXT");
  // Index 70 counts LINK.TXT, already put in at 7; F3.TXT lies before both and stays at index 3.
  names.insert(names.begin() + 70, "SUB");
  names.push_back("GONE.TXT");
  for (unsigned threads : {0u, 4u}) {
    RealDisk disk({{'C', tmp.path}}, tmp / "run");
    WorkerPool pool(threads);
    if (threads > 0) disk.UseWorkers(&pool);
    std::vector<FileIdentity> identities;
    std::vector<uint8_t> found;
    ASSERT_TRUE(disk.IdentitiesOf("C:\\AREA", names, &identities, &found));
    ASSERT_EQ(identities.size(), names.size());
    ASSERT_EQ(found.size(), names.size());
    for (size_t i = 0; i < names.size(); ++i) {
      FileIdentity one;
      const bool is = disk.GetFileIdentity("C:\\AREA\\" + names[i], &one);
      EXPECT_EQ(found[i] != 0, is) << names[i];
      if (is) {
        EXPECT_TRUE(identities[i] == one) << names[i];
      }
    }
    EXPECT_EQ(found[7], 0);
    EXPECT_EQ(found[70], 0);
    EXPECT_EQ(found.back(), 0);
    EXPECT_TRUE(identities[3].read_only);  // F3.TXT
    // The pool is declared after the disk and so destroyed first: the disk must let go of it here.
    disk.UseWorkers(nullptr);
  }
}

TEST(RealDiskIdentities, WhatTheListingStatedWhenAskedToKeepIt) {
  TempDir tmp;
  tmp.MakeDir("run");
  tmp.MakeDir("AREA");
  tmp.Write("AREA/A.ZIP", "one");
  tmp.Write("AREA/B.ZIP", "two");
  RealDisk disk({{'C', tmp.path}}, tmp / "run");
  // Asked for before the search, and by the same thread, as identities are kept per thread while a
  // search stats its entries.
  disk.KeepListedIdentities(true);
  std::vector<SearchRec> entries;
  ASSERT_EQ(disk.FindEntries("C:\\AREA\\*.*", kSearchFiles, &entries), kIoOk);
  FileIdentity listed;
  ASSERT_TRUE(disk.GetFileIdentity("C:\\AREA\\A.ZIP", &listed));
  // Grows from 3 to 25 bytes, so a stat made now would differ from the listed one.
  tmp.Write("AREA/A.ZIP", "changed since the listing");
  std::vector<FileIdentity> identities;
  std::vector<uint8_t> found;
  // This call also takes the kept set away: another would stat the files anew.
  ASSERT_TRUE(disk.IdentitiesOf("C:\\AREA", {"A.ZIP", "B.ZIP"}, &identities, &found));
  EXPECT_TRUE(found[0] && found[1]);
  EXPECT_TRUE(identities[0] == listed);  // as the listing found it
  // Not kept: as it is now.
  disk.KeepListedIdentities(false);
  ASSERT_EQ(disk.FindEntries("C:\\AREA\\*.*", kSearchFiles, &entries), kIoOk);
  tmp.Write("AREA/A.ZIP", "and changed again, longer");
  ASSERT_TRUE(disk.IdentitiesOf("C:\\AREA", {"A.ZIP"}, &identities, &found));
  FileIdentity now;
  ASSERT_TRUE(disk.GetFileIdentity("C:\\AREA\\A.ZIP", &now));
  EXPECT_TRUE(identities[0] == now);
  EXPECT_FALSE(identities[0] == listed);
}

}  // namespace
