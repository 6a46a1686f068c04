#include "register/examined_store.h"

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <utility>

#include "gtest/gtest.h"
#include "support/test_host.h"

namespace {

constexpr int64_t kSecond = 1000000000;
constexpr int64_t kNow = int64_t{1700000000} * kSecond;
constexpr uint64_t kPrint = 0x1234;

ExaminedFile Examined(uint64_t inode, bool text, bool archive) {
  ExaminedFile file;
  file.identity = {.device = 7, .inode = inode, .size = 1000 + static_cast<int64_t>(inode),
                   .modified_ns = kNow - 100 * kSecond, .changed_ns = kNow - 50 * kSecond};
  file.text_known = text;
  file.archive_known = archive;
  if (text) file.plain_text = inode % 2 == 0;
  if (text) file.binary = inode % 2 == 1;
  if (archive) file.archive_bytes = static_cast<int64_t>(inode) * 10;
  return file;
}

/// A store of two directories, saved: C:\AREA with A.TXT (text), B.ZIP (archive) and C.EXE
/// (both, lines left), C:\AREA\SUB with D.DAT.
void WriteTwo(TestHost& host) {
  ExaminedStore store(*host.disk, kPrint, /*read=*/true, /*write=*/true);
  store.BeginDirectory("C:\\AREA", kNow);
  store.Note("A.TXT", Examined(1, true, false));
  store.Note("B.ZIP", Examined(2, false, true));
  ExaminedFile both = Examined(3, true, true);
  both.lines_left = LeftAloneReason::kReadOnly;
  both.identity.read_only = true;
  store.Note("C.EXE", both);
  store.EndDirectory();
  store.BeginDirectory("C:\\AREA\\SUB", kNow);
  store.Note("D.DAT", Examined(4, true, false));
  store.EndDirectory();
  ASSERT_TRUE(store.Save());
  ASSERT_TRUE(host.Exists(kExaminedStoreName));
  ASSERT_FALSE(host.Exists(kExaminedStoreWorkName));
}

/// How many of the four files a store read now vouches for, with their identities as noted.
int Vouched(TestHost& host, uint64_t fingerprint = kPrint) {
  ExaminedStore store(*host.disk, fingerprint, true, false);
  int found = 0;
  // The walk may come to the directories in another order than the store holds them.
  store.BeginDirectory("C:\\AREA\\SUB", kNow);
  found += store.Find("D.DAT", Examined(4, true, false).identity) != nullptr;
  store.BeginDirectory("c:\\area", kNow);
  found += store.Find("A.TXT", Examined(1, true, false).identity) != nullptr;
  found += store.Find("B.ZIP", Examined(2, false, true).identity) != nullptr;
  FileIdentity read_only = Examined(3, true, true).identity;
  read_only.read_only = true;
  found += store.Find("C.EXE", read_only) != nullptr;
  return found;
}

TEST(ExaminedStore, KeepsWhatWasFoundForTheSameFileOnly) {
  TestHost host;
  WriteTwo(host);
  EXPECT_EQ(Vouched(host), 4);
  ExaminedStore store(*host.disk, kPrint, true, true);
  store.BeginDirectory("C:\\AREA", kNow);
  const ExaminedFile* a = store.Find("A.TXT", Examined(1, true, false).identity);
  ASSERT_NE(a, nullptr);
  EXPECT_TRUE(a->text_known && a->binary && !a->plain_text && !a->archive_known);
  EXPECT_FALSE(a->lines_left);
  const ExaminedFile* b = store.Find("B.ZIP", Examined(2, false, true).identity);
  ASSERT_NE(b, nullptr);
  EXPECT_TRUE(!b->text_known && b->archive_known && b->archive_bytes == 20);
  FileIdentity read_only = Examined(3, true, true).identity;
  read_only.read_only = true;
  const ExaminedFile* c = store.Find("C.EXE", read_only);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->lines_left, LeftAloneReason::kReadOnly);
  EXPECT_TRUE(c->text_known && c->binary && c->archive_known && c->archive_bytes == 30);
  EXPECT_TRUE(store.Holds("A.TXT"));
  EXPECT_FALSE(store.Holds("D.DAT"));  // of the other directory
  EXPECT_EQ(store.Find("X.TXT", Examined(1, true, false).identity), nullptr);

  // Any change of the file's identity: it is examined again.
  const FileIdentity was = Examined(1, true, false).identity;
  FileIdentity changed[] = {was, was, was, was, was, was};
  changed[0].device += 1;
  changed[1].inode += 1;
  changed[2].size += 1;
  changed[3].modified_ns += 1;
  changed[4].changed_ns += 1;
  changed[5].read_only = true;
  for (const FileIdentity& identity : changed) {
    EXPECT_EQ(store.Find("A.TXT", identity), nullptr);
  }
  store.BeginDirectory("C:\\ELSEWHERE", kNow);
  EXPECT_FALSE(store.Holds("A.TXT"));
}

TEST(ExaminedStore, OtherPatternsOrHelperTakeNothing) {
  RunSettings settings;
  settings.description_line_patterns = {"DESCRIPTION:"};
  settings.delete_file_patterns = {"WAREZ"};
  settings.remove_line_patterns = {"CALL OUR BBS"};
  const uint64_t base = ExaminationFingerprint(settings, "helper 1");
  RunSettings other[5] = {settings, settings, settings, settings, settings};
  other[0].description_line_patterns = {"DESC:"};
  other[1].delete_file_patterns = {};
  other[2].remove_line_patterns = {"CALL OUR", "BBS"};
  other[3].use_first_line = true;
  other[4].description_line_patterns = {"DESCRIPTION", ":"};
  for (const RunSettings& changed : other) {
    EXPECT_NE(ExaminationFingerprint(changed, "helper 1"), base);
  }
  EXPECT_NE(ExaminationFingerprint(settings, "helper 2"), base);
  RunSettings same = settings;
  same.mode = ListMode::kBin;  // what does not change what a file gives
  same.archive_budget = 5;
  EXPECT_EQ(ExaminationFingerprint(same, "helper 1"), base);

  TestHost host;
  WriteTwo(host);
  EXPECT_EQ(Vouched(host, kPrint + 1), 0);
}

TEST(ExaminedStore, DamageCostsOnlyWhatIsDamaged) {
  TestHost host;
  WriteTwo(host);
  const std::string whole = host.ReadFile(kExaminedStoreName);
  struct Case {
    const char* what;
    std::string bytes;
    int vouched;
  } cases[] = {
      // The first record's files: A.TXT's name changed, so its checksum fails.
      {"a file of the first record", [&] {
         std::string bytes = whole;
         bytes[bytes.find("A.TXT")] = 'X';
         return bytes;
       }(), 1},
      // The second record cut short: the first stays.
      {"the end cut off", whole.substr(0, whole.size() - 5), 3},
      {"the header only", whole.substr(0, 16), 0},
      {"another format", "QDXEXM99" + whole.substr(8), 0},
      {"garbage", std::string(200, 'x'), 0},
      {"empty", "", 0},
  };
  for (const Case& c : cases) {
    host.WriteFile(kExaminedStoreName, c.bytes);
    chmod(host.HostPath(kExaminedStoreName).c_str(), 0644);
    EXPECT_EQ(Vouched(host), c.vouched) << c.what;
  }
}

TEST(ExaminedStore, OnlyTheRunsOwnIsTaken) {
  TestHost host;
  WriteTwo(host);
  const std::string path = host.HostPath(kExaminedStoreName);
  ASSERT_EQ(Vouched(host), 4);
  chmod(path.c_str(), 0664);  // another may write it
  EXPECT_EQ(Vouched(host), 0);
  chmod(path.c_str(), 0644);
  ASSERT_EQ(link(path.c_str(), (path + ".2").c_str()), 0);  // it has another name
  EXPECT_EQ(Vouched(host), 0);
  unlink((path + ".2").c_str());
  if (geteuid() == 0) {
    ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);  // another's
    EXPECT_EQ(Vouched(host), 0);
  }
}

/// The store's inode and change time, to tell whether a run wrote it.
std::pair<ino_t, int64_t> Written(TestHost& host) {
  struct stat st {};
  stat(host.HostPath(kExaminedStoreName).c_str(), &st);
  return {st.st_ino, int64_t{st.st_ctim.tv_sec} * kSecond + st.st_ctim.tv_nsec};
}

TEST(ExaminedStore, AStoreThatComesOutTheSameIsNotWritten) {
  TestHost host;
  WriteTwo(host);
  const auto before = Written(host);
  const std::string bytes = host.ReadFile(kExaminedStoreName);
  WriteTwo(host);  // the same files noted again, in the same order
  EXPECT_EQ(Written(host), before);
  EXPECT_EQ(host.ReadFile(kExaminedStoreName), bytes);
  {
    // The first directory the same, the second gone: written anew, with the first.
    ExaminedStore store(*host.disk, kPrint, true, true);
    store.BeginDirectory("C:\\AREA", kNow);
    store.Note("A.TXT", Examined(1, true, false));
    store.Note("B.ZIP", Examined(2, false, true));
    ExaminedFile both = Examined(3, true, true);
    both.lines_left = LeftAloneReason::kReadOnly;
    both.identity.read_only = true;
    store.Note("C.EXE", both);
    store.EndDirectory();
    store.BeginDirectory("C:\\AREA\\SUB", kNow);
    store.EndDirectory();
    ASSERT_TRUE(store.Save());
  }
  EXPECT_NE(Written(host), before);
  EXPECT_EQ(Vouched(host), 3);
  // And a directory that changed in the middle: the records after it are written too.
  WriteTwo(host);
  {
    ExaminedStore store(*host.disk, kPrint, true, true);
    store.BeginDirectory("C:\\AREA", kNow);
    store.Note("A.TXT", Examined(1, true, false));
    store.EndDirectory();
    store.BeginDirectory("C:\\AREA\\SUB", kNow);
    store.Note("D.DAT", Examined(4, true, false));
    store.EndDirectory();
    ASSERT_TRUE(store.Save());
  }
  EXPECT_EQ(Vouched(host), 2);
}

TEST(ExaminedStore, WhatItKeepsAndWhenItWrites) {
  TestHost host;
  WriteTwo(host);
  const std::string before = host.ReadFile(kExaminedStoreName);
  {
    // A trial run reads it and leaves it as it is.
    ExaminedStore trial(*host.disk, kPrint, true, false);
    trial.BeginDirectory("C:\\AREA", kNow);
    trial.EndDirectory();
    EXPECT_TRUE(trial.Save());
  }
  EXPECT_EQ(host.ReadFile(kExaminedStoreName), before);
  {
    // --rescan takes nothing; a stopped run (never saved) leaves the store and no work file.
    ExaminedStore rescan(*host.disk, kPrint, false, true);
    rescan.BeginDirectory("C:\\AREA", kNow);
    EXPECT_FALSE(rescan.Holds("A.TXT"));
    rescan.Note("A.TXT", Examined(1, true, false));
    rescan.EndDirectory();
  }
  EXPECT_EQ(host.ReadFile(kExaminedStoreName), before);
  EXPECT_FALSE(host.Exists(kExaminedStoreWorkName));
  {
    // A file changed in the seconds before its directory was begun is not kept; nor is one
    // noted outside a directory, nor what was noted in a directory that did not end.
    ExaminedStore store(*host.disk, kPrint, false, true);
    store.Note("EARLY.TXT", Examined(9, true, false));
    store.BeginDirectory("C:\\AREA", kNow);
    ExaminedFile fresh = Examined(1, true, false);
    fresh.identity.changed_ns = kNow - ExaminedStore::kSettleNanoseconds + 1;
    store.Note("A.TXT", fresh);
    ExaminedFile settled = Examined(2, false, true);
    settled.identity.changed_ns = kNow - ExaminedStore::kSettleNanoseconds - 1;
    store.Note("B.ZIP", settled);
    store.Note("NOTHING.TXT", Examined(5, false, false));
    store.EndDirectory();
    store.BeginDirectory("C:\\AREA\\LEFT", kNow);
    store.Note("E.TXT", Examined(6, true, false));
    ASSERT_TRUE(store.Save());
  }
  ExaminedStore read(*host.disk, kPrint, true, false);
  read.BeginDirectory("C:\\AREA", kNow);
  EXPECT_FALSE(read.Holds("A.TXT"));
  EXPECT_FALSE(read.Holds("NOTHING.TXT"));
  EXPECT_FALSE(read.Holds("EARLY.TXT"));
  ExaminedFile settled = Examined(2, false, true);
  settled.identity.changed_ns = kNow - ExaminedStore::kSettleNanoseconds - 1;
  EXPECT_NE(read.Find("B.ZIP", settled.identity), nullptr);
  read.BeginDirectory("C:\\AREA\\LEFT", kNow);
  EXPECT_FALSE(read.Holds("E.TXT"));
  read.BeginDirectory("C:\\AREA\\SUB", kNow);
  EXPECT_FALSE(read.Holds("D.DAT"));  // not walked this time: gone from the store
  {
    // A run that keeps nothing leaves no store.
    ExaminedStore empty(*host.disk, kPrint, true, true);
    empty.BeginDirectory("C:\\AREA", kNow);
    empty.EndDirectory();
    ASSERT_TRUE(empty.Save());
  }
  EXPECT_FALSE(host.Exists(kExaminedStoreName));
}

}  // namespace
