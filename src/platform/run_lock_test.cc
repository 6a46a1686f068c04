#include "platform/run_lock.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "gtest/gtest.h"
#include "platform/real_disk.h"

namespace {

class RunLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = testing::TempDir() + "quilldex-lock-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    root = tmpl;
    std::filesystem::create_directories(root + "/bbs");
    std::filesystem::create_directories(root + "/files");
  }
  void TearDown() override { std::filesystem::remove_all(root); }

  std::string root;
};

TEST_F(RunLockTest, SecondHolderIsShutOutUntilTheFirstGoes) {
  const std::string bbs = root + "/bbs", files = root + "/files";
  size_t busy = 99;
  // One directory under two spellings is locked once, or the run would shut itself out.
  std::unique_ptr<DirectoryLock> first = LockHostDirectories({bbs, files, bbs + "/."}, &busy);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(LockHostDirectories({root, files}, &busy), nullptr);
  EXPECT_EQ(busy, 1u);
  EXPECT_EQ(LockHostDirectories({bbs + "/"}, &busy), nullptr);
  EXPECT_EQ(busy, 0u);
  first.reset();
  EXPECT_NE(LockHostDirectories({bbs, files}, &busy), nullptr);
}

TEST_F(RunLockTest, WhatCannotBeLockedIsPassedOver) {
  // A link is not followed to the directory it names; a missing path, a file and an empty
  // path lock nothing; none of them stops the others being locked.
  ASSERT_EQ(symlink((root + "/files").c_str(), (root + "/link").c_str()), 0);
  std::filesystem::create_directories(root + "/plain");
  std::FILE* file = std::fopen((root + "/plain/file").c_str(), "w");
  ASSERT_NE(file, nullptr);
  std::fclose(file);
  size_t busy = 99;
  std::unique_ptr<DirectoryLock> lock = LockHostDirectories(
      {root + "/link", root + "/none", root + "/plain/file", "", root + "/bbs"}, &busy);
  ASSERT_NE(lock, nullptr);
  EXPECT_NE(LockHostDirectories({root + "/files"}, &busy), nullptr);
  EXPECT_EQ(LockHostDirectories({root + "/bbs"}, &busy), nullptr);
}

TEST_F(RunLockTest, RealDiskNamesTheBusyDirectoryByItsDosPath) {
  RealDisk disk({{'C', root}}, root + "/bbs");
  std::string busy;
  std::unique_ptr<DirectoryLock> first =
      disk.LockDirectories({disk.CurrentDirectory(), "C:\\FILES"}, &busy);
  ASSERT_NE(first, nullptr);
  RealDisk other({{'C', root}}, root);
  EXPECT_EQ(other.LockDirectories({other.CurrentDirectory(), "FILES"}, &busy), nullptr);
  EXPECT_EQ(busy, "FILES");
}

}  // namespace
