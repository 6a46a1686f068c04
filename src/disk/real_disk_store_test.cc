// The names store as the real disk keeps it: each entry's stamp from the listing's one stat,
// and after the run's own changes, from what it changed, without reading the directory again.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "disk/pinned_directory.h"
#include "disk/real_disk.h"
#include "gtest/gtest.h"
#include "support/temp_dir.h"

namespace {

int WriteFile(RealDisk& disk, const std::string& path, const std::string& text) {
  int result = -1;
  auto out = disk.Create(path, &result);
  if (!out) return result;
  out->Write(text);
  return out->Close();
}

/// The lines the store `store` keeps of the directory `dir`.
std::vector<std::string> StoreLines(const std::string& store, const struct stat& dir) {
  char name[64];
  snprintf(name, sizeof name, "%llx-%llx", static_cast<unsigned long long>(dir.st_dev),
           static_cast<unsigned long long>(dir.st_ino));
  std::vector<std::string> lines;
  std::ifstream in(store + "/" + name, std::ios::binary);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

/// Lists the area's files once and lets it go, with a fresh store in `store`.
void KeepFreshReading(const TempDir& tmp, const std::string& store) {
  RealDisk disk({{'C', tmp.path}}, tmp.path);
  disk.KeepNamesIn(store, true);
  disk.StartKeepingNames();
  std::vector<SearchRec> found;
  ASSERT_EQ(disk.FindEntries("C:\\AREA\\*.*", kSearchFiles, &found), kIoOk);
  disk.DoneWithDirectory("C:\\AREA");
}

TEST(RealDiskStore, TheRunsOwnChangesKeepWhatAFreshReadingWould) {
  TempDir tmp, stores;
  tmp.MakeDir("area/sub");
  for (const char* name : {"keep.txt", "erase.txt", "move.txt", "clean.txt", "A long name.txt",
                           "over.txt"}) {
    tmp.Write(std::string("area/") + name, name);
  }
  {
    RealDisk disk({{'C', tmp.path}}, tmp.path);
    disk.KeepNamesIn(stores / "run", true);
    disk.StartKeepingNames();
    // Read first by a look-up, whose reading leaves the stamps to the search's stats.
    EXPECT_EQ(disk.GetAttributes("C:\\AREA\\KEEP.TXT"), kAttrArchive);
    std::vector<SearchRec> found;
    ASSERT_EQ(disk.FindEntries("C:\\AREA\\*.*", kSearchFiles, &found), kIoOk);
    ASSERT_EQ(found.size(), 6u);
    // Every way this layer changes a directory's members: a file made, one created over,
    // one erased, one renamed, one cleaned (a work file put in place of the original).
    EXPECT_EQ(WriteFile(disk, "C:\\AREA\\NEW.TXT", "new"), kIoOk);
    EXPECT_EQ(WriteFile(disk, "C:\\AREA\\OVER.TXT", "written over"), kIoOk);
    EXPECT_EQ(disk.Erase("C:\\AREA\\ERASE.TXT"), kIoOk);
    EXPECT_EQ(disk.Rename("C:\\AREA\\MOVE.TXT", "C:\\AREA\\MOVED.TXT"), kIoOk);
    FileIdentity was;
    ASSERT_TRUE(disk.GetFileIdentity("C:\\AREA\\CLEAN.TXT", &was));
    EXPECT_EQ(WriteFile(disk, "C:\\AREA\\CLEAN.$$$", "cleaned"), kIoOk);
    EXPECT_EQ(disk.ReplaceOriginal("C:\\AREA\\CLEAN.$$$", "C:\\AREA\\CLEAN.TXT", &was), kIoOk);
    // Made by another process after the reading: this run gave it no name, and the store
    // takes none for it (the directory is not read again: the next run names it).
    tmp.Write("area/late.txt", "late");
    disk.DoneWithDirectory("C:\\AREA");
  }
  EXPECT_FALSE(StoreLines(stores / "run", tmp.Stat("area")).empty());
  std::remove((tmp / "area/late.txt").c_str());
  KeepFreshReading(tmp, stores / "fresh");
  // The same names, inodes and stamps, line for line.
  const struct stat area = tmp.Stat("area");
  EXPECT_EQ(StoreLines(stores / "run", area), StoreLines(stores / "fresh", area));
}

TEST(RealDiskStore, ADirectoryTooBigToStatWithItsListingTakesTheSearchsStamps) {
  TempDir tmp, stores;
  tmp.MakeDir("area");
  const size_t files = ListingAhead::kMostEntries + 2;
  char name[32];
  for (size_t i = 0; i < files; ++i) {
    std::snprintf(name, sizeof name, "/area/F%06zu", i);
    close(open((tmp.path + name).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644));
  }
  {
    RealDisk disk({{'C', tmp.path}}, tmp.path);
    disk.KeepNamesIn(stores / "run", true);
    disk.StartKeepingNames();
    std::vector<SearchRec> found;
    ASSERT_EQ(disk.FindEntries("C:\\AREA\\*.*", kSearchFiles, &found), kIoOk);
    ASSERT_EQ(found.size(), files);
  }
  KeepFreshReading(tmp, stores / "fresh");
  const struct stat area = tmp.Stat("area");
  const std::vector<std::string> run = StoreLines(stores / "run", area);
  ASSERT_EQ(run.size(), files + 2);
  // Every file has its stamp: "F inode stamp DOS host".
  for (const std::string& line : run) {
    std::istringstream fields(line);
    std::string kind, inode, stamp;
    fields >> kind >> inode >> stamp;
    if (kind == "F") {
      EXPECT_NE(stamp, "0") << line;
    }
  }
  EXPECT_EQ(run, StoreLines(stores / "fresh", area));
}

TEST(RealDiskStore, AFileRenamedOnTheHostKeepsItsNameThoughFirstReadByALookUp) {
  TempDir tmp, stores;
  tmp.MakeDir("area");
  tmp.Write("area/tool.zip", "tool");
  tmp.Write("area/other.txt", "other");
  const auto names_of = [&](bool look_up_first) {
    RealDisk disk({{'C', tmp.path}}, tmp.path);
    disk.KeepNamesIn(stores / "run", true);
    disk.StartKeepingNames();
    if (look_up_first) {
      EXPECT_EQ(disk.GetAttributes("C:\\AREA\\OTHER.TXT"), kAttrArchive);
    }
    std::vector<SearchRec> found;
    EXPECT_EQ(disk.FindEntries("C:\\AREA\\*.*", kSearchFiles, &found), kIoOk);
    std::vector<std::string> names;
    for (const SearchRec& r : found) names.push_back(r.name + " " + std::to_string(r.size));
    disk.DoneWithDirectory("C:\\AREA");
    return names;
  };
  ASSERT_EQ(names_of(false), (std::vector<std::string>{"OTHER.TXT 5", "TOOL.ZIP 4"}));
  // Renamed on the host, and an upload under its old name: the file keeps its DOS name.
  ASSERT_EQ(std::rename((tmp / "area/tool.zip").c_str(), (tmp / "area/tool-v1.zip").c_str()), 0);
  tmp.Write("area/tool.zip", "upload");
  const std::vector<std::string> now = names_of(true);
  ASSERT_EQ(now.size(), 3u);
  EXPECT_NE(std::find(now.begin(), now.end(), "TOOL.ZIP 4"), now.end());
  EXPECT_EQ(std::find(now.begin(), now.end(), "TOOL.ZIP 6"), now.end());
}

TEST(RealDiskStore, AStoreNotWrittenAtTheReadingIsKeptFromAFreshReading) {
  // Read before the store writes (the run holds no locks yet): what the store holds is not
  // this reading's, and the directory is read again to keep the names as the run leaves them.
  TempDir tmp, stores;
  tmp.MakeDir("area");
  tmp.Write("area/one.txt", "1");
  {
    RealDisk disk({{'C', tmp.path}}, tmp.path);
    disk.KeepNamesIn(stores / "run", true);
    std::vector<SearchRec> found;
    ASSERT_EQ(disk.FindEntries("C:\\AREA\\*.*", kSearchFiles, &found), kIoOk);
    disk.StartKeepingNames();
    EXPECT_EQ(WriteFile(disk, "C:\\AREA\\TWO.TXT", "2"), kIoOk);
    tmp.Write("area/late.txt", "late");
    disk.DoneWithDirectory("C:\\AREA");
  }
  KeepFreshReading(tmp, stores / "fresh");
  const std::vector<std::string> run = StoreLines(stores / "run", tmp.Stat("area"));
  EXPECT_EQ(run, StoreLines(stores / "fresh", tmp.Stat("area")));
  EXPECT_TRUE(std::any_of(run.begin(), run.end(), [](const std::string& line) {
    return line.find(" late.txt") != std::string::npos;
  }));
}

}  // namespace
