#include "disk/name_store.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace {

// Host names as uploaders make them: blanks, line ends, escapes, UTF-8, bytes that are no
// text, and a name spelled like the store's "same as the host name" mark.
std::vector<StoredName> Sample() {
  std::vector<StoredName> names = {
      {" lead", "LEA~1234", 7, 1, false},
      {"=", "", 8, 0, false},
      {"A.TXT", "", 9, 1700000000123456789, false},
      {"back\\slash\x7f", "BAC~ZZZZ", 10, 5, false},
      {"line\nend\r.txt", "LIN~0000.TXT", 0xffffffffffffffffull, -1, false},
      {"sub dir", "SUB~ABCD", 11, 6, true},
      {"\xc3\xa5r \xff.txt", "\x86R~X.TXT", 12, 7, false},
  };
  return names;
}

// Each name as one text, to be compared after the views are gone.
std::string Spelled(const StoredName& name) {
  return std::string(name.host) + "|" + std::string(name.dos) + "|" + std::to_string(name.inode) +
         "|" + std::to_string(name.stamp) + (name.directory ? "|D" : "|F");
}
std::vector<std::string> Spelled(const std::vector<StoredName>& names) {
  std::vector<std::string> out;
  for (const StoredName& name : names) out.push_back(Spelled(name));
  return out;
}

// What a text or a store hands on.
struct Collected {
  std::vector<std::string> names;
  StoredNameVisitor visitor() {
    return [this](const StoredName& name) { names.push_back(Spelled(name)); };
  }
};

bool WriteNames(const NameStore& store, uint64_t device, uint64_t inode,
                const std::vector<StoredName>& names) {
  return store.Write(device, inode, names.size(), [&](size_t i) { return names[i]; });
}

TEST(NameStore, TextReadsBackAsItWasWritten) {
  const std::vector<StoredName> names = Sample();
  const std::string text = FormatStoredNames(names);
  // Every entry is one line; nothing of a host name can break one.
  size_t lines = 0;
  for (char c : text) lines += c == '\n';
  EXPECT_EQ(lines, names.size() + 2);
  Collected read;
  ASSERT_TRUE(ParseStoredNames(text, read.visitor()));
  EXPECT_EQ(read.names, Spelled(names));
  Collected none;
  EXPECT_TRUE(ParseStoredNames(FormatStoredNames({}), none.visitor()));
  EXPECT_TRUE(none.names.empty());
}

TEST(NameStore, ADamagedTextIsNoneAtAll) {
  const std::string good = FormatStoredNames(Sample());
  std::vector<std::pair<std::string, std::string>> damaged;
  for (size_t cut = 0; cut < good.size(); cut += 7) {
    damaged.emplace_back("cut at " + std::to_string(cut), good.substr(0, cut));
  }
  for (size_t at = 0; at < good.size(); at += 5) {
    std::string changed = good;
    changed[at] = static_cast<char>(changed[at] ^ 0x20);
    damaged.emplace_back("byte " + std::to_string(at) + " changed", changed);
  }
  damaged.emplace_back("a line given twice", [&] {
    std::vector<StoredName> names = Sample();
    names.insert(names.begin() + 2, names[2]);
    return FormatStoredNames(names);
  }());
  damaged.emplace_back("out of order", [&] {
    std::vector<StoredName> names = Sample();
    std::swap(names[0], names[1]);
    return FormatStoredNames(names);
  }());
  damaged.emplace_back("the end line doubled", good + good.substr(good.rfind("END")));
  for (const auto& [what, bytes] : damaged) {
    Collected read;
    EXPECT_FALSE(ParseStoredNames(bytes, read.visitor())) << what;
  }
}

struct StoreDir {
  std::string path;
  StoreDir() {
    char tmpl[] = "/tmp/quilldex-store-XXXXXX";
    path = mkdtemp(tmpl);
    path += "/QUILLDEX.NAM";
  }
  ~StoreDir() {
    const std::string top = path.substr(0, path.rfind('/'));
    std::string command = "rm -rf '" + top + "'";
    if (system(command.c_str()) != 0) {
    }
  }
  std::vector<std::string> Files() const {
    std::vector<std::string> out;
    DIR* dir = opendir(path.c_str());
    if (!dir) return out;
    while (dirent* e = readdir(dir)) {
      const std::string name = e->d_name;
      if (name != "." && name != "..") out.push_back(name);
    }
    closedir(dir);
    return out;
  }
};

TEST(NameStore, WritesOnlyOnceStartedAndOnlyWhenWritable) {
  StoreDir dir;
  {
    NameStore trial(dir.path, /*writable=*/false);
    int error = 0;
    EXPECT_TRUE(trial.StartWriting(&error));
    EXPECT_FALSE(WriteNames(trial, 1, 2, Sample()));
    EXPECT_FALSE(trial.writable());
  }
  EXPECT_NE(access(dir.path.c_str(), F_OK), 0);  // a trial makes not even the directory

  NameStore store(dir.path, /*writable=*/true);
  EXPECT_FALSE(WriteNames(store, 1, 2, Sample()));  // not before the run holds its locks
  EXPECT_NE(access(dir.path.c_str(), F_OK), 0);
  int error = 0;
  ASSERT_TRUE(store.StartWriting(&error));
  struct stat st;
  ASSERT_EQ(stat(dir.path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_TRUE(WriteNames(store, 0x803, 0x1a2b3c, Sample()));
  EXPECT_EQ(dir.Files(), std::vector<std::string>{"803-1a2b3c"});
  Collected read;
  ASSERT_TRUE(store.Read(0x803, 0x1a2b3c, read.visitor()));
  EXPECT_EQ(read.names, Spelled(Sample()));
  EXPECT_FALSE(store.Read(0x803, 0x1a2b3d, read.visitor()));

  // Written again: one file, the new names; then forgotten.
  std::vector<StoredName> fewer = Sample();
  fewer.resize(2);
  ASSERT_TRUE(WriteNames(store, 0x803, 0x1a2b3c, fewer));
  EXPECT_EQ(dir.Files(), std::vector<std::string>{"803-1a2b3c"});
  Collected again_read;
  ASSERT_TRUE(store.Read(0x803, 0x1a2b3c, again_read.visitor()));
  EXPECT_EQ(again_read.names, Spelled(fewer));
  store.Forget(0x803, 0x1a2b3c);
  EXPECT_FALSE(store.Read(0x803, 0x1a2b3c, read.visitor()));

  // Read by another store: a damaged file is none, a link is never followed.
  const std::string file = dir.path + "/803-1";
  int fd = open(file.c_str(), O_WRONLY | O_CREAT, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, "QUILLDEX NAMES 1\nF 1 0 = A\n", 27), 27);
  close(fd);
  ASSERT_EQ(symlink((dir.path + "/803-1").c_str(), (dir.path + "/803-2").c_str()), 0);
  ASSERT_TRUE(WriteNames(store, 0x803, 0x3, Sample()));
  ASSERT_EQ(symlink((dir.path + "/803-3").c_str(), (dir.path + "/803-4").c_str()), 0);
  NameStore again(dir.path, true);
  EXPECT_FALSE(again.Read(0x803, 0x1, read.visitor()));
  EXPECT_FALSE(again.Read(0x803, 0x4, read.visitor()));
  EXPECT_TRUE(again.Read(0x803, 0x3, read.visitor()));
}

TEST(NameStore, ABigDirectoryReadsBackAcrossThePieces) {
  // Lines of every length around the pieces' edges, host names with escapes among them.
  std::vector<std::string> hosts;
  for (int i = 0; i < 5000; ++i) {
    hosts.push_back(std::string(static_cast<size_t>(i % 200 + 1), 'a') + (i % 7 ? "" : "\n") +
                    std::to_string(100000 + i));
  }
  std::sort(hosts.begin(), hosts.end());
  std::vector<StoredName> names;
  for (size_t i = 0; i < hosts.size(); ++i) {
    names.push_back({hosts[i], i % 3 ? "" : "AAA~ZZZZ.TXT", i + 1, static_cast<int64_t>(i * 7),
                     i % 5 == 0});
  }
  StoreDir dir;
  NameStore store(dir.path, true);
  int error = 0;
  ASSERT_TRUE(store.StartWriting(&error));
  ASSERT_TRUE(WriteNames(store, 1, 2, names));
  Collected read;
  ASSERT_TRUE(store.Read(1, 2, read.visitor()));
  EXPECT_EQ(read.names, Spelled(names));
}

TEST(NameStore, WorkFilesOfEndedRunsGoWhenWritingStarts) {
  StoreDir dir;
  ASSERT_EQ(mkdir(dir.path.c_str(), 0700), 0);
  // A work file of a process that is gone (no process has an id this high), and one of a
  // process still running (this one): only the first goes.
  const std::string gone = dir.path + "/.803-1.2147483646.0.new";
  const std::string running = dir.path + "/.803-1." + std::to_string(getppid()) + ".0.new";
  for (const std::string& path : {gone, running}) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    close(fd);
  }
  NameStore store(dir.path, true);
  int error = 0;
  ASSERT_TRUE(store.StartWriting(&error));
  EXPECT_NE(access(gone.c_str(), F_OK), 0);
  EXPECT_EQ(access(running.c_str(), F_OK), 0);
}

}  // namespace
