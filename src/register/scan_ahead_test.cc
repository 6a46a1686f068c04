#include "register/scan_ahead.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "core/run_context.h"
#include "disk/real_disk.h"
#include "outside/virus_scanner.h"
#include "process/worker_pool.h"
#include "register/description_sources.h"
#include "register/register_builder.h"
#include "register/register_format.h"
#include "register/scan_backlog.h"
#include "support/area_tree.h"
#include "support/test_host.h"

namespace {

/// A scanner that tells by each file's first line what it holds: "INFECTED name" (found as
/// name), "REFUSED" (a failed scan), "HANG" (a time out, after which the scanner takes no
/// more files: every later scan fails at once), anything else clean. It counts the scans of each first line and the most
/// under way at once; with `company` the first scans wait a little for a second one, so that
/// scans side by side are seen where they can be.
class FakeScanner : public VirusScanner {
 public:
  explicit FakeScanner(bool company = false) : company_(company) {}
  ScanVerdict Scan(InputFile& in) override {
    std::string first;
    in.ReadLine(&first);
    std::string line;
    while (in.ReadLine(&line)) {
    }
    const int now = ++active_;
    for (int seen = most_.load(); now > seen && !most_.compare_exchange_weak(seen, now);) {
    }
    for (int i = 0; company_ && i < 100 && most_ < 2 && calls_ < 4; ++i) usleep(1000);
    ScanVerdict verdict;
    bool hang = false;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ++scans_[first];
      ++calls_;
      if (!given_up_.empty()) {
        verdict.outcome = ScanVerdict::kFailed;
        verdict.error = given_up_;
        verdict.scanner_done = true;
      } else if (first.rfind("INFECTED ", 0) == 0) {
        verdict.outcome = ScanVerdict::kInfected;
        verdict.signature = first.substr(9);
      } else if (first == "REFUSED") {
        verdict.outcome = ScanVerdict::kFailed;
        verdict.error = "the scanner refused";
      } else if (first == "HANG") {
        hang = true;
      } else {
        verdict.outcome = ScanVerdict::kClean;
      }
    }
    if (hang) {
      // Later files are scanned meanwhile where several scans run at once; the files before
      // were all begun before this one was.
      usleep(100000);
      std::lock_guard<std::mutex> lock(mutex_);
      given_up_ = "the scanner took too long to answer";
      verdict.outcome = ScanVerdict::kFailed;
      verdict.error = given_up_;
      verdict.error_number = ETIMEDOUT;
      verdict.scanner_done = true;
    }
    --active_;
    return verdict;
  }

  int calls() const { return calls_; }
  int most() const { return most_; }
  int ScansOf(const std::string& first) {
    std::lock_guard<std::mutex> lock(mutex_);
    return scans_[first];
  }

 private:
  const bool company_;
  std::atomic<int> active_{0}, most_{0}, calls_{0};
  std::mutex mutex_;
  std::map<std::string, int> scans_;
  std::string given_up_;
};

/// What the builder tells, in order.
class EventLog : public RunEvents {
 public:
  void FileErased(const ErasedFile& file) override {
    lines.push_back("erased " + file.path + " " + file.pattern);
  }
  void NewFile(const std::string&, const std::string& path, const std::string&,
               DescriptionSource) override {
    lines.push_back("new " + path);
  }
  void Warning(const RunWarning& warning) override {
    lines.push_back("warning " + warning.text + " " + warning.path + " " + warning.reason +
                    " " + std::to_string(warning.error));
  }
  std::vector<std::string> lines;
};

struct Outcome {
  TreeFiles files;
  std::vector<std::string> events;
  std::vector<int64_t> counters;
  std::string backlog;
};

Outcome BuildWith(TestHost& host, VirusScanner& scanner, WorkerPool* workers) {
  EventLog log;
  host.counters = RunCounters();
  RunContext run = host.Context();
  RunContext with_log{run.settings, run.counters, run.disk,  run.screen,
                      run.keyboard, run.sound,    run.clock, log};
  with_log.workers = workers;
  with_log.scanner = &scanner;
  ScanBacklog backlog;
  backlog.Load(*host.disk);
  with_log.scan_backlog = &backlog;
  LabelList labels;
  BuildRegister(with_log, labels, "C:\\AREA", /*is_main=*/true, nullptr);
  backlog.Save(*host.disk);
  host.disk->ForgetDirectories();
  const RunCounters& c = host.counters;
  Outcome outcome{ReadTree(host.HostPath("AREA")), log.lines,
                  {c.found, c.saved, c.new_files, c.deleted, c.no_desc, c.area_files}, ""};
  if (host.Exists(kScanBacklogName)) outcome.backlog = host.ReadFile(kScanBacklogName);
  return outcome;
}

/// 120 new files, infected, refused and clean mixed, a file the old register lists, and with
/// `hang` a time out at the 80th.
void FillDirectory(TestHost& host, bool hang) {
  host.MakeDir("AREA");
  for (int i = 0; i < 120; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "AREA/F%03d.TXT", i);
    std::string first = "clean " + std::to_string(i);
    if (i % 7 == 3) first = "INFECTED Sig." + std::to_string(i);
    if (i % 23 == 5) first = "REFUSED";
    if (hang && i == 80) first = "HANG";
    host.WriteFile(name, first + "\r\nDescription: file " + std::to_string(i) + "\r\n");
  }
  host.WriteFile("AREA/KNOWN.TXT", "INFECTED Sig.Known\r\n");
  host.WriteFile("AREA/REGISTER.DIR", "REGISTER FOR > C:\\AREA\r\n* Lifetime (months): 99\r\n\r\n" +
                                          FormatEntryPrefix("KNOWN.TXT", 1, 1995, 3, 1) +
                                          "listed before\r\n");
}

}  // namespace

TEST(ScanAhead, GivesWhatOneScanAfterTheOtherGivesAndASecondRunScansOnlyWhatWasLeft) {
  for (bool hang : {false, true}) {
    SCOPED_TRACE(hang ? "a time out at the 80th file" : "no time out");
    Outcome alone;
    int pending = 0;
    for (unsigned threads : {0u, 1u, 4u, 15u}) {
      SCOPED_TRACE(threads);
      std::unique_ptr<WorkerPool> pool;
      if (threads > 0) pool = std::make_unique<WorkerPool>(threads);
      TestHost host;
      FillDirectory(host, hang);
      FakeScanner scanner(/*company=*/threads > 0);
      const Outcome first = BuildWith(host, scanner, pool.get());
      if (threads == 0) {
        alone = first;
        for (char c : first.backlog) pending += c == '\n';
        EXPECT_EQ(pending, hang ? 44 : 5);  // the refused ones, and all from the time out on
        EXPECT_EQ(first.counters[3], hang ? 11 : 17);
      } else {
        EXPECT_EQ(first.files, alone.files);
        EXPECT_EQ(first.events, alone.events);
        EXPECT_EQ(first.counters, alone.counters);
        EXPECT_EQ(first.backlog, alone.backlog);
        if (threads >= 4) {
          EXPECT_GE(scanner.most(), 2);
        }
        EXPECT_LE(scanner.most(), static_cast<int>(ScanAhead::ScannersFor(threads)) + 1);
      }
      EXPECT_EQ(scanner.ScansOf("INFECTED Sig.Known"), 0);
      // Nothing new: only what the first run left unscanned is scanned.
      FakeScanner again;
      const Outcome second = BuildWith(host, again, pool.get());
      EXPECT_EQ(again.calls(), pending);
      EXPECT_EQ(again.ScansOf("clean 0"), 0);
      FakeScanner third;
      BuildWith(host, third, pool.get());
      EXPECT_EQ(third.calls(), pending);  // the second run failed on the same files
    }
  }
}

namespace {

/// The real disk, but each file named in `changes` is rewritten with its new text the moment
/// the builder asks whether it is still the file that was scanned. The builder waits, at its
/// second request to read files from other threads (the text readers'), until `to_scan`
/// scans were made, so that every file is surely scanned ahead.
class ChangingDisk : public RealDisk {
 public:
  ChangingDisk(TestHost& host, FakeScanner& scanner, std::map<std::string, std::string> changes,
               int to_scan)
      : RealDisk({{'C', host.root}}, host.root),
        host_(host),
        scanner_(scanner),
        changes_(std::move(changes)),
        to_scan_(to_scan) {}

  std::unique_ptr<ConcurrentReads> ReadConcurrently(
      const std::string& directory, const std::vector<std::string>& names) override {
    if (++requests_ == 2) {
      for (int i = 0; i < 2000 && scanner_.calls() < to_scan_; ++i) usleep(1000);
    }
    return RealDisk::ReadConcurrently(directory, names);
  }

  bool GetFileIdentity(const std::string& path, FileIdentity* identity) override {
    const std::string name = path.substr(path.rfind('\\') + 1);
    auto change = changes_.find(name);
    if (change != changes_.end()) {
      const std::string host_path = host_.HostPath("AREA/" + name);
      if (name == "SWAPPED.TXT") {
        FILE* out = fopen((host_path + ".new").c_str(), "wb");
        fputs(change->second.c_str(), out);
        fclose(out);
        rename((host_path + ".new").c_str(), host_path.c_str());
      } else {
        host_.WriteFile("AREA/" + name, change->second);
      }
      changes_.erase(change);
    }
    return RealDisk::GetFileIdentity(path, identity);
  }

 private:
  TestHost& host_;
  FakeScanner& scanner_;
  std::map<std::string, std::string> changes_;
  int to_scan_;
  int requests_ = 0;
};

}  // namespace

TEST(ScanAhead, AFileChangedSinceItWasScannedIsScannedAgain) {
  TestHost host;
  host.MakeDir("AREA");
  struct Case {
    const char* name;
    const char* before;
    const char* after;  // null: unchanged
    bool erased;
  } cases[] = {
      {"SAME.TXT", "INFECTED Sig.Same\r\n", nullptr, true},
      {"GROWN.TXT", "clean grown\r\n", "INFECTED Sig.Grown\r\nand longer\r\n", true},
      {"SWAPPED.TXT", "clean swapped\r\n", "INFECTED Sig.Swapped\r\n", true},
      {"CURED.TXT", "INFECTED Sig.Cured\r\n", "clean cured, and longer\r\n", false},
  };
  std::map<std::string, std::string> changes;
  for (const Case& c : cases) {
    host.WriteFile(std::string("AREA/") + c.name, c.before);
    if (c.after) changes[c.name] = c.after;
  }
  FakeScanner scanner;
  ChangingDisk disk(host, scanner, changes, static_cast<int>(std::size(cases)));
  WorkerPool workers(4);
  RunContext run = host.Context(&disk);
  run.workers = &workers;
  run.scanner = &scanner;
  LabelList labels;
  BuildRegister(run, labels, "C:\\AREA", /*is_main=*/true, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(host.Exists(std::string("AREA/") + c.name), !c.erased);
    auto first_line = [](std::string text) { return text.substr(0, text.find('\r')); };
    EXPECT_EQ(scanner.ScansOf(first_line(c.before)), 1);  // each scanned ahead once
    EXPECT_EQ(scanner.ScansOf(first_line(c.after ? c.after : "")), c.after ? 1 : 0);
  }
  EXPECT_EQ(scanner.calls(), 7);  // four ahead, three again
}
