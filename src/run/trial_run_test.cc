// A trial run goes through every step on a disk that keeps its changes in memory: it leaves
// the host's tree as it was, and what it would have written is what a real run writes.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "trial/packed_text.h"
#include "trial/trial_disk.h"
#include "run/command_line.h"
#include "run/run_driver.h"
#include "run/run_log.h"
#include "support/test_host.h"

namespace fs = std::filesystem;

namespace {

std::string Crlf(std::initializer_list<const char*> lines) {
  std::string text;
  for (const char* line : lines) text += std::string(line) + "\r\n";
  return text;
}

/// A small BIN area with a news file, a text to cut, one to erase and a label file.
void MakeArea(TestHost& host) {
  host.WriteFile("QUILLDEX.CFG",
                 Crlf({"TESTBBS", "SYSOP", "GREAT.ASC", "GREAT.BIN", "NEWS.TXT", "NONE",
                       "MAIL.MSG", "YES", "10", "Description:", "------", "WAREZ", "------",
                       "CALL OUR BBS", "------", ""}));
  host.WriteFile("MAIL.MSG", "an old posting\r\n");
  host.MakeDir("AREA/SUB");
  host.WriteFile("AREA/ADS.TXT", Crlf({"CALL OUR BBS", "Description: Cut text", "body"}));
  host.WriteFile("AREA/JUNK.TXT", Crlf({"WAREZ inside"}));
  host.WriteFile("AREA/SUB/GAME.ZIP", "PK\x03\x04game");
  host.WriteFile("AREA/SUB/READ.ME", Crlf({"Description: Sub text"}));
  for (const char* file : {"AREA/ADS.TXT", "AREA/JUNK.TXT", "AREA/SUB/GAME.ZIP", "AREA/SUB/READ.ME"}) {
    host.SetFileDate(file, 1995, 3, 1);
  }
}

/// Every entry below the host directory: its name, kind, mode, size, time and bytes.
std::map<std::string, std::string> Snapshot(const std::string& root) {
  std::map<std::string, std::string> entries;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    struct stat st;
    lstat(entry.path().c_str(), &st);
    std::ostringstream out;
    out << st.st_mode << " " << st.st_size << " " << st.st_mtim.tv_sec << "." << st.st_mtim.tv_nsec;
    if (entry.is_regular_file()) out << "\n" << std::ifstream(entry.path(), std::ios::binary).rdbuf();
    entries[fs::relative(entry.path(), root).string()] = out.str();
  }
  return entries;
}

std::string ReadThrough(DiskInterface& disk, const std::string& path) {
  int result = kIoOk;
  std::unique_ptr<InputFile> in = disk.OpenRead(path, &result);
  if (!in) return "(error " + std::to_string(result) + ")";
  std::string bytes, line;
  while (in->ReadRawLine(&line)) bytes += line;
  return bytes;
}

}  // namespace

TEST(TrialRun, ChangesNothingAndWouldWriteWhatARealRunWrites) {
  TestHost trial_host, real_host;
  MakeArea(trial_host);
  MakeArea(real_host);
  const std::vector<std::string> parameters = {"-B", "C:\\AREA", "/G", "/L"};

  const auto before = Snapshot(trial_host.root);
  TrialDisk trial(*trial_host.disk, trial_host.clock);
  PackedText listed;
  RunOptions options;
  options.trial_events = &listed;
  RunRecord record;
  trial_host.disk->ForgetDirectories();
  const int trial_exit = RunProgram(trial_host.Services(&trial), parameters, &record, options);
  EXPECT_EQ(Snapshot(trial_host.root), before);

  const int real_exit = real_host.Run(parameters);
  EXPECT_EQ(trial_exit, real_exit);
  EXPECT_EQ(trial_host.screen.Dump(), real_host.screen.Dump());

  // Every file the real run left reads the same through the trial disk, and every file the
  // trial disk lists is there after the real run, with the same size; but the trial let go
  // of the sub-directory once the walk was done with it, and fails there rather than show
  // the disk as it was (its register lies in the great register too).
  const auto after = Snapshot(real_host.root);
  for (const char* written : {"AREA/REGISTER.DIR", "AREA/GREAT.BIN", "AREA/NEWS.TXT", "QUILLDEX.RES"}) {
    EXPECT_EQ(after.count(written), 1u) << written;
  }
  EXPECT_NE(after.at("MAIL.MSG"), before.at("MAIL.MSG"));  // the posting was appended
  for (const auto& [relative, state] : after) {
    if (fs::is_directory(real_host.HostPath(relative))) continue;
    std::string dos = "C:\\" + relative;
    for (char& c : dos) {
      if (c == '/') c = '\\';
    }
    if (relative == kRunLogName) continue;  // a trial keeps no log
    const bool done_with = relative.rfind("AREA/SUB/", 0) == 0;
    const std::string unreadable = "(error " + std::to_string(kIoReadFault) + ")";
    EXPECT_EQ(ReadThrough(trial, dos), done_with ? unreadable : real_host.ReadFile(relative))
        << relative;
  }
  std::vector<SearchRec> none;
  EXPECT_EQ(trial.FindEntries("C:\\AREA\\SUB\\*.*", kSearchFiles, &none), kIoReadFault);
  for (const char* directory : {"C:", "C:\\AREA"}) {
    std::vector<SearchRec> trial_list, real_list;
    trial.FindEntries(std::string(directory) + "\\*.*", kSearchFiles, &trial_list);
    real_host.disk->ForgetDirectories();
    real_host.disk->FindEntries(std::string(directory) + "\\*.*", kSearchFiles, &real_list);
    std::string trial_names, real_names;
    for (const SearchRec& e : trial_list) {
      if (e.name != kRunLogName) trial_names += e.name + "/" + std::to_string(e.size) + " ";
    }
    for (const SearchRec& e : real_list) {
      if (e.name != kRunLogName) real_names += e.name + "/" + std::to_string(e.size) + " ";
    }
    EXPECT_EQ(trial_names, real_names) << directory;
  }
  EXPECT_FALSE(trial_host.Exists(kRunLogName));
  EXPECT_NE(listed.Text().find(" erase file=C:\\AREA\\JUNK.TXT"), std::string::npos) << listed.Text();
}

TEST(RunLog, ValuesAreBareOrQuotedAndEscaped) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"C:\\AREA\\FILE.TXT", " k=C:\\AREA\\FILE.TXT"},
      {"", " k=\"\""},
      {"two words", " k=\"two words\""},
      {"say \"hi\"", " k=\"say \\\"hi\\\"\""},
      {"a\\b c", " k=\"a\\\\b c\""},
      {"line\nbreak", " k=\"line\\x0Abreak\""},
      {"caf\xC3\xA9", " k=caf\xC3\xA9"},
      {"bad\xFF", " k=\"bad\\xFF\""},
      {"cut\xC3", " k=\"cut\\xC3\""},
  };
  for (const auto& [value, field] : cases) EXPECT_EQ(LogField("k", value), field) << value;
}

TEST(CommandLine, ExtensionsAreWholeParametersTakenOutFirst) {
  std::vector<std::string> parameters = {"--dry-run", "C:\\AREA", "--DRY-RUN", "/G", "--help-me"};
  CommandExtensions found = TakeExtensions(&parameters);
  EXPECT_TRUE(found.dry_run);
  EXPECT_FALSE(found.help);
  EXPECT_FALSE(found.version);
  // Any other long option is refused by its whole name (the first one given).
  EXPECT_EQ(found.refused, "--DRY-RUN");
  EXPECT_EQ(parameters, (std::vector<std::string>{"C:\\AREA", "/G"}));
  parameters = {"--version", "--help"};
  found = TakeExtensions(&parameters);
  EXPECT_TRUE(found.help && found.version && !found.dry_run && parameters.empty());
}
