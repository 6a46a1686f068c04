// What the real disk does against another user who shares the area: the files the run
// writes stay its own, its work files are read and put in place only as it wrote them, and
// a file open elsewhere is never replaced.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "gtest/gtest.h"
#include "disk/file_lease.h"
#include "disk/real_disk.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

constexpr uid_t kNobody = 65534;


std::string ReadAll(InputFile& in) {
  std::string all, line;
  while (in.ReadRawLine(&line)) all += line;
  return all;
}

int WriteFile(RealDisk& disk, const std::string& path, const std::string& text) {
  int result = -1;
  auto out = disk.Create(path, &result);
  if (!out) return result;
  out->Write(text);
  return out->Close();
}

TEST(RealDiskTrust, WhatTheRunTakesAsItsOwnEarlierOutput) {
  struct Case {
    const char* what;
    mode_t mode;
    bool give_away;  // owned by another user
    const char* second_name;
    bool symlink;
    bool trusted;
  } cases[] = {
      {"own, 644", 0644, false, nullptr, false, true},
      {"own, 400", 0400, false, nullptr, false, true},
      {"group may write", 0664, false, nullptr, false, false},
      {"others may write", 0606, false, nullptr, false, false},
      {"another user's", 0644, true, nullptr, false, false},
      {"a hard link", 0644, false, "other", false, false},
      {"a symbolic link", 0644, false, nullptr, true, false},
  };
  for (const Case& c : cases) {
    if (c.give_away && geteuid() != 0) continue;
    TempDir tmp;
    tmp.Write("target", "old register\r\n");
    ASSERT_EQ(chmod((tmp / "target").c_str(), c.mode), 0);
    if (c.give_away) {
      ASSERT_EQ(chown((tmp / "target").c_str(), kNobody, kNobody), 0);
    }
    if (c.second_name) {
      ASSERT_EQ(link((tmp / "target").c_str(), (tmp / c.second_name).c_str()), 0);
    }
    const char* name = "target";
    if (c.symlink) {
      ASSERT_EQ(symlink("target", (tmp / "pointer").c_str()), 0);
      name = "pointer";
    }
    fs::create_directory(tmp / "run");
    RealDisk disk({{'C', tmp.path}}, tmp / "run");
    int result = -1;
    auto in = disk.OpenRead(std::string("C:\\") + name, &result);
    ASSERT_TRUE(in) << c.what;
    EXPECT_EQ(disk.OwnedByRun(*in), c.trusted) << c.what;
    // A file of several names reads as a link does: as empty.
    EXPECT_EQ(ReadAll(*in), c.second_name || c.symlink ? "" : "old register\r\n") << c.what;
  }
}

TEST(RealDiskTrust, WhatTheRunWritesIsItsOwnAndOnlyACleanedFileKeepsItsOwner) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give files away";
  TempDir tmp;
  fs::create_directory(tmp / "run");
  RealDisk disk({{'C', tmp.path}}, tmp / "run");
  // Never open to others' writes, whatever the umask lets through.
  const mode_t created = 0644 & ~[] { mode_t m = umask(0); umask(m); return m; }();
  // Another user's files under the names the run writes: a register (also a read-only one,
  // planted to keep the run out), the news file (made anew after a rename), a cleaned text.
  for (const char* name : {"REGISTER.DIR", "LOCKED.DIR", "NEWS.TXT", "UPLOAD.TXT"}) {
    tmp.Write(name, "planted\r\n");
    chown((tmp / name).c_str(), kNobody, kNobody);
    chmod((tmp / name).c_str(), 0666);
  }
  chmod((tmp / "LOCKED.DIR").c_str(), 0444);
  ASSERT_EQ(WriteFile(disk, "C:\\.REGISTER.NEW", "mine\r\n"), kIoOk);
  ASSERT_EQ(disk.Replace("C:\\.REGISTER.NEW", "C:\\REGISTER.DIR"), kIoOk);
  ASSERT_EQ(WriteFile(disk, "C:\\.REGISTER.NEW", "mine\r\n"), kIoOk);
  ASSERT_EQ(disk.Replace("C:\\.REGISTER.NEW", "C:\\LOCKED.DIR"), kIoOk);
  ASSERT_EQ(disk.Rename("C:\\NEWS.TXT", "C:\\111.$$$"), kIoOk);
  ASSERT_EQ(WriteFile(disk, "C:\\NEWS.TXT", "news\r\n"), kIoOk);
  for (const char* name : {"REGISTER.DIR", "LOCKED.DIR", "NEWS.TXT"}) {
    const struct stat st = tmp.Stat(name);
    EXPECT_EQ(st.st_uid, 0u) << name;
    EXPECT_EQ(st.st_mode & 0777, created) << name;
  }
  // A register of the run's own keeps its bits, but for others' writes: the next run is to
  // trust it.
  tmp.Write("OWN.DIR", "old\r\n");
  chmod((tmp / "OWN.DIR").c_str(), 0660);
  ASSERT_EQ(WriteFile(disk, "C:\\.REGISTER.NEW", "mine\r\n"), kIoOk);
  ASSERT_EQ(disk.Replace("C:\\.REGISTER.NEW", "C:\\OWN.DIR"), kIoOk);
  EXPECT_EQ(tmp.Stat("OWN.DIR").st_mode & 0777, 0640u);
  EXPECT_EQ(tmp.Read("LOCKED.DIR"), "mine\r\n");
  // A read-only register of the run's own stays as the operator made it.
  chown((tmp / "LOCKED.DIR").c_str(), 0, 0);
  chmod((tmp / "LOCKED.DIR").c_str(), 0444);
  ASSERT_EQ(WriteFile(disk, "C:\\.REGISTER.NEW", "again\r\n"), kIoOk);
  EXPECT_EQ(disk.Replace("C:\\.REGISTER.NEW", "C:\\LOCKED.DIR"), kIoAccessDenied);

  chmod((tmp / "UPLOAD.TXT").c_str(), 0640);
  FileIdentity was;
  ASSERT_TRUE(disk.GetFileIdentity("C:\\UPLOAD.TXT", &was));
  ASSERT_EQ(WriteFile(disk, "C:\\.QUILLDEX.$$$", "cleaned\r\n"), kIoOk);
  ASSERT_EQ(disk.ReplaceOriginal("C:\\.QUILLDEX.$$$", "C:\\UPLOAD.TXT", &was), kIoOk);
  const struct stat st = tmp.Stat("UPLOAD.TXT");
  EXPECT_EQ(st.st_uid, kNobody);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(tmp.Read("UPLOAD.TXT"), "cleaned\r\n");
}

TEST(RealDiskTrust, AWorkFileIsReadBackAndPutInPlaceOnlyAsTheRunWroteIt) {
  // What another process may do to the work file's name between the run's close and its
  // rename: nothing, swap another file in, add to it, or link it elsewhere.
  enum Change { kNone, kSwapped, kAppended, kLinked };
  for (Change change : {kNone, kSwapped, kAppended, kLinked}) {
    TempDir tmp;
    tmp.Write("REGISTER.DIR", "old\r\n");
    fs::create_directory(tmp / "run");
    RealDisk disk({{'C', tmp.path}}, tmp / "run");
    int result = -1;
    auto out = disk.Create("C:\\.REGISTER.NEW", &result);
    ASSERT_TRUE(out);
    out->Write("the run's register\r\n");
    // Read back through its descriptor, whatever the name holds meanwhile.
    fs::rename(tmp / ".REGISTER.NEW", tmp / "moved");
    tmp.Write(".REGISTER.NEW", "someone else's\r\n");
    auto in = out->ReadBack();
    ASSERT_TRUE(in);
    EXPECT_EQ(ReadAll(*in), "the run's register\r\n");
    in.reset();
    ASSERT_EQ(out->Close(), kIoOk);
    fs::remove(tmp / ".REGISTER.NEW");
    fs::rename(tmp / "moved", tmp / ".REGISTER.NEW");
    switch (change) {
      case kNone: break;
      case kSwapped:
        fs::rename(tmp / ".REGISTER.NEW", tmp / "moved");
        tmp.Write(".REGISTER.NEW", "the run's register\r\n");  // even the same bytes
        break;
      case kAppended: {
        std::ofstream(tmp / ".REGISTER.NEW", std::ios::app) << "more\r\n";
        break;
      }
      case kLinked: fs::create_hard_link(tmp / ".REGISTER.NEW", tmp / "link"); break;
    }
    const int replaced = disk.Replace("C:\\.REGISTER.NEW", "C:\\REGISTER.DIR");
    EXPECT_EQ(replaced, change == kNone ? kIoOk : kIoSharingViolation) << change;
    EXPECT_EQ(tmp.Read("REGISTER.DIR"), change == kNone ? "the run's register\r\n" : "old\r\n")
        << change;
  }
}

TEST(RealDiskTrust, ACleanedCopyLeavesAFileThatIsOpenElsewhereOrChanged) {
  enum Case { kQuiet, kOpenElsewhere, kGrown, kSwapped };
  for (Case c : {kQuiet, kOpenElsewhere, kGrown, kSwapped}) {
#ifdef QUILLDEX_PORTABLE_HOST
    // Only a write lease (Linux's) tells of a writer that holds the file open unwritten.
    if (c == kOpenElsewhere) continue;
#endif
    TempDir tmp;
    tmp.Write("UPLOAD.TXT", "text\r\nCALL OUR BBS\r\n");
    fs::create_directory(tmp / "run");
    RealDisk disk({{'C', tmp.path}}, tmp / "run");
    FileIdentity was;
    ASSERT_TRUE(disk.GetFileIdentity("C:\\UPLOAD.TXT", &was));
    ASSERT_EQ(WriteFile(disk, "C:\\.QUILLDEX.$$$", "text\r\n"), kIoOk);
    int writer = -1;
    if (c == kOpenElsewhere) writer = open((tmp / "UPLOAD.TXT").c_str(), O_WRONLY | O_APPEND);
    if (c == kGrown) std::ofstream(tmp / "UPLOAD.TXT", std::ios::app) << "more\r\n";
    if (c == kSwapped) {
      fs::rename(tmp / "UPLOAD.TXT", tmp / "away");
      fs::copy_file(tmp / "away", tmp / "UPLOAD.TXT");
    }
    const std::string before = tmp.Read("UPLOAD.TXT");
    const int replaced = disk.ReplaceOriginal("C:\\.QUILLDEX.$$$", "C:\\UPLOAD.TXT", &was);
    EXPECT_EQ(replaced, c == kQuiet ? kIoOk : kIoSharingViolation) << c;
    EXPECT_EQ(tmp.Read("UPLOAD.TXT"), c == kQuiet ? "text\r\n" : before) << c;
    if (c != kQuiet) {
      EXPECT_TRUE(fs::exists(tmp / ".QUILLDEX.$$$")) << c;  // the caller's to erase
    } else {
      EXPECT_FALSE(fs::exists(tmp / ".QUILLDEX.$$$"));
    }
    if (writer >= 0) {
      // The writer's bytes still reach the file under its name.
      ASSERT_EQ(write(writer, "late\r\n", 6), 6);
      close(writer);
      EXPECT_EQ(tmp.Read("UPLOAD.TXT"), before + "late\r\n");
    }
  }
}

TEST(RealDiskTrust, ALeaseBrokenByAnotherOpenerDoesNotEndTheProcess) {
#ifdef QUILLDEX_PORTABLE_HOST
  GTEST_SKIP() << "write leases (F_SETLEASE) are Linux's: a portable build takes none";
#endif
  TempDir tmp;
  tmp.Write("new", "n");
  tmp.Write("file", "f");
  const pid_t holder = fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    // What a run does: puts a file in place once (which readies the process for leases),
    // then holds a lease that another process breaks by opening the file.
    const int dir = open(tmp.path.c_str(), O_RDONLY | O_DIRECTORY);
    int original = open((tmp / "file").c_str(), O_RDONLY);
    struct stat checked;
    fstat(original, &checked);
    if (ReplaceUnlessOpened(dir, "new", dir, "file", original, checked) != 0) _exit(2);
    close(original);
    original = open((tmp / "file").c_str(), O_RDONLY);
    if (fcntl(original, F_SETLEASE, F_WRLCK) != 0) _exit(0);  // no leases here: nothing to see
    const pid_t opener = fork();
    if (opener == 0) {
      // Gives up at once, but the lease is broken all the same (the holder is signalled).
      open((tmp / "file").c_str(), O_WRONLY | O_NONBLOCK);
      _exit(0);
    }
    waitpid(opener, nullptr, 0);
    usleep(100 * 1000);  // a signal that ends the process would have come by now
    _exit(fcntl(original, F_GETLEASE) == F_WRLCK ? 3 : 0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(holder, &status, 0), holder);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0) << "2: the first replace failed; 3: the break went unseen";
}

}  // namespace
