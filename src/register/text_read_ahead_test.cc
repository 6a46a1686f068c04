#include "register/text_read_ahead.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdio.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <iterator>
#include <functional>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/run_context.h"
#include "core/termination.h"
#include "disk/real_disk.h"
#include "process/signals.h"
#include "process/worker_pool.h"
#include "register/description_sources.h"
#include "register/register_builder.h"
#include "register/register_format.h"
#include "support/area_tree.h"
#include "support/stop_of.h"
#include "support/test_host.h"

namespace {

namespace fs = std::filesystem;

void WriteHostFile(const std::string& path, const std::string& contents) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << contents;
}

/// What the builder tells of each file, in order.
class EventLog : public RunEvents {
 public:
  void FileErased(const ErasedFile& file) override {
    const char* cause = file.cause == EraseCause::kExpired ? " (expired) " : " ";
    lines.push_back("erased " + file.path + cause + file.pattern);
  }
  void FileCleaned(const std::string& path, int64_t count,
                   const std::vector<std::string>& patterns) override {
    std::string line = "cleaned " + path + " " + std::to_string(count);
    for (const std::string& pattern : patterns) line += " " + pattern;
    lines.push_back(line);
  }
  void NewFile(const std::string& own_name, const std::string& path,
               const std::string& entry_line, DescriptionSource source) override {
    lines.push_back("new " + own_name + " " + path + " " + entry_line + " from " +
                    std::to_string(static_cast<int>(source)));
  }
  void FileKept(const std::string& path) override { lines.push_back("kept " + path); }
  void FileLeftAlone(const std::string& path, LeftAloneReason reason) override {
    lines.push_back("left alone " + path + " " + std::to_string(static_cast<int>(reason)));
  }
  std::vector<std::string> lines;
};

void UseCleaningPatterns(RunSettings& settings) {
  settings.description_line_patterns = {"DESCRIPTION:", "SUBJECT:"};
  settings.delete_file_patterns = {"WAREZ"};
  settings.remove_line_patterns = {"CALL OUR BBS", "-- AD"};
}

/// A directory of many text files of every kind the builder tells apart: described or not,
/// cut, erased, blank lines first, no line end, a NUL byte in the head, an old description
/// (checked with /C), an archive, read-only files, a link to a file outside the area, an
/// expired file and an expired read-only one.
void FillMixedDirectory(TestHost& host) {
  host.MakeDir("AREA");
  host.MakeDir("VICTIM");
  host.WriteFile("VICTIM/SECRET.TXT", "DESCRIPTION: the victim's secret\r\nWAREZ\r\n");
  std::string old_register = "* Directory : C:\\AREA\r\n* Lifetime (months): 98\r\n\r\n";
  for (int i = 0; i < 240; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "F%03d.%s", i, i % 11 == 0 ? "ZIP" : "TXT");
    std::string text;
    switch (i % 9) {
      case 0: text = "DESCRIPTION: file " + std::to_string(i) + "\r\nbody\r\n"; break;
      case 1: text = "CALL OUR BBS today\r\nDESCRIPTION: cut " + std::to_string(i) + "\n"; break;
      case 2: text = "first line " + std::to_string(i) + "\r\nWAREZ inside\r\n"; break;
      case 3: text = "\r\n \r\nx\r\nSubject: late " + std::to_string(i) + "\r\n-- ad\r\n"; break;
      case 4: text = "no line end " + std::to_string(i); break;
      case 5: text = ""; break;
      case 6: text = std::string(70000, 'z') + "\r\nDESCRIPTION: after a long line\r\n"; break;
      case 7:
        text = "CALL OUR BBS\r\nDESCRIPTION: bin" + std::string(1, '\0') + "ary\r\n";
        if (i % 2 == 1) text += "WAREZ\r\n";  // a scan keeps it, /C erases it
        break;
      default: text = "plain " + std::to_string(i) + "\r\nCALL OUR BBS\r\nCALL OUR BBS\r\n";
    }
    host.WriteFile("AREA/" + std::string(name), text);
    if (i % 13 == 3) {
      fs::permissions(host.HostPath("AREA/" + std::string(name)), fs::perms::owner_read);
    }
    if (i % 5 == 0) {
      old_register += FormatEntryPrefix(name, 1, 1995, 3, 1) + "kept " + name + "\r\n";
    }
  }
  host.WriteFile("AREA/REGISTER.DIR", old_register);
  host.WriteFile("AREA/OLD.TXT", "CALL OUR BBS\r\n");
  host.SetFileDate("AREA/OLD.TXT", 1987, 1, 1);
  host.WriteFile("AREA/OLDKEPT.TXT", "CALL OUR BBS\r\nWAREZ\r\n");
  host.SetFileDate("AREA/OLDKEPT.TXT", 1987, 1, 1);
  fs::permissions(host.HostPath("AREA/OLDKEPT.TXT"), fs::perms::owner_read);
  fs::create_symlink(host.HostPath("VICTIM/SECRET.TXT"), host.HostPath("AREA/LINK.TXT"));
  host.disk->ForgetDirectories();
}

/// Everything a build leaves: the area's files, the events, the counters.
struct Outcome {
  TreeFiles files;
  std::vector<std::string> events;
  std::vector<int64_t> counters;
};

Outcome BuildWith(TestHost& host, WorkerPool* workers) {
  EventLog log;
  host.counters = RunCounters();
  RunContext run = host.Context();
  RunContext with_log{run.settings, run.counters, run.disk,  run.screen,
                      run.keyboard, run.sound,    run.clock, log};
  with_log.workers = workers;
  LabelList labels;
  BuildRegister(with_log, labels, "C:\\AREA", /*is_main=*/true, nullptr);
  const RunCounters& c = host.counters;
  return Outcome{ReadTree(host.HostPath("")), log.lines,
                 {c.found, c.saved, c.new_files, c.deleted, c.lines_removed, c.no_desc,
                  c.area_files, c.area_bytes}};
}

}  // namespace

TEST(TextReadAhead, GivesWhatTheBuilderFindsAlone) {
  struct Case {
    const char* what;
    bool force_check, first_line;
  } cases[] = {{"scan", false, false}, {"/C", true, false}, {"/F", false, true}};
  WorkerPool workers(8);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Outcome alone, ahead;
    for (WorkerPool* pool : {static_cast<WorkerPool*>(nullptr), &workers}) {
      TestHost host;
      UseCleaningPatterns(host.settings);
      host.settings.force_check = c.force_check;
      host.settings.use_first_line = c.first_line;
      FillMixedDirectory(host);
      (pool ? ahead : alone) = BuildWith(host, pool);
    }
    EXPECT_EQ(alone.files, ahead.files);
    EXPECT_EQ(alone.events, ahead.events);
    EXPECT_EQ(alone.counters, ahead.counters);
    // The victim outside the area is never read: its description and delete pattern stay out.
    EXPECT_EQ(ahead.files.count("VICTIM/SECRET.TXT"), 1u);
    EXPECT_EQ(ahead.files["AREA/REGISTER.DIR"].find("victim"), std::string::npos);
    // The rules left alone what they may not touch: read-only files (cut, condemned,
    // expired) and a head with a NUL byte, which only /C's delete test may condemn.
    const std::pair<const char*, const char*> left_alone[] = {
        {"OLDKEPT.TXT", "CALL OUR BBS"}, {"F003.TXT", "-- ad"},  // read-only
        {"F029.TXT", "WAREZ"},           {"F007.TXT", "CALL OUR BBS"},  // a NUL byte
    };
    for (const auto& [name, line] : left_alone) {
      EXPECT_NE(ahead.files[std::string("AREA/") + name].find(line), std::string::npos) << name;
    }
    EXPECT_EQ(ahead.files.count("AREA/F025.TXT"), c.force_check ? 0u : 1u);
  }
}

namespace {

/// The real disk, but each file named in `changes` is changed by its function the moment
/// the builder asks whether it is still the file that was read ahead, and every open of a
/// file of the area by the builder is counted. Once the readers have started, the builder's
/// first look at a file waits until they have opened every file but the first (which the
/// builder may have taken itself), so that each later file is surely read ahead.
class ChangingDisk : public RealDisk {
 public:
  using Change = std::function<void(const std::string& host_path)>;
  ChangingDisk(TestHost& host, std::map<std::string, Change> changes, size_t to_read)
      : RealDisk({{'C', host.root}}, host.root),
        host_(host),
        changes_(std::move(changes)),
        to_read_(to_read) {}

  std::unique_ptr<ConcurrentReads> ReadConcurrently(
      const std::string& directory, const std::vector<std::string>& names) override {
    armed_ = true;
    return std::make_unique<CountingReads>(RealDisk::ReadConcurrently(directory, names),
                                           &reader_opens_);
  }

  bool GetFileIdentity(const std::string& path, FileIdentity* identity) override {
    WaitForReaders();
    const std::string name = path.substr(path.rfind('\\') + 1);
    auto change = changes_.find(name);
    if (change != changes_.end()) {
      change->second(host_.HostPath("AREA/" + name));
      changes_.erase(change);
    }
    return RealDisk::GetFileIdentity(path, identity);
  }

  std::unique_ptr<InputFile> OpenRead(const std::string& path, int* result) override {
    if (path.rfind("C:\\AREA\\", 0) == 0) {
      WaitForReaders();
      opened.insert(path.substr(8));
    }
    return RealDisk::OpenRead(path, result);
  }

  std::set<std::string> opened;

 private:
  class CountingReads : public ConcurrentReads {
   public:
    CountingReads(std::unique_ptr<ConcurrentReads> reads, std::atomic<size_t>* opens)
        : reads_(std::move(reads)), opens_(opens) {}
    std::unique_ptr<InputFile> Open(size_t index, FileIdentity* identity) override {
      ++*opens_;
      return reads_->Open(index, identity);
    }

   private:
    std::unique_ptr<ConcurrentReads> reads_;
    std::atomic<size_t>* opens_;
  };

  void WaitForReaders() {
    if (!armed_ || waited_) return;
    waited_ = true;
    for (int i = 0; i < 1000 && reader_opens_ + 1 < to_read_; ++i) usleep(10000);
  }

  TestHost& host_;
  std::map<std::string, Change> changes_;
  size_t to_read_;
  std::atomic<size_t> reader_opens_{0};
  bool armed_ = false, waited_ = false;
};

}  // namespace

TEST(TextReadAhead, AFileChangedSinceItWasReadIsReadAgain) {
  TestHost host;
  UseCleaningPatterns(host.settings);
  host.MakeDir("AREA");
  host.MakeDir("VICTIM");
  host.WriteFile("VICTIM/SECRET.TXT", "DESCRIPTION: the victim's secret\r\n");
  struct Case {
    const char* name;
    const char* before;
    ChangingDisk::Change change;
    const char* line;  // the register line's description; null: erased
    bool read_again;
  } cases[] = {
      {"SAME.TXT", "DESCRIPTION: as read\r\n", nullptr, "as read", false},
      {"GROWN.TXT", "DESCRIPTION: before\r\n",
       [](const std::string& p) { WriteHostFile(p, "DESCRIPTION: after, and longer\r\n"); },
       "after, and longer", true},
      {"SWAPPED.TXT", "DESCRIPTION: one\r\n",
       [](const std::string& p) {
         WriteHostFile(p + ".new", "DESCRIPTION: two\r\n");
         rename((p + ".new").c_str(), p.c_str());
       },
       "two", true},
      {"TURNED.TXT", "DESCRIPTION: fine\r\n",
       [](const std::string& p) { WriteHostFile(p, "DESCRIPTION: fine\r\nWAREZ\r\n"); },
       nullptr, true},
      {"LOCKED.TXT", "CALL OUR BBS\r\nDESCRIPTION: locked\r\n",
       [](const std::string& p) { fs::permissions(p, fs::perms::owner_read); }, "locked", true},
      {"LINKED.TXT", "DESCRIPTION: mine\r\n",
       [&host](const std::string& p) {
         unlink(p.c_str());
         symlink(host.HostPath("VICTIM/SECRET.TXT").c_str(), p.c_str());
       },
       "", true},
  };
  host.WriteFile("AREA/A.TXT", "DESCRIPTION: first\r\n");
  // Cut and unchanged: a small one is rewritten as its reader cleaned it, unopened by the
  // builder; one too big for the reader to keep is read again for its rewrite.
  const std::string big_tail = std::string(70000, 'z') + "\r\n";
  host.WriteFile("AREA/CUT.TXT", "CALL OUR BBS\r\nDESCRIPTION: cut\r\nrest\r\n");
  host.WriteFile("AREA/CUTBIG.TXT", "CALL OUR BBS\r\nDESCRIPTION: big\r\n" + big_tail);
  std::map<std::string, ChangingDisk::Change> changes;
  for (const Case& c : cases) {
    host.WriteFile(std::string("AREA/") + c.name, c.before);
    if (c.change) changes[c.name] = c.change;
  }
  ChangingDisk disk(host, changes, std::size(cases) + 3);
  WorkerPool workers(4);
  RunContext run = host.Context(&disk);
  run.workers = &workers;
  LabelList labels;
  BuildRegister(run, labels, "C:\\AREA", /*is_main=*/true, nullptr);

  const std::string reg = host.ReadFile("AREA/REGISTER.DIR");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t at = reg.find(c.name);
    if (c.line == nullptr) {
      EXPECT_EQ(at, std::string::npos);
      EXPECT_FALSE(host.Exists(std::string("AREA/") + c.name));
    } else {
      ASSERT_NE(at, std::string::npos);
      const std::string line = reg.substr(at, reg.find("\r\n", at) - at);
      EXPECT_EQ(line.size() > kEntryPrefixLength ? line.substr(kEntryPrefixLength) : "", c.line);
    }
    EXPECT_EQ(disk.opened.count(c.name), c.read_again ? 1u : 0u);
  }
  // Made read-only after it was read, it keeps its lines.
  EXPECT_EQ(host.ReadFile("AREA/LOCKED.TXT"), "CALL OUR BBS\r\nDESCRIPTION: locked\r\n");
  EXPECT_EQ(host.ReadFile("AREA/CUT.TXT"), "DESCRIPTION: cut\r\nrest\r\n");
  EXPECT_EQ(disk.opened.count("CUT.TXT"), 0u);
  EXPECT_EQ(host.ReadFile("AREA/CUTBIG.TXT"), "DESCRIPTION: big\r\n" + big_tail);
  EXPECT_EQ(disk.opened.count("CUTBIG.TXT"), 1u);
}

TEST(TextReadAhead, ADirectoryLeftOutAtAFileLeavesEveryLaterFileAsItWas) {
  TestHost host;
  UseCleaningPatterns(host.settings);
  host.MakeDir("AREA");
  // The cleaned copy of the first file to be cut cannot be made.
  host.MakeDir(std::string("AREA/") + kCleanedCopyName);
  const std::map<std::string, std::string> files = {
      {"A.TXT", "DESCRIPTION: a\r\n"},
      {"B.TXT", "CALL OUR BBS\r\nDESCRIPTION: b\r\n"},
      {"C.TXT", "WAREZ\r\n"},
      {"D.TXT", "CALL OUR BBS\r\n"},
  };
  for (const auto& [name, text] : files) host.WriteFile("AREA/" + name, text);
  for (int i = 0; i < 100; ++i) host.WriteFile("AREA/E" + std::to_string(i) + ".TXT", "WAREZ\r\n");
  const TreeFiles before = ReadTree(host.HostPath("AREA"));
  WorkerPool workers(4);
  RunContext run = host.Context();
  run.workers = &workers;
  LabelList labels;
  EXPECT_EQ(BuildRegister(run, labels, "C:\\AREA", true, nullptr), RegisterOutcome::kLeftOut);
  EXPECT_EQ(ReadTree(host.HostPath("AREA")), before);
}

namespace {

/// The real disk; the builder's first look at the file `at` (whether it is still the file
/// read ahead, or its own read) brings a termination signal.
class SignallingDisk : public RealDisk {
 public:
  SignallingDisk(TestHost& host, std::string at)
      : RealDisk({{'C', host.root}}, host.root), at_(std::move(at)) {}
  bool GetFileIdentity(const std::string& path, FileIdentity* identity) override {
    if (path == at_) raise(SIGTERM);
    return RealDisk::GetFileIdentity(path, identity);
  }
  std::unique_ptr<InputFile> OpenRead(const std::string& path, int* result) override {
    if (path == at_) raise(SIGTERM);
    return RealDisk::OpenRead(path, result);
  }

 private:
  std::string at_;
};

}  // namespace

TEST(TextReadAheadDeathTest, ATerminationEndsTheReadersWithTheRunAndLeavesLaterFilesAlone) {
  // In a child process: the signal handlers and the flag are the process's own.
  EXPECT_EXIT(
      {
        TestHost host;
        UseCleaningPatterns(host.settings);
        host.MakeDir("AREA");
        for (int i = 0; i < 200; ++i) {
          char name[16];
          std::snprintf(name, sizeof name, "AREA/F%03d.TXT", i);
          host.WriteFile(name, "CALL OUR BBS\r\nDESCRIPTION: cut\r\n");
        }
        const TreeFiles before = ReadTree(host.HostPath("AREA"));
        InstallSignalHandlers([](int, uintptr_t) { _exit(99); });
        SignallingDisk disk(host, "C:\\AREA\\F100.TXT");
        int signal = 0;
        {
          WorkerPool workers(4);
          RunContext run = host.Context(&disk);
          run.workers = &workers;
          LabelList labels;
          try {
            BuildRegister(run, labels, "C:\\AREA", /*is_main=*/true, nullptr);
          } catch (const RunTerminated& terminated) {
            signal = terminated.signal;
          }
        }  // the readers have ended, and so have the pool's threads
        const TreeFiles after = ReadTree(host.HostPath("AREA"));
        bool later_alone = true;
        for (const auto& [name, text] : before) {
          if (name < "F100.TXT") continue;
          later_alone = later_alone && after.count(name) == 1 && after.at(name) == text;
        }
        _exit(signal == SIGTERM && later_alone && after.size() == before.size() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}
