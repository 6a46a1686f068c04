/*
 * Checks that a directory walk with builder threads gives the same results as one without them. A
 * fixture lays out a small area on the test host, runs the walk with recording listeners, and
 * gathers events, sink bytes, registers on disk and counters into one value that can be compared.
 * The first test takes the walk without builders as the reference and repeats it with several pool
 * sizes on copies of the same area. The second makes the disk fail below one directory and checks
 * where in the event order the stop surfaces.
 */
#include "register/side_by_side.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/stops.h"
#include "core/termination.h"
#include "process/worker_pool.h"
#include "register/description_sources.h"
#include "register/directory_walk.h"
#include "register/register_builder.h"
#include "register/register_format.h"
#include "disk/disk_wrapper.h"
#include "support/stop_of.h"
#include "support/test_host.h"

namespace {

/// Every event as one line, in the order told.
class EventLines : public RunEvents {
 public:
  void FileErased(const ErasedFile& file) override { Add("erased " + file.path + " " + file.pattern); }
  void FileCleaned(const std::string& path, int64_t lines,
                   const std::vector<std::string>& /*patterns*/) override {
    Add("cleaned " + path + " " + std::to_string(lines));
  }
  void NewFile(const std::string& own_name, const std::string& path,
               const std::string& entry_line, DescriptionSource /*source*/) override {
    Add("new " + own_name + " " + path + " " + entry_line);
  }
  void FileKept(const std::string& path) override { Add("kept " + path); }
  void FileLeftAlone(const std::string& path, LeftAloneReason /*reason*/) override {
    Add("left " + path);
  }
  // The newline Add puts after the directory lets a search for "in place C:\AREA\C\n" miss
  // C:\AREA\C\C1.
  void RegisterInPlace(const std::string& directory) override { Add("in place " + directory); }
  void Warning(const RunWarning& warning) override { Add("warning " + warning.text + " " + warning.path); }
  void FileDropped(const std::string& path, int /*error*/) override { Add("dropped " + path); }
  // Needs no lock: events come from the walk's thread, or from the one builder that has its turn
  // while the walk's thread waits for it.
  std::string text;

 private:
  void Add(const std::string& line) { text += line + "\n"; }
};

/// The register bytes, each register framed by its directory.
class Bytes : public RegisterSink {
 public:
  // With the frame, bytes that land in another directory's register, or two registers interleaved,
  // change the text even when the total content is the same.
  void RegisterBegun(const std::string& directory) override { text += "[" + directory + "]"; }
  void Take(const std::string& bytes) override { text += bytes; }
  void RegisterDone() override { text += "[done]"; }
  void RegisterDropped() override { text += "[dropped]"; }
  std::string text;
};

/// What one walk told and left.
struct Outcome {
  std::string events, bytes, registers, list;
  RunCounters counters;
};

class SideBySideTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RunSettings& s = host.settings;
    s.mode = ListMode::kAsc;
    s.make_great = true;
    s.description_line_patterns = {"TITLE:"};
    s.delete_file_patterns = {"PIRATED"};
    s.remove_line_patterns = {"ADVERT"};
    // Directories of several sizes, two levels deep, with files of every fate: described,
    // undescribed, cleaned, erased by a pattern, expired.
    const char* const directories[] = {"AREA/A", "AREA/A/A1", "AREA/A/A2", "AREA/B",
                                       "AREA/C", "AREA/C/C1", "AREA/C/C1/DEEP", "AREA/D"};
    int n = 0;
    for (const char* directory : directories) {
      host.MakeDir(directory);
      // Gives 3, 10, 17, 24, 31, 38, 5 and 12 files, so small directories lie between large ones
      // and builders can finish out of the walk's order.
      const int files = 3 + (n * 7) % 40;
      for (int i = 0; i < files; ++i) {
        const std::string name = std::string(directory) + "/F" + std::to_string(i);
        // The remainder picks the fate, so even the smallest directory, with F0 to F2, has a
        // described, a cleaned and an erased file.
        switch (i % 5) {
          case 0: host.WriteFile(name + ".TXT", "TITLE: file " + std::to_string(i) + "\r\n"); break;
          case 1: host.WriteFile(name + ".TXT", "no title\r\nADVERT call us\r\n"); break;
          case 2: host.WriteFile(name + ".TXT", "PIRATED copy\r\n"); break;
          case 3: host.WriteFile(name + ".ZIP", "not really"); break;
          default: host.WriteFile(name + ".EXE", "MZ"); break;
        }
      }
      ++n;
    }
    host.WriteFile("AREA/B/OLD.TXT", "TITLE: old\r\n");
    host.SetFileDate("AREA/B/OLD.TXT", 1990, 1, 1);
    // Gives AREA/B an earlier register with a lifetime line, which the file dated 1990 above has
    // outlived.
    host.WriteFile("AREA/B/REGISTER.DIR",
                   "REGISTER FOR > C:\\AREA\\B\r\n" + AscLifetimeLine("12") + "\r\n\r\n");
  }

  /// Walks the area, with `builders` threads building side by side (0: one at a time).
  Outcome Walk(unsigned builders) {
    EventLines events;
    Bytes bytes;
    RunContext run = host.Context();
    // Fresh counters for each walk, so that totals do not add up across the walks being compared.
    RunCounters counters;
    RunContext context{.settings = run.settings,
                       .counters = counters,
                       .disk = run.disk,
                       .screen = run.screen,
                       .keyboard = run.keyboard,
                       .sound = run.sound,
                       .clock = run.clock,
                       .events = events};
    WorkerPool workers(2);
    context.workers = &workers;
    std::unique_ptr<WorkerPool> pool;
    if (builders > 0) {
      pool = std::make_unique<WorkerPool>(builders, WorkerPool::kLargeStackBytes);
      context.builders = pool.get();
    }
    WalkSubDirectories(context, LabelList(), "C:\\AREA", &bytes);
    Outcome outcome{events.text, bytes.text, "", "", counters};
    // Read in a fixed order after the walk has returned, so a difference here comes from a
    // register's content and not from when it was written.
    for (const char* directory : {"A", "A/A1", "A/A2", "B", "C", "C/C1", "C/C1/DEEP", "D"}) {
      outcome.registers += host.ReadFile(std::string("AREA/") + directory + "/REGISTER.DIR");
    }
    return outcome;
  }

  TestHost host;
};

TEST_F(SideBySideTest, TellsAndWritesAsOneBuilderInTurn) {
  // Each walk on a fresh copy of the same area: the first run erases and cleans.
  const std::string fresh = host.root + "/fresh";
  // The -a keeps file dates; without it OLD.TXT would get today's date in the copy and no longer
  // be expired in the later walks.
  ASSERT_EQ(system(("cp -a " + host.HostPath("AREA") + " " + fresh).c_str()), 0);
  const Outcome alone = Walk(0);
  // Guards the comparison below: equal outcomes would prove little if the reference walk had
  // erased and cleaned nothing.
  EXPECT_NE(alone.events.find("erased"), std::string::npos);
  EXPECT_NE(alone.events.find("cleaned"), std::string::npos);
  // By SideBySide's constructor, 1 builder gives one directory at work and a window of 2; 3 give
  // one at work, two handed over and not done, window 2; 8 give four, seven and a window of 8.
  for (unsigned builders : {1u, 3u, 8u}) {
    ASSERT_EQ(system(("rm -rf " + host.HostPath("AREA") + " && cp -a " + fresh + " " +
                      host.HostPath("AREA")).c_str()),
              0);
    // The shell replaced the tree without going through the disk object, so what it remembers of
    // the old directories must go before the next walk.
    host.disk->ForgetDirectories();
    const Outcome side = Walk(builders);
    EXPECT_EQ(side.events, alone.events) << builders;
    EXPECT_EQ(side.bytes, alone.bytes) << builders;
    EXPECT_EQ(side.registers, alone.registers) << builders;
    for (auto field : {&RunCounters::found, &RunCounters::saved, &RunCounters::new_files,
                       &RunCounters::deleted, &RunCounters::lines_removed, &RunCounters::no_desc,
                       &RunCounters::area_files, &RunCounters::area_bytes,
                       &RunCounters::area_dirs}) {
      EXPECT_EQ(side.counters.*field, alone.counters.*field) << builders;
    }
  }
}

/// Fails the creation of one directory's register work file with a fault of the disk.
class FailingDisk : public DiskWrapper {
 public:
  using DiskWrapper::DiskWrapper;
  std::unique_ptr<OutputFile> Create(const std::string& path, int* result) override {
    // The path also matches C1\DEEP below. Should both fail, C1's stop is still the one thrown, as
    // C1 comes first in the walk's order.
    if (path.find("\\C\\C1\\") != std::string::npos && path.ends_with(".REGISTER.NEW")) {
      *result = kIoWriteFault;
      return nullptr;
    }
    return DiskWrapper::Create(path, result);
  }
};

TEST_F(SideBySideTest, AStopComesWhereItsDirectoryIsTold) {
  FailingDisk failing(host.disk.get());
  EventLines events;
  RunContext run = host.Context(&failing);
  RunContext context{.settings = run.settings,
                     .counters = run.counters,
                     .disk = failing,
                     .screen = run.screen,
                     .keyboard = run.keyboard,
                     .sound = run.sound,
                     .clock = run.clock,
                     .events = events};
  WorkerPool builders(4, WorkerPool::kLargeStackBytes);
  context.builders = &builders;
  // By the time the stop is caught, unwinding has run SideBySide's destructor, which waits for the
  // builders under way and tells what they kept, so the events are complete.
  const std::optional<RunStop> stop =
      StopOf([&] { WalkSubDirectories(context, LabelList(), "C:\\AREA"); });
  ASSERT_TRUE(stop.has_value());
  EXPECT_EQ(stop->kind, StopKind::kFatal);
  // The cause is the builder's failure, whichever thread tells the stop.
  EXPECT_NE(stop->cause.path.find("C\\C1\\"), std::string::npos) << stop->cause.path;
  // Everything before the failing directory was told in order, and it was told last but
  // for the directories after it that builders had begun.
  const std::string& told = events.text;
  const size_t c = told.find("in place C:\\AREA\\C\n");
  ASSERT_NE(c, std::string::npos) << told;
  // A missing line for B fails too, since npos is larger than any position found.
  EXPECT_LT(told.find("in place C:\\AREA\\B\n"), c);
  // D is not checked: whether a builder had begun it before the stop depends on timing.
  EXPECT_EQ(told.find("in place C:\\AREA\\C\\C1\n"), std::string::npos);
  // The directory's old register stays; none of its work files is left.
  EXPECT_FALSE(host.Exists("AREA/C/C1/REGISTER.DIR"));
  EXPECT_FALSE(host.Exists("AREA/C/C1/.REGISTER.NEW"));
}

}  // namespace
