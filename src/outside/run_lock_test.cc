#include "outside/run_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "gtest/gtest.h"
#include "disk/real_disk.h"

namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

class RunLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = testing::TempDir() + "quilldex-lock-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    root = fs::canonical(tmpl).string();
    locks_dir = root + "/locks";
    fs::create_directories(root + "/bbs");
    fs::create_directories(root + "/files");
  }
  void TearDown() override { fs::remove_all(root); }

  DirectoryIdentity IdentityOf(const std::string& path) {
    struct stat st;
    EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
    return {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
  }
  /// The entries of the lock directory.
  std::vector<std::string> LockFiles() {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(locks_dir)) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  }

  std::string root;
  std::string locks_dir;
};

TEST_F(RunLockTest, LockFileIsNamedByDeviceAndInode) {
  struct Case {
    DirectoryIdentity directory;
    const char* name;
  } cases[] = {
      {{0, 0}, "0-0.lock"},
      {{2049, 131}, "2049-131.lock"},
      {{UINT64_MAX, UINT64_MAX}, "18446744073709551615-18446744073709551615.lock"},
  };
  for (const Case& c : cases) EXPECT_EQ(LockFileName(c.directory), c.name);
  // What `stat -c %d-%i` prints for the directory, so an operator (or a test) finds it.
  struct stat st;
  ASSERT_EQ(stat(root.c_str(), &st), 0);
  EXPECT_EQ(LockFileName(IdentityOf(root)),
            std::to_string(st.st_dev) + "-" + std::to_string(st.st_ino) + ".lock");
}

TEST_F(RunLockTest, LockDirectoryOfTheUser) {
  const uid_t me = getuid();
  const uid_t user = me == 0 ? 1000 : me;  // a user who is not root
  const std::string own = root + "/run-user";
  fs::create_directories(own);
  chmod(own.c_str(), 0700);
  const std::string shared = root + "/shared";
  fs::create_directories(shared);
  chmod(shared.c_str(), 0770);
  ASSERT_EQ(symlink(own.c_str(), (root + "/link").c_str()), 0);
  if (me == 0) {
    ASSERT_EQ(chown(own.c_str(), user, user), 0);
    ASSERT_EQ(chown(shared.c_str(), user, user), 0);
  }
  const std::string fallback = "/tmp/quilldex-" + std::to_string(user);
  struct Case {
    uid_t uid;
    bool set;  // XDG_RUNTIME_DIR is set, to `xdg`
    std::string xdg;
    std::string path;
  } cases[] = {
      {0, false, "", "/run/lock/quilldex"},
      {0, true, own, "/run/lock/quilldex"},  // root's runs meet whatever their session
      {user, false, "", fallback},
      {user, true, own, own + "/quilldex"},
      {user, true, own + "/", own + "/quilldex"},
      {user, true, "", fallback},
      {user, true, "run-user", fallback},       // not absolute
      {user, true, root + "/none", fallback},   // missing
      {user, true, root + "/link", fallback},   // a link
      {user, true, shared, fallback},           // others may write it
      {user + 1, true, own, "/tmp/quilldex-" + std::to_string(user + 1)},  // another's
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LockDirectoryPath(c.uid, c.set ? c.xdg.c_str() : nullptr), c.path)
        << c.uid << " " << (c.set ? c.xdg : "(unset)");
  }
}

TEST_F(RunLockTest, LockWaitSetting) {
  struct Case {
    const char* setting;
    int seconds;
  } cases[] = {{nullptr, 60}, {"", 60},    {"0", 0},     {"5", 5},    {"3600", 3600},
               {"3601", 60},  {"-1", 60},  {" 5", 60},   {"5s", 60},  {"99999999999999999999", 60}};
  for (const Case& c : cases) {
    EXPECT_EQ(LockWaitSeconds(c.setting), c.seconds) << (c.setting ? c.setting : "(unset)");
  }
}

// The lock directory is made private when missing, and taken only when it is a real
// directory of the run's user that no one else may write.
TEST_F(RunLockTest, LockDirectoryChecks) {
  const uid_t me = geteuid();
  const mode_t old_mask = umask(0);  // the directory is private whatever the umask
  LockDirectoryRefusal refusal;
  int fd = OpenLockDirectory(locks_dir, me, &refusal);
  umask(old_mask);
  ASSERT_GE(fd, 0) << refusal.error << " " << refusal.reason;
  close(fd);
  struct stat st;
  ASSERT_EQ(lstat(locks_dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  fd = OpenLockDirectory(locks_dir, me, &refusal);  // found again as it is
  EXPECT_GE(fd, 0);
  close(fd);

  ASSERT_EQ(symlink(locks_dir.c_str(), (root + "/link").c_str()), 0);
  std::FILE* file = std::fopen((root + "/file").c_str(), "w");
  ASSERT_NE(file, nullptr);
  std::fclose(file);
  fs::create_directories(root + "/open");
  chmod((root + "/open").c_str(), 0775);
  fs::create_directories(root + "/foreign");
  uid_t owner = me;
  if (me == 0) {
    ASSERT_EQ(chown((root + "/foreign").c_str(), 65534, 65534), 0);
  } else {
    owner = me + 1;  // the directory is this user's: a run of another finds it foreign
  }
  struct Case {
    std::string path;
    uid_t uid;
    int error;
    const char* reason;
  } cases[] = {
      {root + "/link", me, 0, "a link, not a directory"},
      {root + "/file", me, 0, "not a directory"},
      {root + "/open", me, 0, "writable by other users"},
      {root + "/foreign", owner, 0, "owned by another user"},
      {root + "/none/locks", me, ENOENT, ""},
  };
  for (const Case& c : cases) {
    refusal = LockDirectoryRefusal();
    fd = OpenLockDirectory(c.path, c.uid, &refusal);
    EXPECT_EQ(fd, -1) << c.path;
    if (fd >= 0) close(fd);
    EXPECT_EQ(refusal.error, c.error) << c.path;
    EXPECT_EQ(refusal.reason, c.reason) << c.path;
  }
  // The link was not followed to make or change anything.
  ASSERT_EQ(lstat(locks_dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  EXPECT_FALSE(fs::exists(root + "/none"));
}

TEST_F(RunLockTest, SecondRunIsShutOutUntilTheFirstGoes) {
  const DirectoryIdentity bbs = IdentityOf(root + "/bbs"), files = IdentityOf(root + "/files");
  RunLocks first(locks_dir, geteuid(), milliseconds(0));
  RunLocks second(locks_dir, geteuid(), milliseconds(0));
  // Anyone may hold a lock on the directory itself: it keeps no run out.
  const int dir_fd = open((root + "/files").c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_EQ(flock(dir_fd, LOCK_EX | LOCK_NB), 0);

  size_t busy = 99;
  // One directory named twice is locked once, or the run would shut itself out.
  std::unique_ptr<RunLocks::Hold> held = first.LockNow({bbs, files, bbs}, &busy);
  ASSERT_NE(held, nullptr);
  close(dir_fd);
  struct stat st;
  ASSERT_EQ(stat((locks_dir + "/" + LockFileName(files)).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(second.LockNow({IdentityOf(root), files}, &busy), nullptr);
  EXPECT_EQ(busy, 1u);
  EXPECT_EQ(LockFiles().size(), 2u);  // the lock taken on the way went again
  EXPECT_EQ(second.LockNow({bbs}, &busy), nullptr);
  EXPECT_EQ(busy, 0u);

  // The run holding a directory gets it again at once; it goes with the last hold.
  {
    std::unique_ptr<RunLocks::Hold> again = first.LockWaiting(files, nullptr);
    ASSERT_NE(again, nullptr);
  }
  EXPECT_EQ(second.LockNow({files}, &busy), nullptr);
  held.reset();
  EXPECT_TRUE(LockFiles().empty());  // nothing is left behind
  EXPECT_NE(second.LockNow({bbs, files}, &busy), nullptr);
}

TEST_F(RunLockTest, WaitIsBoundedAndEndsWhenTheOtherGoes) {
  const DirectoryIdentity files = IdentityOf(root + "/files");
  RunLocks first(locks_dir, geteuid(), milliseconds(0));
  RunLocks second(locks_dir, geteuid(), milliseconds(300));
  size_t busy = 0;
  std::unique_ptr<RunLocks::Hold> held = first.LockNow({files}, &busy);
  ASSERT_NE(held, nullptr);

  int tries = 0;
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(second.LockWaiting(files, [&] { ++tries; }), nullptr);
  auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, milliseconds(300));
  EXPECT_LT(waited, milliseconds(3000));
  EXPECT_GT(tries, 0);

  // What is called between the tries may end the wait (a termination signal does).
  EXPECT_THROW(second.LockWaiting(files, [] { throw 1; }), int);

  // Let go while the second waits: the second takes it, on the lock file as it is now.
  std::thread letting_go([&] {
    std::this_thread::sleep_for(milliseconds(100));
    held.reset();
  });
  std::unique_ptr<RunLocks::Hold> taken = second.LockWaiting(files, nullptr);
  letting_go.join();
  ASSERT_NE(taken, nullptr);
  RunLocks third(locks_dir, geteuid(), milliseconds(0));
  EXPECT_EQ(third.LockNow({files}, &busy), nullptr);
}

TEST_F(RunLockTest, RefusedLockDirectoryLocksNothing) {
  ASSERT_EQ(symlink((root + "/bbs").c_str(), locks_dir.c_str()), 0);
  RunLocks first(locks_dir, geteuid(), milliseconds(0));
  RunLocks second(locks_dir, geteuid(), milliseconds(0));
  LockDirectoryRefusal refusal;
  EXPECT_FALSE(first.Prepare(&refusal));
  EXPECT_EQ(refusal.reason, "a link, not a directory");
  size_t busy = 0;
  const DirectoryIdentity files = IdentityOf(root + "/files");
  std::unique_ptr<RunLocks::Hold> held = first.LockNow({files}, &busy);
  EXPECT_NE(held, nullptr);
  EXPECT_NE(second.LockNow({files}, &busy), nullptr);
  EXPECT_TRUE(fs::is_empty(root + "/bbs"));  // nothing made through the link
}

TEST_F(RunLockTest, RealDiskDirectoriesByTheirDosPaths) {
  ASSERT_EQ(symlink((root + "/files").c_str(), (root + "/link").c_str()), 0);
  RealDisk disk({{'C', root}}, root + "/bbs");
  DirectoryIdentity identity;
  ASSERT_TRUE(disk.GetDirectoryIdentity("C:\\FILES", &identity));
  EXPECT_EQ(identity, IdentityOf(root + "/files"));
  ASSERT_TRUE(disk.GetDirectoryIdentity("..\\FILES\\.", &identity));
  EXPECT_EQ(identity, IdentityOf(root + "/files"));
  EXPECT_FALSE(disk.GetDirectoryIdentity("C:\\LINK", &identity));  // a link is not followed
  EXPECT_FALSE(disk.GetDirectoryIdentity("C:\\NONE", &identity));

  RunLocks locks(locks_dir, geteuid(), milliseconds(0));
  RunLocks other_locks(locks_dir, geteuid(), milliseconds(0));
  std::string busy;
  std::unique_ptr<RunLocks::Hold> first =
      LockDirectoriesNow(locks, disk, {disk.CurrentDirectory(), "C:\\FILES", "C:\\NONE"}, &busy);
  ASSERT_NE(first, nullptr);
  RealDisk other({{'C', root}}, root);
  EXPECT_EQ(LockDirectoriesNow(other_locks, other, {other.CurrentDirectory(), "FILES"}, &busy),
            nullptr);
  EXPECT_EQ(busy, "FILES");
}

// What the disk read of a directory before another run let it go (its names, a listing read
// ahead) is read again once the directory is taken: a register the other run made there is
// seen, not written over as if there were none.
TEST_F(RunLockTest, DirectoryWaitedForIsReadAfresh) {
  RealDisk disk({{'C', root}}, root + "/bbs");
  std::vector<SearchRec> entries;
  disk.FindEntries("C:\\FILES\\*.*", kSearchAll, &entries);  // its names are known now
  RunLocks other(locks_dir, geteuid(), milliseconds(0));
  RunLocks mine(locks_dir, geteuid(), milliseconds(2000));
  size_t busy = 0;
  std::unique_ptr<RunLocks::Hold> held = other.LockNow({IdentityOf(root + "/files")}, &busy);
  ASSERT_NE(held, nullptr);
  std::thread other_run([&] {
    std::this_thread::sleep_for(milliseconds(100));
    std::FILE* file = std::fopen((root + "/files/REGISTER.DIR").c_str(), "w");
    std::fputs("made by the other run\r\n", file);
    std::fclose(file);
    held.reset();
  });
  std::unique_ptr<RunLocks::Hold> taken = LockDirectoryWaiting(mine, disk, "C:\\FILES", nullptr);
  other_run.join();
  ASSERT_NE(taken, nullptr);
  int result = kIoOk;
  EXPECT_NE(disk.OpenRead("C:\\FILES\\REGISTER.DIR", &result), nullptr) << result;
}

}  // namespace

namespace {

/// Threads lock directories of their own at once, one of them waiting for a directory
/// another run holds meanwhile; a hold goes on another thread than the one that took it.
TEST_F(RunLockTest, SeveralThreadsLockDirectoriesOfTheirOwn) {
  constexpr int kThreads = 6;
  for (int i = 0; i < kThreads; ++i) fs::create_directories(root + "/d" + std::to_string(i));
  RunLocks locks(locks_dir, geteuid(), milliseconds(5000));
  RunLocks other(locks_dir, geteuid(), milliseconds(0));  // another run
  size_t busy = 0;
  std::unique_ptr<RunLocks::Hold> held_elsewhere = other.LockNow({IdentityOf(root + "/d0")}, &busy);
  ASSERT_TRUE(held_elsewhere);
  std::vector<std::unique_ptr<RunLocks::Hold>> holds(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      const DirectoryIdentity mine = IdentityOf(root + "/d" + std::to_string(i));
      if (i == 0) {
        holds[i] = locks.LockWaiting(mine, nullptr);
        return;
      }
      for (int round = 0; round < 50; ++round) {
        size_t busy_index = 0;
        auto hold = locks.LockNow({mine, IdentityOf(root + "/files")}, &busy_index);
        EXPECT_TRUE(hold);
      }
      size_t busy_index = 0;
      holds[i] = locks.LockNow({mine}, &busy_index);
    });
  }
  std::this_thread::sleep_for(milliseconds(100));
  held_elsewhere.reset();  // the waiting thread gets it now
  for (std::thread& thread : threads) thread.join();
  for (int i = 0; i < kThreads; ++i) ASSERT_TRUE(holds[i]) << i;
  EXPECT_EQ(LockFiles().size(), static_cast<size_t>(kThreads));
  // Let go on another thread than the ones that took them.
  std::thread([&] { holds.clear(); }).join();
  EXPECT_TRUE(LockFiles().empty());
}

}  // namespace
