/*
 * Checks, on a real disk over a temporary directory, that a failure's operation, DOS path, errno
 * and host path can be read back after it, and that threads do not see each other's failures. Each
 * test makes its own directory, wraps a disk over it and removes the directory at its end.
 */
#include "disk/error_keeping_disk.h"

#include <errno.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <thread>

#include "disk/real_disk.h"

namespace {

TEST(ErrorKeepingDisk, KeepsTheCauseOfTheLastFailure) {
  char made[] = "/tmp/quilldex-causes-XXXXXX";
  ASSERT_NE(mkdtemp(made), nullptr);
  const std::string root = made;
  std::filesystem::create_directories(root + "/AREA/SUB");
  std::ofstream(root + "/AREA/RO.TXT") << "x";
  RealDisk real({{'C', root}}, root);
  ErrorKeepingDisk disk(&real);
  struct Case {
    const char* what;
    std::function<int()> operation;
    const char* name;
    const char* path;
    int error;  // 0: found by the disk layer itself (the name is in no listing): no errno
  } cases[] = {
      {"missing", [&] { int r; disk.OpenRead("C:\\AREA\\NONE.TXT", &r); return r; }, "open",
       "C:\\AREA\\NONE.TXT", 0},
      {"directory", [&] { int r; disk.OpenRead("C:\\AREA\\SUB", &r); return r; }, "open",
       "C:\\AREA\\SUB", EISDIR},
      {"erase", [&] { return disk.Erase("C:\\AREA\\GONE.TXT"); }, "erase", "C:\\AREA\\GONE.TXT",
       0},
  };
  // The cases run in order on one disk, so each failure must replace the one before it; the erase
  // comes last and is what the checks after the loop still expect.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NE(c.operation(), kIoOk);
    const IoError error = disk.LastError();
    EXPECT_STREQ(error.operation, c.name);
    EXPECT_EQ(error.path, c.path);
    EXPECT_EQ(error.error, c.error);
    // The host path is worked out only when LastError asks, here also for names that do not exist.
    EXPECT_NE(error.host_path.find("AREA"), std::string::npos) << error.host_path;
  }
  // A success keeps the failure before it; the text names all of it.
  int result = kIoOk;
  EXPECT_TRUE(disk.OpenRead("C:\\AREA\\RO.TXT", &result));
  const IoError last = disk.LastError();
  EXPECT_EQ(IoErrorText(last), "erase(C:\\AREA\\GONE.TXT, " + last.host_path +
                                   "): file not found");
  // With errno 0 the words come from the result code, and an empty host path leaves out the comma.
  EXPECT_EQ(IoErrorText(IoError{.result = kIoAccessDenied, .operation = "create", .path = "X"}),
            "create(X): access denied");
  std::filesystem::remove_all(root);
}

TEST(ErrorKeepingDisk, EachThreadKeepsItsOwnCause) {
  char made[] = "/tmp/quilldex-causes-XXXXXX";
  ASSERT_NE(mkdtemp(made), nullptr);
  const std::string root = made;
  std::filesystem::create_directories(root + "/AREA/SUB");
  RealDisk real({{'C', root}}, root);
  ErrorKeepingDisk disk(&real);
  // One thread fails, then another otherwise; the first still tells its own failure.
  std::promise<void> first_failed, second_failed;
  IoError first;
  // The promises force the order: this thread fails, the other fails and reads its cause, and only
  // then does this one read. A single shared slot would give it the erase.
  std::thread one([&] {
    int result = kIoOk;
    disk.OpenRead("C:\\AREA\\SUB", &result);
    first_failed.set_value();
    second_failed.get_future().wait();
    first = disk.LastError();
  });
  first_failed.get_future().wait();
  IoError second;
  std::thread([&] {
    disk.Erase("C:\\AREA\\GONE.TXT");
    second = disk.LastError();
  }).join();
  second_failed.set_value();
  one.join();
  EXPECT_STREQ(first.operation, "open");
  EXPECT_EQ(first.path, "C:\\AREA\\SUB");
  EXPECT_EQ(first.error, EISDIR);
  EXPECT_STREQ(second.operation, "erase");
  EXPECT_EQ(second.error, 0);
  EXPECT_EQ(disk.LastError().result, kIoOk);  // this thread failed at nothing
  std::filesystem::remove_all(root);
}

}  // namespace
