// Whole runs over areas that hold what strangers upload: odd names, junk in text files,
// entries that are no files, and files that go or change while the run works.

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "support/faulty_disk.h"
#include "support/test_host.h"

namespace {

using namespace std::string_literals;

const char* const kSetup =
    "TESTBBS\r\nSYSOP\r\nGREAT.ASC\r\nGREAT.BIN\r\nNEWS.TXT\r\nNONE\r\nNONE\r\nNO\r\n10\r\n"
    "Description:\r\n------\r\nWAREZ\r\n------\r\nCALL OUR BBS\r\n------\r\n\r\n";

const std::string kMegabyte(1 << 20, 'x');

/// The lines of a register between its header and its footer.
std::vector<std::string> EntryLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find("\r\n", start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  // Two header lines and an empty one on top; an empty line and the footer below.
  if (lines.size() < 5) return {};
  return std::vector<std::string>(lines.begin() + 3, lines.end() - 2);
}

int RunAsc(TestHost& host) { return host.Run({"-A", "C:\\AREA", "/G"}); }

TEST(BadArea, OddNamesJunkAndNonFilesGiveACompleteRegister) {
  TestHost host;
  host.WriteFile("QUILLDEX.CFG", kSetup);
  host.MakeDir("AREA/LOCKED");
  struct Case {
    std::string name;
    std::string contents;
    std::string description;  // expected in the register
  };
  const std::vector<Case> cases = {
      {"with space.txt", "Description: spaces\r\n", "spaces"},
      {"caf\xC3\xA9.txt", "Description: utf-8\r\n", "utf-8"},
      {"bad\xFF\xFE.txt", "Description: invalid utf-8\r\n", "invalid utf-8"},
      {std::string(251, 'n') + ".txt", "Description: long name\r\n", "long name"},
      {"a.txt", "Description: lower\r\n", "lower"},
      {"A.TXT", "Description: upper\r\n", "upper"},
      {"CON", "Description: con\r\n", "con"},
      {"NUL.TXT", "Description: nul\r\n", "nul"},
      {"JUNK.TXT", "\x01\x02\xFF\x1B[2J\x07\rDescription:\x01\x09 x\n"s, "x"},
      // A NUL byte in the head makes a file of a binary kind: it is not looked into.
      {"ZEROS.TXT", std::string(4096, '\0'), ""},
      {"NULS.TXT", "Description: binary\r\n\0"s, ""},
      {"LONG.TXT", kMegabyte + "\r\nDescription: after a megabyte\r\n", "after a megabyte"},
      {"NOEND.TXT", "Description: no line end", "no line end"},
      {"EMPTY.TXT", "", ""},
      // A cleaned file whose kept lines hold a megabyte line: it must come back whole.
      {"ADS.TXT", "Call our BBS\r\n" + kMegabyte + "\n" + "Description: cleaned\r\n", "cleaned"},
      {"SHUT.TXT", "Description: unreadable\r\n", "unreadable"},
  };
  for (const Case& c : cases) host.WriteFile("AREA/" + c.name, c.contents);
  host.WriteFile("AREA/.leading", "hidden");
  const std::string area = host.HostPath("AREA");
  ASSERT_EQ(mkfifo((area + "/PIPE.TXT").c_str(), 0644), 0);
  int sock = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s/SOCK.TXT", area.c_str());
  ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(symlink("nowhere", (area + "/DANGLE.TXT").c_str()), 0);
  ASSERT_EQ(symlink("LOOP2.TXT", (area + "/LOOP1.TXT").c_str()), 0);
  ASSERT_EQ(symlink("LOOP1.TXT", (area + "/LOOP2.TXT").c_str()), 0);
  ASSERT_EQ(symlink(area.c_str(), (area + "/LOCKED/UP").c_str()), 0);  // a directory loop
  // Permission bits do not stop root, who runs these tests; the run must not care either way.
  chmod((area + "/SHUT.TXT").c_str(), 0);
  chmod((area + "/LOCKED").c_str(), 0);
  host.disk->ForgetDirectories();

  ASSERT_EQ(RunAsc(host), 0);
  chmod((area + "/LOCKED").c_str(), 0755);
  const std::string main_register = host.ReadFile("AREA/REGISTER.DIR");
  std::vector<std::string> lines = EntryLines(main_register);
  // One line for each file and none for the fifo, socket, links or the hidden file.
  EXPECT_EQ(lines.size(), cases.size()) << main_register;
  std::set<std::string> names, descriptions;
  for (const std::string& line : lines) {
    ASSERT_GE(line.size(), 32u) << line;
    for (unsigned char ch : line) EXPECT_GE(ch, 32) << line;  // no control codes listed
    names.insert(line.substr(0, line.find(' ')));
    descriptions.insert(line.substr(32));
  }
  EXPECT_EQ(names.size(), lines.size()) << "every DOS name once";
  for (const char* gone : {"PIPE.TXT", "SOCK.TXT", "DANGLE.TXT", "LOOP1.TXT", ".LEADING"}) {
    EXPECT_EQ(names.count(gone), 0u) << gone;
  }
  for (const Case& c : cases) {
    EXPECT_EQ(descriptions.count(c.description), 1u) << c.name << "\n" << main_register;
  }
  // A directory without write permission is read-only, and such a directory is not walked.
  EXPECT_FALSE(host.Exists("AREA/LOCKED/REGISTER.DIR"));
  EXPECT_EQ(host.ReadFile("AREA/ADS.TXT"), kMegabyte + "\n" + "Description: cleaned\r\n");
  EXPECT_EQ(host.ReadFile("AREA/JUNK.TXT"), cases[8].contents);  // junk is read, not changed

  // The next run finds every description in the register and writes it the same, but for
  // the size of the file cleaned last time.
  chmod((area + "/LOCKED").c_str(), 0);
  ASSERT_EQ(RunAsc(host), 0);
  chmod((area + "/LOCKED").c_str(), 0755);
  std::vector<std::string> again = EntryLines(host.ReadFile("AREA/REGISTER.DIR"));
  ASSERT_EQ(again.size(), lines.size());
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].rfind("ADS.TXT ", 0) == 0) continue;
    EXPECT_EQ(again[i], lines[i]);
  }
  close(sock);
}

/// A disk on which something happens to the host just before the program opens, erases or
/// lists a given path: the file goes, changes or turns into another kind of entry.
class MeddlingDisk : public FaultyDisk {
 public:
  MeddlingDisk(DiskInterface* inner, std::string path, bool at_erase, std::function<void()> act)
      : FaultyDisk(inner), path_(std::move(path)), at_erase_(at_erase), act_(std::move(act)) {}
  std::unique_ptr<InputFile> OpenRead(const std::string& path, int* result) override {
    if (!at_erase_) Meddle(path);
    return FaultyDisk::OpenRead(path, result);
  }
  int GetAttributes(const std::string& path) override {
    if (!at_erase_) Meddle(path);
    return FaultyDisk::GetAttributes(path);
  }
  bool GetFileIdentity(const std::string& path, FileIdentity* identity) override {
    if (!at_erase_) Meddle(path);
    return FaultyDisk::GetFileIdentity(path, identity);
  }
  int Erase(const std::string& path) override {
    Meddle(path);
    return FaultyDisk::Erase(path);
  }

 private:
  void Meddle(const std::string& path) {
    if (path != path_ || !act_) return;
    act_();
    act_ = nullptr;
  }
  std::string path_;
  bool at_erase_;
  std::function<void()> act_;
};

TEST(BadArea, FilesThatGoOrChangeDuringTheRun) {
  struct Case {
    const char* label;
    const char* path;  // where the host changes under the run
    bool at_erase;     // at its erase, else when it is first looked at
    int exit_code;     // of the run meddled with
    std::function<void(TestHost&)> act;
    const char* b_line;  // what the register holds of B.TXT (npos-checked when null: none)
    bool kept;           // the old register's description survives
  };
  const std::vector<Case> cases = {
      // Gone or renamed: dropped from the register, as if it had not been listed.
      {"gone before the scan", "C:\\AREA\\B.TXT", false, 0,
       [](TestHost& h) { std::remove(h.HostPath("AREA/B.TXT").c_str()); }, nullptr, true},
      {"renamed before the scan", "C:\\AREA\\B.TXT", false, 0,
       [](TestHost& h) {
         std::rename(h.HostPath("AREA/B.TXT").c_str(), h.HostPath("AREA/C.TXT").c_str());
       },
       nullptr, true},
      {"changed before the scan", "C:\\AREA\\B.TXT", false, 0,
       [](TestHost& h) { h.WriteFile("AREA/B.TXT", "Description: changed\r\n"); }, "changed",
       true},
      {"a fifo before the scan", "C:\\AREA\\B.TXT", false, 0,
       [](TestHost& h) {
         std::remove(h.HostPath("AREA/B.TXT").c_str());
         mkfifo(h.HostPath("AREA/B.TXT").c_str(), 0644);
       },
       "B.TXT", true},
      {"gone before its erase", "C:\\AREA\\WAREZ.TXT", true, 0,
       [](TestHost& h) { std::remove(h.HostPath("AREA/WAREZ.TXT").c_str()); }, "first", true},
      // An old register gone is none: the register is written without its descriptions.
      {"old register gone before it is read", "C:\\AREA\\REGISTER.DIR", false, 0,
       [](TestHost& h) { std::remove(h.HostPath("AREA/REGISTER.DIR").c_str()); }, "first",
       false},
  };
  const std::string old_register =
      "REGISTER FOR > C:\\AREA\r\n* Lifetime (months): 99\r\n\r\n"
      "A.ZIP              10   1-03/95 The kept description\r\n\r\n* 10 Byte(s) in 1 file(s).\r\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TestHost host;
    host.WriteFile("QUILLDEX.CFG", kSetup);
    host.MakeDir("AREA");
    host.WriteFile("AREA/A.ZIP", "PK");
    host.WriteFile("AREA/B.TXT", "Description: first\r\n");
    host.WriteFile("AREA/WAREZ.TXT", "warez inside\r\n");
    host.WriteFile("AREA/REGISTER.DIR", old_register);
    MeddlingDisk meddling(host.disk.get(), c.path, c.at_erase, [&] {
      c.act(host);
      host.disk->ForgetDirectories();
    });
    EXPECT_EQ(host.Run({"-A", "C:\\AREA"}, &meddling), c.exit_code);
    const std::string written = host.ReadFile("AREA/REGISTER.DIR");
    EXPECT_EQ(written.find("The kept description") != std::string::npos, c.kept) << written;
    EXPECT_EQ(written.find("WAREZ"), std::string::npos) << written;
    EXPECT_NE(written.find("A.ZIP"), std::string::npos) << written;
    if (c.b_line) {
      EXPECT_NE(written.find(c.b_line), std::string::npos) << written;
    } else {
      EXPECT_EQ(written.find("B.TXT"), std::string::npos) << written;
      EXPECT_EQ(written.find("C.TXT"), std::string::npos) << written;  // listed after the list
      // The log line names the file (with its host path) and why it went.
      const std::string log = host.ReadFile("QUILLDEX.LOG");
      const size_t drop = log.find("drop file=C:\\AREA\\B.TXT ");
      ASSERT_NE(drop, std::string::npos) << log;
      EXPECT_NE(log.substr(drop, log.find('\n', drop) - drop)
                    .find("reason=\"No such file or directory\""),
                std::string::npos)
          << log;
    }
    // The next run, left alone, completes and keeps the description.
    EXPECT_EQ(RunAsc(host), 0);
    EXPECT_EQ(host.ReadFile("AREA/REGISTER.DIR").find("The kept description") != std::string::npos,
              c.kept);
  }
}

/// A disk on which one directory cannot be listed, as a damaged or locked one.
class UnlistableDisk : public FaultyDisk {
 public:
  using FaultyDisk::FaultyDisk;
  int listing_result = kIoAccessDenied;
  int FindEntries(const std::string& mask, uint8_t attr_set,
                  std::vector<SearchRec>* entries) override {
    if (mask == "C:\\AREA\\SUB\\*.*" && attr_set == kSearchFiles) {
      entries->clear();
      return listing_result;
    }
    return FaultyDisk::FindEntries(mask, attr_set, entries);
  }
};

TEST(BadArea, ADirectoryThatCannotBeListedKeepsItsRegister) {
  // One that may not be read is left out with a warning and the walk goes on to the next;
  // a disk that fails the listing stops the run.
  for (const int result : {kIoAccessDenied, kIoReadFault}) {
    SCOPED_TRACE(result);
    TestHost host;
    host.WriteFile("QUILLDEX.CFG", kSetup);
    host.MakeDir("AREA/SUB");
    host.MakeDir("AREA/TOO");
    const std::string old_register =
        "REGISTER FOR > C:\\AREA\\SUB\r\n* Lifetime (months): 99\r\n\r\n"
        "A.ZIP              10   1-03/95 Kept\r\n\r\n* 10 Byte(s) in 1 file(s).\r\n";
    host.WriteFile("AREA/SUB/A.ZIP", "PK");
    host.WriteFile("AREA/SUB/REGISTER.DIR", old_register);
    UnlistableDisk disk(host.disk.get());
    disk.listing_result = result;
    EXPECT_EQ(host.Run({"-A", "C:\\AREA"}, &disk), result == kIoAccessDenied ? 11 : 2);
    EXPECT_EQ(host.ReadFile("AREA/SUB/REGISTER.DIR"), old_register);
    EXPECT_EQ(host.Exists("AREA/TOO/REGISTER.DIR"), result == kIoAccessDenied);
  }
}

}  // namespace
