/*
 * Drives RealDisk against real directories on the host: a test builds a small tree under a
 * TempDir, maps it to a drive letter, and compares what the DOS-side calls report with what the
 * host then holds. Small helpers turn a call's outcome into one plain value, so contents and error
 * codes can be compared alike. Changes made straight on the host, between calls, show what the
 * disk remembers of a directory and when it reads it again. The later tests add worker threads,
 * very deep paths and a very full directory, where a remembered or spread reading must give what a
 * plain one gives.
 */
#include "disk/real_disk.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <set>
#include <sstream>

#include "gtest/gtest.h"
#include "dos/cp437.h"
#include "dos/dos_date.h"
#include "process/worker_pool.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {


// The search's own result is dropped here, so a path that leads nowhere and a mask that matches
// nothing look alike; a test that must tell them apart calls FindEntries itself. The names stay in
// the order the search gave them, which the callers compare too.
std::vector<std::string> Names(RealDisk& disk, const std::string& mask, uint8_t attr) {
  std::vector<SearchRec> found;
  disk.FindEntries(mask, attr, &found);
  std::vector<std::string> names;
  for (const SearchRec& r : found) names.push_back(r.name);
  return names;
}

// A failed open comes back as its code in angle brackets, so one comparison covers both outcomes:
// "<2>" for a missing file, "<3>" for a missing directory, "<5>" for a refusal, "<15>" for an
// unknown drive. An empty string therefore means that the open succeeded and nothing was read.
std::string ReadAll(RealDisk& disk, const std::string& path) {
  int result = -1;
  auto in = disk.OpenRead(path, &result);
  if (!in) return "<" + std::to_string(result) + ">";
  // Raw lines are joined with nothing put between them, so their line ends have to be part of what
  // is read: a file of "x\r\n" must come back as exactly those three bytes.
  std::string all, line;
  while (in->ReadRawLine(&line)) all += line;
  return all;
}

// One code stands for the whole write: that of Create if no file was opened, else that of Close.
// What Write itself returns is not looked at, so a failed write has to show up in Close to be
// noticed by a test.
int WriteFile(RealDisk& disk, const std::string& path, const std::string& text) {
  int result = -1;
  auto out = disk.Create(path, &result);
  if (!out) return result;
  out->Write(text);
  return out->Close();
}

// Follows one file from creation to erasure under paths that differ from the host's spelling in
// case and separators. The second constructor argument is the host directory taken as the current
// one, here the root of C, so the relative "AREA\\Tempfile.$$$" and the full path reach the same
// file.
TEST(RealDisk, CreatesFindsAndErasesByDosName) {
  TempDir tmp;
  tmp.MakeDir("Area/sub");
  RealDisk disk({{'C', tmp.path}}, tmp.path);
  EXPECT_EQ(disk.CurrentDirectory(), "C:\\");
  ASSERT_EQ(WriteFile(disk, "C:\\AREA\\tempfile.$$$", "x\r\n"), kIoOk);
  EXPECT_TRUE(tmp.Exists("Area/tempfile.$$$"));  // created as the program spells it
  EXPECT_EQ(ReadAll(disk, "c:/area/TEMPFILE.$$$"), "x\r\n");
  EXPECT_EQ(ReadAll(disk, "AREA\\Tempfile.$$$"), "x\r\n");
  // The last name need not exist, only the directory before it: "AREA\\SUB" turns into the host's
  // own "Area/sub", while NEW.TXT, known to nobody yet, stays as it is spelled. With no such
  // directory the answer is an empty string.
  EXPECT_EQ(disk.HostPath("C:\\AREA\\SUB\\NEW.TXT"), tmp / "Area/sub/NEW.TXT");
  EXPECT_EQ(disk.HostPath("C:\\NONE\\NEW.TXT"), "");

  // The three codes tell how far a path got: the last name is missing, a directory on the way is
  // missing, or the drive letter is mapped to nothing.
  int result = -1;
  EXPECT_EQ(disk.OpenRead("C:\\AREA\\MISSING", &result), nullptr);
  EXPECT_EQ(result, kIoFileNotFound);
  EXPECT_EQ(disk.Create("C:\\NONE\\X", &result), nullptr);
  EXPECT_EQ(result, kIoPathNotFound);
  EXPECT_EQ(disk.OpenRead("Q:\\X", &result), nullptr);
  EXPECT_EQ(result, kIoInvalidDrive);

  // The append finds the host's lower-case file by its DOS name instead of making a second one.
  // WriteLine adds the CR and LF itself, so "x\r\n" grows to "x\r\ny\r\n".
  auto out = disk.OpenAppend("C:\\AREA\\TEMPFILE.$$$", &result);
  ASSERT_NE(out, nullptr);
  out->WriteLine("y");
  EXPECT_EQ(out->Close(), kIoOk);
  // A second Close has nothing left to do and must report success again, not the error of a
  // descriptor already closed.
  EXPECT_EQ(out->Close(), kIoOk);
  EXPECT_EQ(tmp.Read("Area/tempfile.$$$"), "x\r\ny\r\n");

  EXPECT_EQ(disk.Erase("C:\\AREA\\TEMPFILE.$$$"), kIoOk);
  EXPECT_FALSE(tmp.Exists("Area/tempfile.$$$"));
  // Erase took the name out of the directory's names, so this call finds no entry. A name still
  // remembered would give the same code, as Erase stats the entry before it unlinks and drops a
  // name whose stat fails.
  EXPECT_EQ(disk.Erase("C:\\AREA\\TEMPFILE.$$$"), kIoFileNotFound);
  // Erase takes only what stats as a regular file, so a sub-directory is refused before any unlink
  // is tried.
  EXPECT_EQ(disk.Erase("C:\\AREA\\SUB"), kIoAccessDenied);
}

// The results are sorted by DOS name, not in the order the host lists or spells them. The
// attribute set decides what is left out: plain files only, then sub-directories and the dots as
// well, then hidden entries too.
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
  // The six entries of the search above and .hidden, whose leading dot makes it a hidden entry
  // that only this set lets through.
  EXPECT_EQ(Names(disk, "C:\\AREA\\*.*", kSearchAll).size(), 7u);
  // A mask without a dot asks for names without an extension, so only README matches, whereas
  // "*.*" above matched names with and without one.
  EXPECT_EQ(Names(disk, "C:\\AREA\\*", kSearchFiles), (V{"README"}));
  EXPECT_EQ(Names(disk, "C:\\AREA\\?.*", kSearchFiles), (V{"A.DOC", "B.TXT"}));
  EXPECT_EQ(Names(disk, "C:\\AREA\\*.T?T", kSearchFiles), (V{"B.TXT"}));
  EXPECT_EQ(Names(disk, "C:\\AREA\\B.TXT", kSearchFiles), (V{"B.TXT"}));
  // Without a wildcard the last component is the entry looked for: this gives the directory AREA
  // itself, not what it holds.
  EXPECT_EQ(Names(disk, "C:\\AREA", kSearchFilesAndDirs), (V{"AREA"}));
  EXPECT_EQ(Names(disk, "C:\\*.*", kSearchFilesAndDirs), (V{"AREA"}));  // no "." at a root
  std::vector<SearchRec> found;
  // An existing directory without a match and a directory that is not there give different codes,
  // and callers may rely on the difference.
  EXPECT_EQ(disk.FindEntries("C:\\AREA\\*.ZIP", kSearchAll, &found), kIoNoMoreFiles);
  EXPECT_EQ(disk.FindEntries("C:\\NONE\\*.*", kSearchAll, &found), kIoPathNotFound);
  ASSERT_EQ(disk.FindEntries("C:\\AREA\\B.TXT", kSearchFiles, &found), kIoOk);
  EXPECT_EQ(found[0].size, 5);
  EXPECT_EQ(found[0].attr, kAttrArchive);
}

// Checks how host names that are no DOS names, or that collide once upper-cased, get aliases, and
// that these are the same for a second RealDisk over the same files. Each file holds a different
// text, so that a name leading to the wrong file shows up in what is read.
TEST(RealDisk, NamesAliasesAndHostSpellings) {
  TempDir tmp;
  // The upper-case one came first, so it keeps the name (as it would on a tie, by byte order).
  tmp.Write("A.TXT", "upper");
  tmp.Write("a.txt", "lower");
  // The two bytes C3 A5 are the UTF-8 form of one letter that CP437 also has, so this name needs
  // no alias. The byte FF in the next name cannot occur in UTF-8, so that one does.
  tmp.Write("\xC3\xA5r.txt", "utf8");  // år.txt
  tmp.Write("bad\xFF.txt", "bytes");
  tmp.Write(".register.new", "work");
  tmp.Write("NEWSFILE.TEXT", "news");
  std::vector<std::string> first;
  {
    RealDisk disk({{'C', tmp.path}}, tmp.path);
    first = Names(disk, "*.*", kSearchAll);
  }
  RealDisk disk({{'C', tmp.path}}, tmp.path);
  std::vector<std::string> names = Names(disk, "*.*", kSearchAll);
  EXPECT_EQ(names, first);  // the same aliases in every run
  ASSERT_EQ(names.size(), 6u);
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), 6u);
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
  // Of the six names two stay plain: A.TXT, and the one with the accented letter, which takes a
  // single CP437 byte. The other four carry a tilde.
  int aliases = 0;
  for (const std::string& name : names) aliases += name.find('~') != std::string::npos;
  EXPECT_EQ(aliases, 4);  // a.txt, bad\xFF.txt, .register.new, NEWSFILE.TEXT
  EXPECT_EQ(ReadAll(disk, "A.TXT"), "upper");
  // In CP437 the byte 86 is the lower-case letter and 8F its capital, so case is folded for this
  // letter as it is for ASCII ones.
  EXPECT_EQ(ReadAll(disk, "\x86R.TXT"), "utf8");  // found in any case, in CP437
  EXPECT_EQ(ReadAll(disk, "\x8FR.TXT"), "utf8");
  // Every DOS name the search gave opens its own file.
  std::set<std::string> contents;
  // Two names that opened the same file would add its text only once and leave the set smaller
  // than the six files.
  for (const std::string& name : names) contents.insert(ReadAll(disk, name));
  EXPECT_EQ(contents.size(), 6u);
  // Names the program spells that are not 8.3 find their file again, by search too.
  EXPECT_EQ(ReadAll(disk, ".REGISTER.NEW"), "<2>");  // exact host spelling only
  EXPECT_EQ(ReadAll(disk, ".register.new"), "work");
  EXPECT_EQ(ReadAll(disk, "NEWSFILE.TEXT"), "news");
  // The host has .register.new in lower case only, and the look-up above did not take it for this
  // spelling. The write therefore makes a second file beside it rather than writing over the
  // first.
  ASSERT_EQ(WriteFile(disk, "C:\\.REGISTER.NEW", "new work"), kIoOk);
  EXPECT_EQ(ReadAll(disk, ".REGISTER.NEW"), "new work");
  EXPECT_EQ(Names(disk, "NEWSFILE.TEXT", kSearchFilesAndDirs).size(), 1u);
  EXPECT_EQ(Names(disk, ".REGISTER.NEW", kSearchAll).size(), 1u);
  EXPECT_EQ(Names(disk, ".REGISTER.NEW", kSearchFilesAndDirs).size(), 0u);  // hidden
  EXPECT_EQ(disk.GetAttributes(".REGISTER.NEW"), kAttrArchive | kAttrHidden);
  // A new file takes a free name: its plain one, or an alias distinct from the others.
  ASSERT_EQ(WriteFile(disk, "another long name", "z"), kIoOk);
  names = Names(disk, "*.*", kSearchAll);
  // Six files at the start, then .REGISTER.NEW and "another long name", make eight, and the next
  // check shows that no two of them share a DOS name.
  EXPECT_EQ(names.size(), 8u);
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), 8u);
}

// Two pairs of files differ in case only, so each pair competes for one DOS name. Both files of a
// pair must still be visited, each under a DOS name of its own that leads back to it.
TEST(RealDisk, HostNamesOfAWholeDirectoryInOneListing) {
  TempDir tmp;
  tmp.MakeDir("Area/Sub");
  for (const char* name : {"FILES.BBS", "files.bbs", ".descript.ion", ".DESCRIPT.ION",
                           "long file name.zip", "\xC3\xA5r.txt", "PLAIN.TXT"}) {
    tmp.Write(std::string("Area/") + name, name);
  }
  RealDisk disk({{'C', tmp.path}}, tmp.path);
  Names(disk, "C:\\AREA\\*.*", kSearchFiles);
  std::set<std::pair<std::string, std::string>> listed, asked;
  std::set<std::string> directories;
  // The visit is made twice: here through RealDisk's own method, and below through the one of
  // DiskInterface, which the qualified name calls even where RealDisk overrides it. Both must give
  // the same pairs, so a quicker way of listing may not change the answer.
  ASSERT_EQ(disk.VisitHostNames("C:\\AREA", [&](std::string_view dos, std::string_view host,
                                                bool may_be_directory) {
    // The names arrive as views. The sets build strings of their own from them, so nothing here
    // depends on how long the visited names live.
    listed.emplace(dos, host);
    if (may_be_directory) directories.emplace(host);
  }), kIoOk);
  // As the search and HostEntryNameOf tell them one by one, hidden entries and
  // sub-directories too.
  ASSERT_EQ(disk.DiskInterface::VisitHostNames(
                "C:\\AREA", [&](std::string_view dos, std::string_view host, bool) {
                  asked.emplace(dos, host);
                }), kIoOk);
  EXPECT_EQ(listed, asked);
  // Seven files and the directory Sub. The "." and ".." that a search would give are not visited.
  EXPECT_EQ(listed.size(), 8u);
  EXPECT_EQ(listed.count({"SUB", "Sub"}), 1u);
  // Only one side is checked: a directory must be flagged. As the flag's name says "may", nothing
  // here requires that plain files go without it.
  EXPECT_EQ(directories.count("Sub"), 1u);
  EXPECT_EQ(listed.count({"PLAIN.TXT", "PLAIN.TXT"}), 1u);
  EXPECT_EQ(listed.count({"\x8FR.TXT", "\xC3\xA5r.txt"}), 1u);
  std::set<std::string> hosts;
  // Each pair is also checked the other way, from the DOS name back to the host name, so an alias
  // given by the listing is one that the look-up knows too.
  for (const auto& [dos, host] : listed) {
    hosts.insert(host);
    EXPECT_EQ(disk.HostEntryNameOf("C:\\AREA\\" + dos), host);
  }
  EXPECT_EQ(hosts.count(".DESCRIPT.ION") + hosts.count(".descript.ion"), 2u);
  EXPECT_NE(disk.VisitHostNames("C:\\NONE", [](std::string_view, std::string_view, bool) {}),
            kIoOk);
}

TEST(RealDisk, AttributesOfHostEntries) {
  TempDir tmp;
  tmp.MakeDir("dir");
  tmp.MakeDir("ro-dir");
  tmp.Write("dir/inside", "");
  tmp.Write("file", "data");
  tmp.Write("locked", "keep");
  chmod((tmp / "locked").c_str(), 0444);
  chmod((tmp / "ro-dir").c_str(), 0555);
  // Opening a fifo without a writer would normally block the reader, so a test that hangs here
  // points to an open that waits.
  ASSERT_EQ(mkfifo((tmp / "fifo").c_str(), 0644), 0);
  ASSERT_EQ(symlink("file", (tmp / "filelink").c_str()), 0);
  ASSERT_EQ(symlink("dir", (tmp / "dirlink").c_str()), 0);
  ASSERT_EQ(symlink("nowhere", (tmp / "broken").c_str()), 0);
  RealDisk disk({{'C', tmp.path}}, tmp.path);
  // The numbers are DOS attribute bits added up: 1 read-only, 4 system, 16 directory, 32 archive.
  // LOCKED is 32 + 1 = 33, RO-DIR 16 + 1 = 17 and DIRLINK 16 + 4 = 20, while -1 stands for no such
  // entry.
  struct Case {
    const char* name;
    int attr;
  } cases[] = {
      {"FILE", 32},     {"LOCKED", 33},  {"DIR", 16},   {"RO-DIR", 17},  {"FIFO", 4},
      {"FILELINK", 32}, {"DIRLINK", 20}, {"BROKEN", 4}, {"MISSING", -1}, {"C:\\", 16},
  };
  for (const Case& c : cases) EXPECT_EQ(disk.GetAttributes(c.name), c.attr) << c.name;
  using V = std::vector<std::string>;
  // FIFO, DIRLINK and BROKEN carry the system bit, which keeps them out of this search and the
  // next. FILELINK shows the attributes of the file it leads to and is listed like one.
  EXPECT_EQ(Names(disk, "*.*", kSearchFiles), (V{"FILE", "FILELINK", "LOCKED"}));
  EXPECT_EQ(Names(disk, "*.*", kSearchFilesAndDirs),
            (V{"DIR", "FILE", "FILELINK", "LOCKED", "RO-DIR"}));
  std::vector<SearchRec> all;
  ASSERT_EQ(disk.FindEntries("*.*", kSearchAll, &all), kIoOk);
  // The five entries above and the three with the system bit. The mask looks at the root of the
  // drive, where no dots are added.
  EXPECT_EQ(all.size(), 8u);

  // A linked directory is seen but never walked into.
  EXPECT_EQ(ReadAll(disk, "DIR\\INSIDE"), "");
  // The link counts as a directory in its attributes, yet as part of a path it is an error of the
  // path, not of the file: "<3>", not "<2>".
  EXPECT_EQ(ReadAll(disk, "DIRLINK\\INSIDE"), "<3>");
  std::vector<SearchRec> found;
  EXPECT_EQ(disk.FindEntries("DIRLINK\\*.*", kSearchAll, &found), kIoPathNotFound);
  // Neither a fifo nor a directory is opened, and nothing waits on the fifo.
  EXPECT_EQ(ReadAll(disk, "FIFO"), "<5>");
  EXPECT_EQ(WriteFile(disk, "FIFO", "x"), kIoAccessDenied);
  EXPECT_EQ(ReadAll(disk, "DIR"), "<5>");
  EXPECT_EQ(ReadAll(disk, "BROKEN"), "<2>");
  EXPECT_EQ(disk.Erase("FIFO"), kIoAccessDenied);
  EXPECT_EQ(disk.Erase("DIRLINK"), kIoAccessDenied);
  // This link is followed because it lies in the current directory; the next test shows that one
  // in another directory reads as empty.
  EXPECT_EQ(ReadAll(disk, "FILELINK"), "data");

  // Read-only holds also for root.
  int result = -1;
  // Permission bits do not stop root, so the host would let these calls through in a run as root.
  // The refusal has to come from the mode that was read, before the host is asked.
  EXPECT_EQ(disk.Create("LOCKED", &result), nullptr);
  EXPECT_EQ(result, kIoAccessDenied);
  EXPECT_EQ(disk.OpenAppend("LOCKED", &result), nullptr);
  EXPECT_EQ(result, kIoAccessDenied);
  EXPECT_EQ(disk.Erase("LOCKED"), kIoAccessDenied);
  ASSERT_EQ(WriteFile(disk, "NEW", "n"), kIoOk);
  // Replace keeps a read-only target only if it belongs to the user the process runs as, which
  // holds for this file, made by the test itself.
  EXPECT_EQ(disk.Replace("NEW", "LOCKED"), kIoAccessDenied);
  EXPECT_EQ(tmp.Read("locked"), "keep");
  EXPECT_EQ(ReadAll(disk, "LOCKED"), "keep");
}

// All links but one lead to the same outside file, so a write that wrongly followed any of those
// would show in its text. The current directory is run, not the root of the drive: links in run
// and links in run/AREA must be treated differently.
TEST(RealDisk, OnlyTheCurrentDirectoryFollowsLinksAndNeverForWorkFiles) {
  TempDir tmp;
  tmp.MakeDir("run/AREA");
  tmp.MakeDir("outside");
  tmp.Write("outside/secret", "secret\r\n");
  const std::string secret = tmp / "outside/secret";
  for (const char* link : {"run/AREA/link.txt", "run/AREA/append.txt", "run/AREA/gone.txt",
                           "run/operator.res", "run/DIRLIST.$$$", "run/AREA/111.$$$"}) {
    ASSERT_EQ(symlink(secret.c_str(), (tmp / link).c_str()), 0);
  }
  ASSERT_EQ(symlink("nowhere", (tmp / "run/AREA/REGISTER.DIR").c_str()), 0);
  RealDisk disk({{'C', tmp.path}}, tmp / "run");

  // In the area a link is listed with its target's size, reads as empty and is replaced
  // or erased itself; an append through it is refused.
  std::vector<SearchRec> found;
  ASSERT_EQ(disk.FindEntries("AREA\\LINK.TXT", kSearchFiles, &found), kIoOk);
  // The size comes from the target: "secret\r\n" is six letters and two line-end bytes, although
  // the read below gives nothing.
  EXPECT_EQ(found[0].size, 8);
  EXPECT_EQ(ReadAll(disk, "AREA\\LINK.TXT"), "");
  // The write takes the place of the link instead of going through it. The host name link.txt
  // stays, now that of a plain file.
  EXPECT_EQ(WriteFile(disk, "AREA\\LINK.TXT", "own"), kIoOk);
  EXPECT_EQ(tmp.Read("run/AREA/link.txt"), "own");
  int result = -1;
  EXPECT_EQ(disk.OpenAppend("AREA\\APPEND.TXT", &result), nullptr);
  EXPECT_EQ(disk.Erase("AREA\\GONE.TXT"), kIoOk);
  EXPECT_FALSE(tmp.Exists("run/AREA/gone.txt"));
  // A register that is a dangling link is replaced; a work name held by a link is freed.
  ASSERT_EQ(WriteFile(disk, "AREA\\.REGISTER.NEW", "register"), kIoOk);
  // Replace stats its target without following it, sees neither a directory nor a read-only file,
  // and renames over the link. That the link leads nowhere makes no difference.
  EXPECT_EQ(disk.Replace("AREA\\.REGISTER.NEW", "AREA\\REGISTER.DIR"), kIoOk);
  EXPECT_EQ(tmp.Read("run/AREA/REGISTER.DIR"), "register");
  ASSERT_EQ(WriteFile(disk, "AREA\\NEWS.TXT", "news"), kIoOk);
  // Rename refuses a target that exists, with one exception: a work name outside the current
  // directory that is held by neither a directory nor a regular file. Such an entry, here the link
  // 111.$$$, is unlinked first, and then the rename goes ahead.
  EXPECT_EQ(disk.Rename("AREA\\NEWS.TXT", "AREA\\111.$$$"), kIoOk);
  EXPECT_EQ(tmp.Read("run/AREA/111.$$$"), "news");

  // The current directory's files are the operator's, but a work file there is the run's.
  EXPECT_EQ(ReadAll(disk, "OPERATOR.RES"), "secret\r\n");
  // This name too is a link to the outside file, and it lies in the current directory, but as a
  // work name it is not followed. The check two lines on shows that the outside text is still
  // unchanged.
  EXPECT_EQ(WriteFile(disk, "DIRLIST.$$$", "list"), kIoOk);
  EXPECT_EQ(tmp.Read("run/DIRLIST.$$$"), "list");
  EXPECT_EQ(tmp.Read("outside/secret"), "secret\r\n");
  // An ordinary name in the current directory is written through its link, so here the outside
  // file is meant to change.
  EXPECT_EQ(WriteFile(disk, "OPERATOR.RES", "result"), kIoOk);
  EXPECT_EQ(tmp.Read("outside/secret"), "result");
}

// FindSubDirectories must give the same names in the same order as a full search filtered by hand,
// so that a walk can use either. The entries around the plain directories are those a loose filter
// would let in.
TEST(RealDisk, SubDirectoriesAreThePlainDirectoriesOfAFullSearch) {
  TempDir tmp;
  for (const char* dir : {"area/one", "area/Two", "area/ro", "area/.hid", "area/long name"}) {
    tmp.MakeDir(dir);
  }
  chmod((tmp / "area/ro").c_str(), 0555);
  tmp.Write("area/file.txt", "x");
  tmp.Write("area/.hidden", "");
  ASSERT_EQ(mkfifo((tmp / "area/fifo").c_str(), 0644), 0);
  ASSERT_EQ(symlink("one", (tmp / "area/dirlink").c_str()), 0);
  ASSERT_EQ(symlink("nowhere", (tmp / "area/broken").c_str()), 0);
  RealDisk disk({{'C', tmp.path}}, tmp.path);

  // What the walk took from a full search before: attribute byte exactly 16, no dots.
  std::vector<SearchRec> all;
  ASSERT_EQ(disk.FindEntries("C:\\AREA\\*.*", kSearchAll, &all), kIoOk);
  std::vector<std::string> expected;
  for (const SearchRec& r : all) {
    // Comparing for equality, not testing the directory bit, leaves out ro with its read-only bit
    // (17), .hid with its hidden bit and dirlink with its system bit (20).
    if (r.attr == kAttrDirectory && r.name != "." && r.name != "..") expected.push_back(r.name);
  }
  ASSERT_EQ(expected.size(), 3u);  // ONE, TWO and the alias of "long name"

  // The list starts with an entry of its own to show that the call replaces what it is given and
  // does not add to it.
  std::vector<std::string> names{"stale"};
  EXPECT_EQ(disk.FindSubDirectories("C:\\AREA", &names), kIoOk);
  EXPECT_EQ(names, expected);
  // A directory made outside is seen at once; a path that leads nowhere gives an error.
  tmp.MakeDir("area/Zed");
  ASSERT_EQ(disk.FindSubDirectories("area", &names), kIoOk);
  EXPECT_EQ(names.back(), "ZED");
  // A file in the place of the directory is an error of the path, and the list is emptied then
  // too, so names of an earlier call cannot be taken for an answer.
  EXPECT_EQ(disk.FindSubDirectories("C:\\AREA\\FILE.TXT", &names), kIoPathNotFound);
  EXPECT_TRUE(names.empty());
  EXPECT_EQ(disk.FindSubDirectories("C:\\AREA\\ONE", &names), kIoOk);
  EXPECT_TRUE(names.empty());
}

// Runs through five trees, four masks and three attribute sets, sixty cases, and takes the full
// search as the measure for the quicker question. The trees hold what the two could disagree on:
// nothing at all, only a hidden file, only a broken link, an empty sub-directory.
TEST(RealDisk, HasEntryAnswersAsAFullSearchWould) {
  TempDir tmp;
  for (const char* dir : {"root", "hidden", "linked", "sub/empty", "dirs/one"}) tmp.MakeDir(dir);
  tmp.Write("hidden/.only", "");
  ASSERT_EQ(symlink("nowhere", (tmp / "linked/broken").c_str()), 0);
  tmp.Write("sub/file.txt", "x");
  for (const char* drive : {"root", "hidden", "linked", "sub", "dirs"}) {
    RealDisk disk({{'C', tmp.path}, {'R', tmp / drive}}, tmp.path);
    for (const char* mask : {"R:\\*.*", "R:\\EMPTY\\*.*", "R:\\NONE\\*.*", "R:\\*.TXT"}) {
      for (uint8_t attr : {kSearchFiles, kSearchFilesAndDirs, kSearchAll}) {
        std::vector<SearchRec> found;
        const bool listed = disk.FindEntries(mask, attr, &found) == kIoOk && !found.empty();
        EXPECT_EQ(disk.HasEntry(mask, attr), listed) << drive << " " << mask << " " << int(attr);
      }
    }
  }
  // A drive's root lists no dots: with nothing in it, nothing is there.
  RealDisk disk({{'C', tmp.path}, {'R', tmp / "root"}}, tmp.path);
  EXPECT_FALSE(disk.HasEntry("R:\\*.*", kSearchAll));
  RealDisk sub({{'C', tmp.path}, {'R', tmp / "sub"}}, tmp.path);
  // An empty sub-directory still lists "." and "..". They count as directories, so the answer is
  // yes here and no when only files are asked for.
  EXPECT_TRUE(sub.HasEntry("R:\\EMPTY\\*.*", kSearchFilesAndDirs));
  EXPECT_FALSE(sub.HasEntry("R:\\EMPTY\\*.*", kSearchFiles));
}

TEST(RealDisk, AWalkReadsADirectoryOnceAndForgetsItWhenDone) {
  TempDir tmp;
  tmp.MakeDir("area/one");
  tmp.Write("area/one/file.txt", "x");
  RealDisk disk({{'C', tmp.path}}, tmp.path);
  std::vector<SearchRec> files;
  // No file matches, as AREA holds only a sub-directory, but the directory has been read all the
  // same, and that reading is what the next call uses.
  ASSERT_EQ(disk.FindEntries("C:\\AREA\\*.*", kSearchFiles, &files), kIoNoMoreFiles);
  // The sub-directories come from the listing of the files; the next search reads anew.
  tmp.MakeDir("area/two");
  std::vector<std::string> names;
  // TWO was made after the reading and is missing from this answer. The call also uses the reading
  // up, so the same question asked again reads the host and finds both.
  ASSERT_EQ(disk.FindSubDirectories("C:\\AREA", &names), kIoOk);
  EXPECT_EQ(names, std::vector<std::string>{"ONE"});
  ASSERT_EQ(disk.FindSubDirectories("C:\\AREA", &names), kIoOk);
  EXPECT_EQ(names, (std::vector<std::string>{"ONE", "TWO"}));

  // Done with ONE: what was kept of it goes, and it still works as before.
  EXPECT_EQ(ReadAll(disk, "C:\\AREA\\ONE\\FILE.TXT"), "x");
  // Letting a directory go drops only what was remembered of it. late.txt, written on the host
  // afterwards, is found because the next path through ONE reads it afresh.
  disk.DoneWithDirectory("C:\\AREA\\ONE");
  tmp.Write("area/one/late.txt", "late");
  EXPECT_EQ(ReadAll(disk, "C:\\AREA\\ONE\\LATE.TXT"), "late");
  EXPECT_EQ(WriteFile(disk, "C:\\AREA\\ONE\\NEW.TXT", "new"), kIoOk);
  EXPECT_EQ(tmp.Read("area/one/NEW.TXT"), "new");
  // The parent and then the root are let go as well, and the path must still be found from the
  // drive down.
  disk.DoneWithDirectory("C:\\AREA");
  disk.DoneWithDirectory("C:\\");
  EXPECT_EQ(ReadAll(disk, "C:\\AREA\\ONE\\NEW.TXT"), "new");
}

TEST(RealDisk, DatesAndSizes) {
  TempDir tmp;
  tmp.Write("old", "");
  tmp.Write("new", "");
  tmp.Write("now", "");
  // The fields of tm count from their own bases: month 5 is June, and years start at 1900. With
  // tm_isdst at -1, mktime works out itself whether summer time applies, so the hour stays 13 in
  // whatever zone the test runs.
  const auto set_time = [&](const char* name, int year) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = 5;
    t.tm_mday = 7;
    t.tm_hour = 13;
    t.tm_min = 45;
    t.tm_sec = 31;
    t.tm_isdst = -1;
    struct timespec times[2] = {{mktime(&t), 0}, {mktime(&t), 0}};
    utimensat(AT_FDCWD, (tmp / name).c_str(), times, 0);
  };
  // DOS dates run from 1980 to 2107, so the first two years lie outside on either side and must
  // come back as the nearest end of that range. Only 1995 can be kept as it is.
  set_time("old", 1975);
  set_time("new", 2150);
  set_time("now", 1995);
  // A sparse file beyond 4 GiB.
  int fd = open((tmp / "big").c_str(), O_WRONLY | O_CREAT, 0644);
  // ftruncate sets the length without writing data. The size is above 4,294,967,295, so one cut to
  // 32 bits would come back as 705,032,704.
  ASSERT_EQ(ftruncate(fd, 5'000'000'000LL), 0);
  close(fd);
  RealDisk disk({{'C', tmp.path}}, tmp.path);
  std::vector<SearchRec> found;
  ASSERT_EQ(disk.FindEntries("*.*", kSearchFiles, &found), kIoOk);
  ASSERT_EQ(found.size(), 4u);
  EXPECT_EQ(found[0].name, "BIG");
  EXPECT_EQ(found[0].size, 5'000'000'000LL);
  // The search sorts by name, so the records are BIG, NEW, NOW and OLD, whatever the order in
  // which the files were made.
  DosDateTime t = UnpackDosDateTime(found[1].time);  // NEW
  EXPECT_EQ((std::vector<int>{t.year, t.month, t.day}), (std::vector<int>{2107, 12, 31}));
  t = UnpackDosDateTime(found[2].time);  // NOW
  // The second was set to 31 and comes back as 30, because DOS stores seconds in steps of two.
  EXPECT_EQ((std::vector<int>{t.year, t.month, t.day, t.hour, t.minute, t.second}),
            (std::vector<int>{1995, 6, 7, 13, 45, 30}));
  t = UnpackDosDateTime(found[3].time);  // OLD
  EXPECT_EQ((std::vector<int>{t.year, t.month, t.day, t.hour}), (std::vector<int>{1980, 1, 1, 0}));
}

TEST(RealDisk, DatesFollowTheLocalClockThroughItsChanges) {
  // Moments around changes of the clock, listed in this order, each as localtime gives it:
  // both changes of 2023 in a zone with summer time, and the half-hour change of one that
  // moves its clock by 30 minutes (a moment after it first, then one just before it).
  const char* old_zone = getenv("TZ");
  // Copied into a string at once, since the setenv calls below may change or free what getenv
  // pointed to.
  const std::string kept_zone = old_zone ? old_zone : "";
  struct Case {
    const char* zone;
    std::vector<time_t> moments;
  };
  // One second makes the jump: in Copenhagen spring - 1 is 01:59:59 and spring is 03:00:00, while
  // autumn - 1 is 02:59:59 and autumn is 02:00:00 again. A zone offset reused from a neighbouring
  // file would be an hour off there.
  const time_t spring = 1679792400, autumn = 1698541200;  // 01:00 UTC, 26 March and 29 October
  // On Lord Howe the clock goes from 10:30 to 11:00 ahead of UTC: half - 60 is 01:59 local time
  // and half + 60 is 02:31. An offset worked out in whole hours would miss this change.
  const time_t half = 1696087800;                         // 15:30 UTC, 30 September
  const Case cases[] = {
      {"Europe/Copenhagen",
       {spring - 3601, spring - 1, spring, spring + 1, spring + 1799, spring + 3599,
        spring + 3600, autumn - 3600, autumn - 1, autumn, autumn + 59, autumn + 3599,
        autumn + 7200}},
      {"Australia/Lord_Howe", {half + 60, half - 60, half + 1799, half - 1801, half + 3600}},
  };
  for (const Case& c : cases) {
    setenv("TZ", c.zone, 1);
    // Changing TZ alone is not enough, as localtime_r need not look at it again. tzset makes the C
    // library take the new zone before any time is converted.
    tzset();
    TempDir tmp;
    char name[32];
    for (size_t i = 0; i < c.moments.size(); ++i) {
      // The zero-padded number makes the name order the order of the moments, so found[i] belongs
      // to moments[i] and the files are converted in the sequence the table lays out.
      std::snprintf(name, sizeof name, "F%02zu", i);
      tmp.Write(name, "");
      struct timespec times[2] = {{c.moments[i], 0}, {c.moments[i], 0}};
      ASSERT_EQ(utimensat(AT_FDCWD, (tmp / name).c_str(), times, 0), 0);
    }
    RealDisk disk({{'C', tmp.path}}, tmp.path);
    std::vector<SearchRec> found;
    ASSERT_EQ(disk.FindEntries("*.*", kSearchFiles, &found), kIoOk);
    ASSERT_EQ(found.size(), c.moments.size());
    for (size_t i = 0; i < found.size(); ++i) {
      std::tm local{};
      localtime_r(&c.moments[i], &local);
      const DosDateTime expected{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                                 local.tm_hour,        local.tm_min,     local.tm_sec};
      // Both sides are compared in packed form, with its two-second steps, so an odd second, such
      // as the 59 of spring - 1, needs no rounding here.
      EXPECT_EQ(found[i].time, PackDosDateTime(expected)) << c.zone << " " << found[i].name;
    }
  }
  // The zone belongs to the whole process and would carry over into later tests. A variable that
  // was not set is removed, since an empty TZ is not the same as none.
  if (old_zone) {
    setenv("TZ", kept_zone.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}

TEST(RealDisk, RenameNeverReplacesAndReplaceDoes) {
  TempDir tmp;
  tmp.MakeDir("a");
  tmp.MakeDir("b");
  tmp.Write("a/one", "1");
  tmp.Write("a/two", "2");
  tmp.Write("b/TWO", "b2");
  // D is mapped to the directory that C shows as C:\B, so the same host files can be reached under
  // two letters.
  RealDisk disk({{'C', tmp.path}, {'D', tmp / "b"}}, tmp.path);
  EXPECT_EQ(disk.Rename("A\\ONE", "A\\TWO"), kIoFileExists);
  EXPECT_EQ(disk.Rename("A\\ONE", "B\\two"), kIoFileExists);  // case never matters
  // The letters are compared, not the host's file systems: a plain rename could do this move, but
  // DOS sees two drives and it is refused.
  EXPECT_EQ(disk.Rename("A\\ONE", "D:\\NEW"), kIoNotSameDevice);
  EXPECT_EQ(disk.Rename("A\\NONE", "A\\X"), kIoFileNotFound);
  EXPECT_EQ(disk.Rename("A\\ONE", "NONE\\X"), kIoPathNotFound);
  EXPECT_EQ(tmp.Read("a/two"), "2");
  ASSERT_EQ(disk.Rename("A\\ONE", "B\\ONE.TXT"), kIoOk);
  EXPECT_EQ(tmp.Read("b/ONE.TXT"), "1");
  EXPECT_FALSE(tmp.Exists("a/one"));
  EXPECT_EQ(ReadAll(disk, "B\\ONE.TXT"), "1");
  EXPECT_EQ(ReadAll(disk, "A\\ONE"), "<2>");

  // The name ONE.TXT goes with the move, and the target keeps the spelling "two" under which the
  // host already had it.
  ASSERT_EQ(disk.Replace("B\\ONE.TXT", "A\\TWO"), kIoOk);
  EXPECT_EQ(tmp.Read("a/two"), "1");  // the host name of the replaced file stays
  EXPECT_FALSE(tmp.Exists("b/ONE.TXT"));
  ASSERT_EQ(disk.Replace("A\\TWO", "A\\THREE"), kIoOk);
  EXPECT_EQ(ReadAll(disk, "A\\THREE"), "1");
  EXPECT_EQ(disk.Replace("A\\TWO", "A\\THREE"), kIoFileNotFound);
  // Replace handles regular files only, and the two ends are checked separately: a directory as
  // the target is left alone, and one as the source is refused although FOUR does not exist.
  EXPECT_EQ(disk.Replace("A\\THREE", "B"), kIoAccessDenied);
  EXPECT_EQ(disk.Replace("B", "A\\FOUR"), kIoAccessDenied);

  // A directory moves with what it holds, and its old path leads nowhere.
  ASSERT_EQ(disk.Rename("A", "B\\MOVED"), kIoOk);
  EXPECT_EQ(ReadAll(disk, "B\\MOVED\\THREE"), "1");
  // A had been walked and remembered before it moved. Rename drops that child, so the old path now
  // fails at the directory with "<3>", not at the file with "<2>".
  EXPECT_EQ(ReadAll(disk, "A\\THREE"), "<3>");
}

// When Rename frees a DOS name, it notes in the source directory which host name had held it. This
// test shows the use of that: a file created again under NOTES.TXT, or under the long name's
// alias, must come back under its old host name and not under the DOS spelling.
TEST(RealDisk, FileCreatedAgainAfterARenameGetsBackItsHostName) {
  TempDir tmp;
  tmp.Write("notes.txt", "unix notes");
  tmp.Write("long file name.txt", "long");
  RealDisk disk({{'C', tmp.path}}, tmp.path);
  std::vector<std::string> names = Names(disk, "*.*", kSearchFiles);
  ASSERT_EQ(names.size(), 2u);
  // The alias is taken from the listing rather than written out, so the test does not depend on
  // its exact text.
  std::string alias = names[0] == "NOTES.TXT" ? names[1] : names[0];
  // A text file being rewritten moves away and is created again under its DOS name.
  for (const std::string& name : {std::string("NOTES.TXT"), alias}) {
    ASSERT_EQ(disk.Rename(name, "tempfile.$$$"), kIoOk);
    int result = -1;
    auto out = disk.Create(name, &result);
    ASSERT_TRUE(out) << name;
    out->Write("new");
    EXPECT_EQ(out->Close(), kIoOk);
    // The next round renames to the same work name, and Rename would refuse it with kIoFileExists
    // if this regular file were still there.
    ASSERT_EQ(disk.Erase("tempfile.$$$"), kIoOk);
  }
  EXPECT_EQ(tmp.Read("notes.txt"), "new");
  EXPECT_EQ(tmp.Read("long file name.txt"), "new");
  EXPECT_FALSE(tmp.Exists("NOTES.TXT"));
  EXPECT_EQ(Names(disk, "*.*", kSearchFiles).size(), 2u);
}

TEST(RealDisk, RenameAcrossFileSystemsCopiesAndKeepsTheDate) {
  TempDir tmp;
  // mkdtemp writes the final name over the X characters, so it needs a string it may change, and
  // the path is read from the same string afterwards.
  std::string shm_template = "/dev/shm/quilldex-disk-XXXXXX";
  if (access("/dev/shm", W_OK) != 0 || mkdtemp(shm_template.data()) == nullptr) {
    GTEST_SKIP() << "no second file system at /dev/shm";
  }
  std::string other = shm_template;
  struct stat a, b;
  stat(tmp.path.c_str(), &a);
  stat(other.c_str(), &b);
  // Only two different devices make the host answer a rename with EXDEV, which is what sends
  // Rename to its copying branch. On one device the test would pass without having tried it.
  if (a.st_dev == b.st_dev) {
    rmdir(other.c_str());
    GTEST_SKIP() << "/dev/shm is on the same file system";
  }
  tmp.Write("payload", std::string(200000, 'p'));
  struct timespec times[2] = {{800000000, 0}, {800000000, 0}};
  utimensat(AT_FDCWD, (tmp / "payload").c_str(), times, 0);
  // C is the host's root here, so that both directories lie on one DOS drive. With a letter for
  // each, Rename would stop at the drive check and never reach the host.
  RealDisk disk({{'C', "/"}}, tmp.path);
  std::string here, there;
  ASSERT_TRUE(disk.HostDirectoryToDos(tmp.path, &here));
  ASSERT_TRUE(disk.HostDirectoryToDos(other, &there));
  EXPECT_EQ(disk.CurrentDirectory(), here);
  ASSERT_EQ(disk.Rename("PAYLOAD", there + "\\PAYLOAD.BIN"), kIoOk);
  EXPECT_FALSE(tmp.Exists("payload"));
  struct stat moved;
  ASSERT_EQ(stat((other + "/PAYLOAD.BIN").c_str(), &moved), 0);
  EXPECT_EQ(moved.st_size, 200000);
  // The copy is a new file, so the old date holds only if it was set on it after the data.
  EXPECT_EQ(moved.st_mtime, 800000000);
  EXPECT_EQ(fs::directory_entry(other).is_directory(), true);
  // One entry means that the copy was put in place under its final name and no temporary file was
  // left beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(other), fs::directory_iterator()), 1);
  // Never replaces across file systems either.
  tmp.Write("again", "a");
  // The file "again" was written on the host after the current directory had been read, so what is
  // remembered must go before its name can be relied on.
  disk.ForgetDirectories();
  EXPECT_EQ(disk.Rename("AGAIN", there + "\\PAYLOAD.BIN"), kIoFileExists);
  EXPECT_EQ(disk.Replace("AGAIN", there + "\\PAYLOAD.BIN"), kIoOk);
  EXPECT_FALSE(tmp.Exists("again"));
  EXPECT_EQ(std::distance(fs::directory_iterator(other), fs::directory_iterator()), 1);
  // This directory lies outside the TempDir, so the test removes it itself.
  fs::remove_all(other);
}

TEST(RealDisk, DrivesAndPaths) {
  TempDir tmp;
  tmp.MakeDir("Srv/Dos/BBS/files");
  tmp.MakeDir("other/x");
  tmp.MakeDir("a long dir/in");
  tmp.Write("Srv/Dos/BBS/files/f.txt", "f");
  tmp.Write("other/x/o.txt", "o");

  setenv("QUILLDEX_DRIVE_C", (tmp / "Srv/Dos").c_str(), 1);
  setenv("QUILLDEX_DRIVE_E", (tmp / "other").c_str(), 1);
  std::map<char, std::string> drives = RealDisk::DrivesFromEnvironment();
  unsetenv("QUILLDEX_DRIVE_C");
  unsetenv("QUILLDEX_DRIVE_E");
  EXPECT_EQ(drives, (std::map<char, std::string>{{'C', tmp / "Srv/Dos"}, {'E', tmp / "other"}}));
  // With no variable set, the whole host becomes drive C.
  EXPECT_EQ(RealDisk::DrivesFromEnvironment(), (std::map<char, std::string>{{'C', "/"}}));

  RealDisk disk(drives, tmp / "Srv/Dos/BBS");
  std::string message;
  EXPECT_TRUE(disk.CurrentDirectoryOnDrive(&message));
  EXPECT_EQ(disk.CurrentDirectory(), "C:\\BBS");
  // All of these lead to one file: either kind of slash, doubled slashes, single dots, a path from
  // the current directory BBS with or without the letter, and ".." steps. In the last one ".." at
  // the root of the drive stays at the root.
  for (const char* path : {"C:\\BBS\\FILES\\F.TXT", "\\BBS\\FILES\\F.TXT", "FILES\\F.TXT",
                           "files/f.txt", "C:/bbs//files/./F.TXT", "C:FILES\\F.TXT",
                           "..\\BBS\\FILES\\..\\FILES\\F.TXT", "C:\\..\\BBS\\FILES\\F.TXT"}) {
    EXPECT_EQ(ReadAll(disk, path), "f") << path;
  }
  EXPECT_EQ(ReadAll(disk, "E:\\X\\O.TXT"), "o");
  EXPECT_EQ(ReadAll(disk, "e:X\\O.TXT"), "o");  // another drive's own directory is its root
  EXPECT_EQ(ReadAll(disk, "F:\\X\\O.TXT"), "<15>");
  EXPECT_EQ(disk.GetAttributes("C:"), kAttrDirectory);
  EXPECT_EQ(Names(disk, "C:*.*", kSearchFilesAndDirs),
            (std::vector<std::string>{".", "..", "FILES"}));
  // The two dots and F.TXT: below the root of a drive the dots are listed.
  EXPECT_EQ(Names(disk, "C:\\BBS\\FILES\\*.*", kSearchFilesAndDirs).size(), 3u);

  std::string dos;
  // A slash at the end of the host path is accepted and does not show in the DOS path, while the
  // root of a drive, tested next, does end in a backslash.
  EXPECT_TRUE(disk.HostDirectoryToDos(tmp / "Srv/Dos/BBS/files/", &dos));
  EXPECT_EQ(dos, "C:\\BBS\\FILES");
  EXPECT_TRUE(disk.HostDirectoryToDos(tmp / "other", &dos));
  EXPECT_EQ(dos, "E:\\");
  EXPECT_FALSE(disk.HostDirectoryToDos(tmp / "Srv/Dos/BBS/files/f.txt", &dos));
  EXPECT_FALSE(disk.HostDirectoryToDos(tmp / "Srv", &dos));  // on no drive
  EXPECT_FALSE(disk.HostDirectoryToDos(tmp / "nothing", &dos));

  // The current directory with a component that has an alias.
  RealDisk aliased({{'C', tmp.path}}, tmp / "a long dir/in");
  std::string current = aliased.CurrentDirectory();
  // Only the first seven characters are compared: the alias must start with ALO and a tilde, and
  // what follows the tilde is left open.
  EXPECT_EQ(current.substr(0, 7), "C:\\ALO~");
  EXPECT_EQ(current.substr(current.size() - 3), "\\IN");
  // The DOS path made from the aliases has to lead back to the same host directory, long name and
  // all.
  EXPECT_EQ(aliased.HostPath(current + "\\NEW.TXT"), tmp / "a long dir/in/NEW.TXT");

  RealDisk nowhere({{'C', tmp / "other"}}, tmp / "Srv");
  EXPECT_FALSE(nowhere.CurrentDirectoryOnDrive(&message));
  // The message has to name the directory that no drive covers and the variable that would map
  // one, on a single line.
  EXPECT_NE(message.find(tmp / "Srv"), std::string::npos) << message;
  EXPECT_NE(message.find("QUILLDEX_DRIVE_C"), std::string::npos) << message;
  EXPECT_EQ(message.find('\n'), std::string::npos);
}

TEST(RealDisk, SeesOutsideChangesAfterForgetOrWildcardSearch) {
  TempDir tmp;
  RealDisk disk({{'C', tmp.path}}, tmp.path);
  // This failed read makes the disk read the directory while it is still empty, so the checks
  // below begin from a remembered state that is out of date.
  EXPECT_EQ(ReadAll(disk, "LATE.TXT"), "<2>");
  tmp.Write("late.txt", "late");
  EXPECT_EQ(Names(disk, "*.*", kSearchFiles), (std::vector<std::string>{"LATE.TXT"}));
  EXPECT_EQ(ReadAll(disk, "LATE.TXT"), "late");
  unlink((tmp / "late.txt").c_str());
  // The name is still remembered, but the file behind it is gone. The open's own failure must give
  // the code of a missing file, not a stale success.
  EXPECT_EQ(ReadAll(disk, "LATE.TXT"), "<2>");
  EXPECT_EQ(Names(disk, "LATE.TXT", kSearchAll).size(), 0u);
  tmp.Write("later.txt", "x");
  disk.ForgetDirectories();
  EXPECT_EQ(ReadAll(disk, "LATER.TXT"), "x");
  // A file made behind the layer's back under the very name the program creates.
  tmp.Write("made.txt", "old");
  // The disk still takes this name as free. Create has to cope with the file it then meets on the
  // host, and the old text must not survive.
  EXPECT_EQ(WriteFile(disk, "made.txt", "new"), kIoOk);
  EXPECT_EQ(tmp.Read("made.txt"), "new");
}

/// Every entry a search gives, with its attributes, date and size, in order.
std::vector<std::string> Listing(RealDisk& disk, const std::string& mask) {
  std::vector<SearchRec> found;
  // The fullest attribute set is used, so hidden entries and links are compared along with the
  // plain files.
  disk.FindEntries(mask, kSearchAll, &found);
  std::vector<std::string> lines;
  for (const SearchRec& r : found) {
    lines.push_back(r.name + " " + std::to_string(r.attr) + " " + std::to_string(r.time) + " " +
                    std::to_string(r.size));
  }
  return lines;
}

TEST(RealDisk, SearchesSpreadOverThreadsGiveWhatOneThreadGives) {
  TempDir tmp;
  for (int d = 0; d < 3; ++d) {
    const std::string dir = "area/d" + std::to_string(d);
    tmp.MakeDir(dir + "/sub");
    for (int i = 0; i < 700; ++i) {
      // Every third name is long and needs an alias. The size of each file equals its number, so a
      // stat filed under the wrong name shows up as a wrong size.
      tmp.Write(dir + "/file" + std::to_string(i) + (i % 3 ? ".txt" : " long name.text"),
                std::string(static_cast<size_t>(i), 'x'));
    }
    tmp.Write(dir + "/.hidden", "");
    chmod((tmp / (dir + "/file1.txt")).c_str(), 0444);
    ASSERT_EQ(symlink("file2.txt", (tmp / (dir + "/link")).c_str()), 0);
    ASSERT_EQ(symlink("nowhere", (tmp / (dir + "/broken")).c_str()), 0);
  }
  WorkerPool pool(3);
  RealDisk alone({{'C', tmp.path}}, tmp.path);
  RealDisk spread({{'C', tmp.path}}, tmp.path);
  spread.UseWorkers(&pool);
  std::vector<std::string> subs_alone, subs_spread;
  ASSERT_EQ(alone.FindSubDirectories("C:\\AREA", &subs_alone), kIoOk);
  // This call comes before the listings because it is what sets the workers reading the
  // sub-directories; the searches below can then meet readings that are finished, under way or not
  // begun.
  ASSERT_EQ(spread.FindSubDirectories("C:\\AREA", &subs_spread), kIoOk);  // reads ahead
  ASSERT_EQ(subs_spread, subs_alone);
  ASSERT_EQ(subs_alone.size(), 3u);
  for (const std::string& sub : subs_alone) {
    const std::string mask = "C:\\AREA\\" + sub + "\\*.*";
    const std::vector<std::string> expected = Listing(alone, mask);
    // 700 files, the sub-directory, the hidden file, two links and two dots make 706. The plain
    // disk's list is counted first, so that two equally short lists cannot pass for agreement.
    EXPECT_EQ(expected.size(), 706u);  // two dots, sub, files, hidden, two links
    EXPECT_EQ(Listing(spread, mask), expected) << sub;
  }
  // The disk gives the pool up while both still exist.
  spread.UseWorkers(nullptr);
}

TEST(RealDisk, AListingReadAheadGivesWayToTheLayersOwnChanges) {
  TempDir tmp;
  for (const char* dir : {"area/a", "area/b", "area/c"}) {
    tmp.MakeDir(dir);
    tmp.Write(std::string(dir) + "/old.txt", "old");
  }
  WorkerPool pool(1);
  RealDisk disk({{'C', tmp.path}}, tmp.path);
  disk.UseWorkers(&pool);
  std::vector<std::string> subs;
  ASSERT_EQ(disk.FindSubDirectories("C:\\AREA", &subs), kIoOk);
  // The one thread takes its tasks in order: once this one runs, every listing was read.
  std::promise<void> read;
  // The task captures the promise by reference, which holds because the wait on the next line does
  // not return before the task has run.
  pool.Submit([&] { read.set_value(); });
  read.get_future().wait();

  // By now the readings of B and C are finished and from before these changes. Used as they are,
  // they would miss NEW.TXT and still show the erased OLD.TXT; A is not touched and shows the
  // ordinary case.
  EXPECT_EQ(WriteFile(disk, "C:\\AREA\\B\\NEW.TXT", "new"), kIoOk);
  EXPECT_EQ(disk.Erase("C:\\AREA\\C\\OLD.TXT"), kIoOk);
  EXPECT_EQ(Names(disk, "C:\\AREA\\A\\*.*", kSearchFiles), std::vector<std::string>{"OLD.TXT"});
  EXPECT_EQ(Names(disk, "C:\\AREA\\B\\*.*", kSearchFiles),
            (std::vector<std::string>{"NEW.TXT", "OLD.TXT"}));
  EXPECT_TRUE(Names(disk, "C:\\AREA\\C\\*.*", kSearchFiles).empty());
  disk.UseWorkers(nullptr);
}

TEST(RealDisk, APathWalkedBeforeFollowsTheDirectoriesChanges) {
  TempDir tmp;
  tmp.MakeDir("area/sub");
  tmp.MakeDir("area/other");
  tmp.Write("area/sub/f.txt", "sub");
  tmp.Write("area/other/f.txt", "other");
  RealDisk disk({{'C', tmp.path}}, tmp.path);
  EXPECT_EQ(ReadAll(disk, "C:\\AREA\\SUB\\F.TXT"), "sub");  // walked, and remembered
  // Renamed through the layer: the old path leads nowhere, the new one to the same files.
  ASSERT_EQ(disk.Rename("C:\\AREA\\SUB", "C:\\AREA\\MOVED"), kIoOk);
  // SUB had been walked just before, so a remembered path that outlived the rename would still
  // find the file here.
  EXPECT_EQ(ReadAll(disk, "C:\\AREA\\SUB\\F.TXT"), "<3>");
  EXPECT_EQ(ReadAll(disk, "C:\\AREA\\MOVED\\F.TXT"), "sub");
  // Swapped outside: the name leads to the directory pinned under it until a search reads
  // the directory again; then to what holds the name now (another host spelling).
  EXPECT_EQ(ReadAll(disk, "C:\\AREA\\OTHER\\F.TXT"), "other");
  fs::rename(tmp / "area/other", tmp / "area/gone");
  tmp.MakeDir("area/OTHER");
  tmp.Write("area/OTHER/f.txt", "new other");
  // The remembered directory is held open, and an open directory stays the same one when the host
  // renames it. The path therefore still reads the files now under gone, not those of the new
  // OTHER.
  EXPECT_EQ(ReadAll(disk, "C:\\AREA\\OTHER\\F.TXT"), "other");
  std::vector<std::string> subs;
  ASSERT_EQ(disk.FindSubDirectories("C:\\AREA", &subs), kIoOk);
  EXPECT_EQ(ReadAll(disk, "C:\\AREA\\OTHER\\F.TXT"), "new other");
  disk.DoneWithDirectory("C:\\AREA\\OTHER");
  EXPECT_EQ(ReadAll(disk, "C:\\AREA\\OTHER\\F.TXT"), "new other");
  // Each part has the host's present spelling: MOVED as the rename spelled it, and f.txt as the
  // host had it from the start.
  EXPECT_EQ(disk.HostPath("C:\\AREA\\MOVED\\F.TXT"), tmp / "area/MOVED/f.txt");
}

// A walk goes on from the path walked before it: what the two paths share byte for byte up
// to a separator is not walked again, and nothing else is taken from it.
TEST(RealDisk, APathGoesOnFromTheOneBeforeOnlyWhereTheyShareWholeComponents) {
  TempDir tmp;
  tmp.MakeDir("area/sub/deep");
  tmp.MakeDir("area/subx");
  tmp.Write("area/sub/f.txt", "sub");
  tmp.Write("area/sub/deep/f.txt", "deep");
  tmp.Write("area/subx/f.txt", "subx");
  RealDisk disk({{'C', tmp.path}}, tmp.path);
  // The order of the entries is part of the test, since each walk may start from the one before.
  // SU comes right after SUB\F.TXT: the two share the bytes "C:\AREA\SU", but SU is no whole
  // component of the earlier path and must lead nowhere.
  const std::pair<const char*, const char*> reads[] = {
      {"C:\\AREA\\SUB\\DEEP\\F.TXT", "deep"},
      {"C:\\AREA\\SUBX\\F.TXT", "subx"},  // shares "C:\AREA\SUB", not its last component
      {"C:\\AREA\\SUB\\F.TXT", "sub"},
      {"C:\\AREA\\SUB\\DEEP\\..\\F.TXT", "sub"},
      {"C:\\AREA\\SUB\\DEEP\\..\\DEEP\\F.TXT", "deep"},
      {"C:\\AREA\\SUB\\DEEPER\\F.TXT", "<3>"},
      {"C:/AREA/SUB/DEEP/F.TXT", "deep"},
      {"C:\\AREA\\SUB\\\\DEEP\\.\\F.TXT", "deep"},
      {"AREA\\SUBX\\F.TXT", "subx"},  // from the current directory, which is the root here
      {"C:\\AREA\\SUB\\F.TXT", "sub"},
      {"C:\\AREA\\SU\\F.TXT", "<3>"},
  };
  for (const auto& [path, text] : reads) EXPECT_EQ(ReadAll(disk, path), text) << path;
  // The directory the walk is done with goes, and is found again afresh.
  disk.DoneWithDirectory("C:\\AREA\\SUB\\DEEP");
  // The deeper directory is let go before its parent, as a walk on its way back up would do it.
  disk.DoneWithDirectory("C:\\AREA\\SUB");
  EXPECT_EQ(ReadAll(disk, "C:\\AREA\\SUB\\DEEP\\F.TXT"), "deep");
  EXPECT_EQ(disk.HostPath("C:\\AREA\\SUB\\DEEP\\F.TXT"), tmp / "area/sub/deep/f.txt");
  // With a separator at the end the path names the directory itself, and the host path comes
  // without the slash.
  EXPECT_EQ(disk.HostPath("C:\\AREA\\SUB\\DEEP\\"), tmp / "area/sub/deep");

  // 600 levels, far deeper than a host path may be: down, each level's file, and back up.
  std::string host = "area/sub";
  std::string dos = "C:\\AREA\\SUB";
  int fd = open(tmp.path.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  for (const char* part : {"area", "sub"}) {
    const int next = openat(fd, part, O_RDONLY | O_DIRECTORY);
    close(fd);
    fd = next;
  }
  std::vector<std::string> levels;
  // Each level is made relative to the descriptor of the one above, so the test hands the host no
  // long path. The parent is closed as soon as its child is open, which keeps the number of open
  // descriptors small however deep it goes.
  for (int i = 0; i < 600; ++i) {
    ASSERT_EQ(mkdirat(fd, "level", 0755), 0);
    const int next = openat(fd, "level", O_RDONLY | O_DIRECTORY);
    close(fd);
    fd = next;
    // Each file holds the number of its level, so a read that ends one level too high or too low
    // gives the wrong number.
    const std::string text = std::to_string(i);
    const int file = openat(fd, "f.txt", O_WRONLY | O_CREAT, 0644);
    ASSERT_EQ(write(file, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    close(file);
    dos += "\\LEVEL";
    levels.push_back(dos);
  }
  close(fd);
  disk.ForgetDirectories();  // made behind its back
  // On the way down each path is the one before with one more component, the case in which a walk
  // can go on from where it stood.
  for (size_t i = 0; i < levels.size(); ++i) {
    EXPECT_EQ(ReadAll(disk, levels[i] + "\\F.TXT"), std::to_string(i));
  }
  // The index is unsigned, so it is compared with zero before it is lowered: the loop runs from
  // 599 down to 0 and does not wrap. Each level is let go after its read, so the next path must
  // manage with its deeper part gone.
  for (size_t i = levels.size(); i-- > 0;) {
    EXPECT_EQ(ReadAll(disk, levels[i] + "\\F.TXT"), std::to_string(i));
    disk.DoneWithDirectory(levels[i]);
  }
  // "/level" is six characters, so 600 levels add 3,600 to the length of the host path of
  // area/sub. All levels have been let go by now, so the path has to be found again from above.
  EXPECT_EQ(disk.HostPath(levels.back()).size(), (tmp / host).size() + 600 * 6);
}

// At first every host name here is its own DOS name. Then names with a host spelling of their own
// join them, and look-ups in both directions must go on working for the old names as well as the
// new ones.
TEST(RealDisk, ADirectorySpelledInDosNamesIsFoundEveryWayAsItChanges) {
  TempDir tmp;
  tmp.MakeDir("AREA/SUB");
  tmp.Write("AREA/A.TXT", "a");
  tmp.Write("AREA/B.TXT", "b");
  RealDisk disk({{'C', tmp.path}}, tmp.path);
  EXPECT_EQ(Names(disk, "C:\\AREA\\*.*", kSearchFiles), (std::vector<std::string>{"A.TXT", "B.TXT"}));
  EXPECT_EQ(ReadAll(disk, "C:\\AREA\\a.txt"), "a");  // upper-cased to the DOS name
  std::string dos;
  ASSERT_TRUE(disk.HostDirectoryToDos(tmp / "AREA/SUB", &dos));
  EXPECT_EQ(dos, "C:\\AREA\\SUB");
  // A host spelling of its own comes in; what was there is still found both ways.
  tmp.Write("AREA/x", "");
  EXPECT_EQ(WriteFile(disk, "C:\\AREA\\notes.txt", "n"), kIoOk);
  // The new file keeps the lower-case spelling it was created with, although its DOS name is
  // NOTES.TXT.
  EXPECT_TRUE(tmp.Exists("AREA/notes.txt"));
  EXPECT_EQ(ReadAll(disk, "C:\\AREA\\NOTES.TXT"), "n");
  EXPECT_EQ(ReadAll(disk, "C:\\AREA\\B.TXT"), "b");
  EXPECT_EQ(disk.Erase("C:\\AREA\\A.TXT"), kIoOk);
  EXPECT_EQ(ReadAll(disk, "C:\\AREA\\A.TXT"), "<2>");
  ASSERT_EQ(disk.Rename("C:\\AREA\\B.TXT", "C:\\AREA\\C.TXT"), kIoOk);
  EXPECT_EQ(tmp.Read("AREA/C.TXT"), "b");
  // X was written on the host without the disk's knowledge and appears because a wildcard search
  // reads the directory again. C.TXT and NOTES.TXT come from the disk's own changes, and both
  // kinds must end up in one sorted list.
  EXPECT_EQ(Names(disk, "C:\\AREA\\*.*", kSearchFiles),
            (std::vector<std::string>{"C.TXT", "NOTES.TXT", "X"}));
  ASSERT_TRUE(disk.HostDirectoryToDos(tmp / "AREA/SUB", &dos));
  EXPECT_EQ(dos, "C:\\AREA\\SUB");
}

TEST(RealDisk, HundredThousandFilesInOneDirectory) {
  TempDir tmp;
  tmp.MakeDir("big");
  RealDisk disk({{'C', tmp.path}}, tmp.path);
  // Half of these files need an alias and their names differ only in the digits, so some 50,000
  // aliases compete for similar names. A look-up or a choice of alias that went through the whole
  // directory each time would make the test very slow.
  const int kFiles = 100000;
  auto start = std::chrono::steady_clock::now();
  char name[32];
  for (int i = 0; i < kFiles; ++i) {
    // Half valid 8.3 names, half host names that need aliases.
    std::snprintf(name, sizeof name, i % 2 ? "C:\\BIG\\F%07d.TXT" : "C:\\BIG\\file %07d.text", i);
    // An odd number such as 1 gives F0000001.TXT, exactly eight and three characters. An even one
    // such as 2 gives "file 0000002.text", with a space and four letters after the dot.
    ASSERT_EQ(WriteFile(disk, name, "x"), kIoOk) << name;
  }
  auto created = std::chrono::steady_clock::now();
  std::vector<SearchRec> found;
  ASSERT_EQ(disk.FindEntries("C:\\BIG\\*.*", kSearchFiles, &found), kIoOk);
  ASSERT_EQ(found.size(), static_cast<size_t>(kFiles));
  auto listed = std::chrono::steady_clock::now();
  for (const SearchRec& r : found) {
    std::string path = "C:\\BIG\\" + r.name;
    int result = -1;
    auto in = disk.OpenRead(path, &result);
    ASSERT_NE(in, nullptr) << path;
    // The file is closed before it is erased, so at most one of the hundred thousand is open at a
    // time.
    in.reset();
    ASSERT_EQ(disk.Erase(path), kIoOk) << path;
  }
  auto erased = std::chrono::steady_clock::now();
  // Each file was erased under the DOS name the search gave. An empty directory shows that no name
  // was missing and that no two led to the same file.
  EXPECT_TRUE(fs::is_empty(tmp / "big"));
  const auto ms = [](auto a, auto b) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(b - a).count();
  };
  // The times are printed for the reader and not checked, so a slow machine does not fail the
  // test.
  std::printf("100000 files: created in %lld ms, listed in %lld ms, opened and erased in %lld ms\n",
              static_cast<long long>(ms(start, created)),
              static_cast<long long>(ms(created, listed)),
              static_cast<long long>(ms(listed, erased)));
}

}  // namespace
