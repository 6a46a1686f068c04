#include "disk/host_directory.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>

#include <string>
#include <vector>

#include "dos/dos_names.h"
#include "gtest/gtest.h"
#include "support/temp_dir.h"

namespace {

struct Listed {
  std::string host, dos;
};

/// Every entry found by its DOS name (as typed and upper-cased) and by its host name, and
/// counted, as read and after the names changed.
void ExpectFound(const DirectoryNames& names, const std::vector<Listed>& entries) {
  EXPECT_EQ(names.size(), entries.size());
  size_t seen = 0;
  names.ForEach([&](uint32_t, const NamedEntry&) { ++seen; });
  EXPECT_EQ(seen, entries.size());
  for (const Listed& e : entries) {
    NamedEntry entry;
    ASSERT_TRUE(names.Find(e.dos, &entry)) << e.dos;
    EXPECT_EQ(entry.host, e.host);
    EXPECT_EQ(entry.dos, e.dos);
    std::string lower = e.dos;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    ASSERT_TRUE(names.Find(lower, &entry)) << lower;
    EXPECT_EQ(entry.dos, e.dos);
    std::string dos;
    ASSERT_TRUE(names.DosNameOf(e.host, &dos)) << e.host;
    EXPECT_EQ(dos, e.dos);
  }
  NamedEntry none;
  EXPECT_FALSE(names.Find("NONE.TXT", &none));
  std::string dos;
  EXPECT_FALSE(names.DosNameOf("none.txt", &dos));
}

// A directory whose names are all DOS names is looked up without tables of its own: it must
// be found, counted and changed as any other.
TEST(DirectoryNames, FindsAndCountsEveryEntryAsReadAndAsChanged) {
  const std::vector<std::vector<Listed>> cases = {
      {{"A.TXT", "A.TXT"}, {"B.ZIP", "B.ZIP"}, {"C", "C"}, {"Z0000001.DAT", "Z0000001.DAT"}},
      {{"A.TXT", "A.TXT"}, {"long name.text", DosAlias("long name.text", 0)}, {"b.zip", "B.ZIP"}},
      {},
  };
  for (const std::vector<Listed>& listing : cases) {
    TempDir tmp;
    tmp.MakeDir("D");
    for (const Listed& e : listing) tmp.Write("D/" + e.host, "x");
    const int fd = open((tmp / "D").c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    DirectoryNames names;
    int error = 0;
    ASSERT_TRUE(names.Load(fd, &error));
    std::vector<Listed> now = listing;
    ExpectFound(names, now);
    EXPECT_EQ(names.Add("NEW.TXT", EntryKind::kOther), "NEW.TXT");
    now.push_back({"NEW.TXT", "NEW.TXT"});
    ExpectFound(names, now);
    if (!listing.empty()) {
      names.Remove(listing.front().host);
      now.erase(now.begin());
      ExpectFound(names, now);
      NamedEntry gone;
      EXPECT_FALSE(names.Find(listing.front().dos, &gone));
    }
    close(fd);
  }
}

// A listing of many entries is read again with the same names.
TEST(DirectoryNames, ManyDosNamesReadTwice) {
  TempDir tmp;
  tmp.MakeDir("D");
  std::vector<Listed> listing;
  for (int i = 0; i < 3000; i += 7) {
    char name[16];
    std::snprintf(name, sizeof name, "F%07d.TXT", i);
    listing.push_back({name, name});
    tmp.Write(std::string("D/") + name, "");
  }
  const int fd = open((tmp / "D").c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  DirectoryNames names;
  int error = 0;
  ASSERT_TRUE(names.Load(fd, &error));
  ExpectFound(names, listing);
  ASSERT_TRUE(names.Load(fd, &error));
  ExpectFound(names, listing);
  close(fd);
}

}  // namespace
