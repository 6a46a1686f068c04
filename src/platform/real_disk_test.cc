/*
 * Runs RealDisk against a fresh host directory and checks that DOS paths, masks and attribute sets
 * lead to the right host files, listings and result codes. Each test builds a host tree through
 * TempDir, maps drive C: to it and works through DOS names, going back to the host side where
 * exact spelling or bytes matter. Small helpers fold an open, its transfer and its result code
 * into one value to compare. The first test follows a single file from creation to erasure, so its
 * steps depend on their order.
 */
#include "platform/real_disk.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "gtest/gtest.h"
#include "platform/cp437.h"
#include "platform/dos_date.h"

namespace fs = std::filesystem;

namespace {

/// A temporary directory that goes away with its contents.
struct TempDir {
  TempDir() {
    // mkdtemp replaces the X characters in place, so it needs a string it can write to.
    std::string tmpl = (fs::temp_directory_path() / "quilldex-disk-XXXXXX").string();
    path = mkdtemp(tmpl.data());
    // Links in the temporary path are resolved, so that host paths built from `path` compare equal
    // to resolved ones.
    path = fs::canonical(path).string();
  }
  ~TempDir() {
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(path, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
      // The mode is opened up before the increment steps into a directory, which could otherwise
      // be unreadable. Links are left out because chmod would follow them and change a target
      // outside the tree.
      if (!it->is_symlink()) chmod(it->path().c_str(), 0755);
    }
    fs::remove_all(path, ec);
  }
  std::string operator/(const std::string& relative) const { return path + "/" + relative; }
  void Write(const std::string& relative, const std::string& contents) const {
    std::ofstream out(*this / relative, std::ios::binary);
    out << contents;
  }
  std::string Read(const std::string& relative) const {
    std::ifstream in(*this / relative, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  void MakeDir(const std::string& relative) const { fs::create_directories(*this / relative); }
  bool Exists(const std::string& relative) const {
    struct stat st;
    // lstat looks at the name itself, so a link whose target is missing still counts as existing.
    return lstat((*this / relative).c_str(), &st) == 0;
  }
  std::string path;
};

std::vector<std::string> Names(RealDisk& disk, const std::string& mask, uint8_t attr) {
  std::vector<SearchRec> found;
  disk.FindEntries(mask, attr, &found);
  std::vector<std::string> names;
  for (const SearchRec& r : found) names.push_back(r.name);
  return names;
}

// Joins the raw lines, line ends included, so the result is the file byte for byte. A failed open
// gives its code in angle brackets, and "<-1>" would mean that OpenRead set no code.
std::string ReadAll(RealDisk& disk, const std::string& path) {
  int result = -1;
  auto in = disk.OpenRead(path, &result);
  if (!in) return "<" + std::to_string(result) + ">";
  std::string all, line;
  while (in->ReadRawLine(&line)) all += line;
  return all;
}

// Gives the code of the step that decided the outcome: Create's when nothing could be opened,
// otherwise Close's.
int WriteFile(RealDisk& disk, const std::string& path, const std::string& text) {
  int result = -1;
  auto out = disk.Create(path, &result);
  if (!out) return result;
  out->Write(text);
  return out->Close();
}

TEST(RealDisk, CreatesFindsAndErasesByDosName) {
  TempDir tmp;
  tmp.MakeDir("Area/sub");
  RealDisk disk({{'C', tmp.path}}, tmp.path);
  EXPECT_EQ(disk.CurrentDirectory(), "C:\\");
  ASSERT_EQ(WriteFile(disk, "C:\\AREA\\tempfile.$$$", "x\r\n"), kIoOk);
  EXPECT_TRUE(tmp.Exists("Area/tempfile.$$$"));  // created as the program spells it
  EXPECT_EQ(ReadAll(disk, "c:/area/TEMPFILE.$$$"), "x\r\n");
  // Without a drive or leading backslash the path starts at the current directory, here the root
  // of C:.
  EXPECT_EQ(ReadAll(disk, "AREA\\Tempfile.$$$"), "x\r\n");
  // Components that exist take their host spelling; the missing last one keeps the caller's.
  EXPECT_EQ(disk.HostPath("C:\\AREA\\SUB\\NEW.TXT"), tmp / "Area/sub/NEW.TXT");
  EXPECT_EQ(disk.HostPath("C:\\NONE\\NEW.TXT"), "");

  int result = -1;
  EXPECT_EQ(disk.OpenRead("C:\\AREA\\MISSING", &result), nullptr);
  EXPECT_EQ(result, kIoFileNotFound);
  EXPECT_EQ(disk.Create("C:\\NONE\\X", &result), nullptr);
  EXPECT_EQ(result, kIoPathNotFound);
  EXPECT_EQ(disk.OpenRead("Q:\\X", &result), nullptr);
  EXPECT_EQ(result, kIoInvalidDrive);

  auto out = disk.OpenAppend("C:\\AREA\\TEMPFILE.$$$", &result);
  ASSERT_NE(out, nullptr);
  out->WriteLine("y");
  EXPECT_EQ(out->Close(), kIoOk);
  // Closing a second time is allowed and still reports success.
  EXPECT_EQ(out->Close(), kIoOk);
  EXPECT_EQ(tmp.Read("Area/tempfile.$$$"), "x\r\ny\r\n");

  EXPECT_EQ(disk.Erase("C:\\AREA\\TEMPFILE.$$$"), kIoOk);
  EXPECT_FALSE(tmp.Exists("Area/tempfile.$$$"));
  EXPECT_EQ(disk.Erase("C:\\AREA\\TEMPFILE.$$$"), kIoFileNotFound);
  EXPECT_EQ(disk.Erase("C:\\AREA\\SUB"), kIoAccessDenied);
}

TEST(RealDisk, SearchesInDosNameOrderWithAttributeSets) {
  TempDir tmp;
  tmp.MakeDir("area/Sub");
  tmp.Write("area/b.txt", "12345");
  tmp.Write("area/A.DOC", "");
  tmp.Write("area/.hidden", "");
  tmp.Write("area/readme", "");
  RealDisk disk({{'C', tmp.path}}, tmp.path);
  using V = std::vector<std::string>;
  EXPECT_EQ(Names(disk, "C:\\AREA\\*.*", kSearchFiles), (V{"A.DOC", "B.TXT", "README"}));
  EXPECT_EQ(Names(disk, "C:\\AREA\\*.*", kSearchFilesAndDirs),
            (V{".", "..", "A.DOC", "B.TXT", "README", "SUB"}));
  // The seven are the six names listed above and the entry for `.hidden`, which only this
  // attribute set lets in.
  EXPECT_EQ(Names(disk, "C:\\AREA\\*.*", kSearchAll).size(), 7u);
  // A mask without a dot matches only names without an extension.
  EXPECT_EQ(Names(disk, "C:\\AREA\\*", kSearchFiles), (V{"README"}));
  EXPECT_EQ(Names(disk, "C:\\AREA\\?.*", kSearchFiles), (V{"A.DOC", "B.TXT"}));
  EXPECT_EQ(Names(disk, "C:\\AREA\\*.T?T", kSearchFiles), (V{"B.TXT"}));
  EXPECT_EQ(Names(disk, "C:\\AREA\\B.TXT", kSearchFiles), (V{"B.TXT"}));
  // The last component is the mask, so this finds the directory itself and not its contents.
  EXPECT_EQ(Names(disk, "C:\\AREA", kSearchFilesAndDirs), (V{"AREA"}));
  EXPECT_EQ(Names(disk, "C:\\*.*", kSearchFilesAndDirs), (V{"AREA"}));  // no "." at a root
  std::vector<SearchRec> found;
  EXPECT_EQ(disk.FindEntries("C:\\AREA\\*.ZIP", kSearchAll, &found), kIoNoMoreFiles);
  EXPECT_EQ(disk.FindEntries("C:\\NONE\\*.*", kSearchAll, &found), kIoPathNotFound);
  ASSERT_EQ(disk.FindEntries("C:\\AREA\\B.TXT", kSearchFiles, &found), kIoOk);
  EXPECT_EQ(found[0].size, 5);
  EXPECT_EQ(found[0].attr, kAttrArchive);
}

}  // namespace
