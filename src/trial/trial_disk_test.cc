#include "trial/trial_disk.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "gtest/gtest.h"
#include "dos/clock.h"
#include "disk/host_files.h"
#include "disk/real_disk.h"
#include "support/temp_file.h"

namespace fs = std::filesystem;

namespace {

/// A temporary directory as drive C: and current directory, holding a small area.
struct Tree {
  Tree() {
    std::string tmpl = (fs::temp_directory_path() / "quilldex-trial-XXXXXX").string();
    root = fs::canonical(mkdtemp(tmpl.data())).string();
    fs::create_directories(root + "/AREA/SUB");
    Write("AREA/A.TXT", "first\r\nsecond\r\n");
    Write("AREA/B.TXT", std::string(20000, 'b'));
    Write("AREA/SUB/C.TXT", "c\r\n");
    Write("AREA/RO.TXT", "read-only\r\n");
    chmod((root + "/AREA/RO.TXT").c_str(), 0444);
    Write("LOG.TXT", "old\r\n");
    disk = std::make_unique<RealDisk>(std::map<char, std::string>{{'C', root}}, root);
  }
  ~Tree() {
    chmod((root + "/AREA/RO.TXT").c_str(), 0644);
    fs::remove_all(root);
  }
  void Write(const std::string& relative, const std::string& bytes) {
    std::ofstream(root + "/" + relative, std::ios::binary) << bytes;
  }
  /// Every entry's name, mode, size, time and contents.
  std::string Snapshot() const {
    std::ostringstream out;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
      struct stat st;
      lstat(entry.path().c_str(), &st);
      out << entry.path().string() << " " << st.st_mode << " " << st.st_size << " "
          << st.st_mtim.tv_sec << "." << st.st_mtim.tv_nsec << "\n";
      if (entry.is_regular_file()) {
        std::ifstream in(entry.path(), std::ios::binary);
        out << in.rdbuf() << "\n";
      }
    }
    return out.str();
  }
  std::string root;
  std::unique_ptr<RealDisk> disk;
};

std::string ReadAll(DiskInterface& disk, const std::string& path) {
  int result = kIoOk;
  std::unique_ptr<InputFile> in = disk.OpenRead(path, &result);
  if (!in) return "error " + std::to_string(result);
  std::string bytes, line;
  while (in->ReadRawLine(&line)) bytes += line;
  return bytes;
}

std::string Listing(DiskInterface& disk, const std::string& mask) {
  std::vector<SearchRec> found;
  std::string text = std::to_string(disk.FindEntries(mask, kSearchAll, &found)) + ":";
  for (const SearchRec& e : found) {
    text += " " + e.name + "/" + std::to_string(e.size) + "/" + std::to_string(e.attr);
  }
  return text;
}

void Write(DiskInterface& disk, const std::string& path, const std::string& bytes, bool append,
           int* result) {
  std::unique_ptr<OutputFile> out =
      append ? disk.OpenAppend(path, result) : disk.Create(path, result);
  if (!out) return;
  out->Write(bytes);
  *result = out->Close();
}

/// One step of a script, run on a disk; gives what the disk answered.
using Step = std::function<std::string(DiskInterface&)>;

Step Create(const std::string& path, const std::string& bytes) {
  return [=](DiskInterface& d) {
    int r = kIoOk;
    Write(d, path, bytes, false, &r);
    return "create " + std::to_string(r);
  };
}
Step Append(const std::string& path, const std::string& bytes) {
  return [=](DiskInterface& d) {
    int r = kIoOk;
    Write(d, path, bytes, true, &r);
    return "append " + std::to_string(r);
  };
}
Step Rename(const std::string& a, const std::string& b) {
  return [=](DiskInterface& d) { return "rename " + std::to_string(d.Rename(a, b)); };
}
Step Replace(const std::string& a, const std::string& b) {
  return [=](DiskInterface& d) { return "replace " + std::to_string(d.Replace(a, b)); };
}
Step Erase(const std::string& path) {
  return [=](DiskInterface& d) { return "erase " + std::to_string(d.Erase(path)); };
}
Step Read(const std::string& path) {
  return [=](DiskInterface& d) { return "read " + ReadAll(d, path); };
}
Step List(const std::string& mask) {
  return [=](DiskInterface& d) { return "list " + Listing(d, mask); };
}
Step Attributes(const std::string& path) {
  return [=](DiskInterface& d) { return "attr " + std::to_string(d.GetAttributes(path)); };
}

}  // namespace

// Each script runs on a real disk and on a trial disk over an identical tree: the trial disk
// answers every step as the real one does, and its own tree is left exactly as it was.
TEST(TrialDisk, AnswersAsTheRealDiskAndChangesNothing) {
  const std::vector<std::pair<const char*, std::vector<Step>>> scripts = {
      {"a register written aside and put in place, then listed and read",
       {Create("C:\\AREA\\.REGISTER.NEW", "line 1\r\nline 2\r\n"),
        Replace("C:\\AREA\\.REGISTER.NEW", "C:\\AREA\\REGISTER.DIR"), List("C:\\AREA\\*.*"),
        Read("C:\\AREA\\REGISTER.DIR"), Attributes("C:\\AREA\\.REGISTER.NEW")}},
      {"a text rewritten through a temporary copy",
       {Rename("C:\\AREA\\A.TXT", "TEMP.$$$"), Create("C:\\AREA\\A.TXT", "second\r\n"),
        Read("TEMP.$$$"), Erase("TEMP.$$$"), Read("C:\\AREA\\A.TXT"), List("C:\\AREA\\*.TXT"),
        Attributes("TEMP.$$$")}},
      {"erased files are gone from searches and reads",
       {Erase("C:\\AREA\\B.TXT"), Erase("C:\\AREA\\B.TXT"), Read("C:\\AREA\\B.TXT"),
        List("C:\\AREA\\*.*"), Create("C:\\AREA\\B.TXT", "new"), List("C:\\AREA\\B.TXT")}},
      {"read-only files and directories are refused",
       {Erase("C:\\AREA\\RO.TXT"), Create("C:\\AREA\\RO.TXT", "x"), Append("C:\\AREA\\RO.TXT", "x"),
        Replace("C:\\AREA\\A.TXT", "C:\\AREA\\RO.TXT"), Erase("C:\\AREA\\SUB"),
        Create("C:\\AREA\\SUB", "x"), Create("C:\\NOWHERE\\X.TXT", "x"), Read("C:\\AREA\\RO.TXT")}},
      {"renames never replace; appends follow earlier writes",
       {Rename("C:\\AREA\\A.TXT", "C:\\AREA\\SUB\\C.TXT"), Rename("C:\\AREA\\X.TXT", "C:\\AREA\\Y.TXT"),
        Append("LOG.TXT", "one\r\n"), Append("log.txt", "two\r\n"), Read("LOG.TXT"),
        Rename("LOG.TXT", "C:\\AREA\\SUB\\LOG.TXT"), Append("C:\\AREA\\SUB\\LOG.TXT", "three"),
        Read("C:\\AREA\\SUB\\LOG.TXT"), List("C:\\AREA\\SUB\\*.*"), Read("LOG.TXT"),
        Append("C:\\AREA\\NEW.TXT", "x")}},
      {"a large file written in the trial reads back whole",
       {Create("C:\\AREA\\BIG.TXT", std::string(300000, 'x') + "\r\nend"), Append("C:\\AREA\\BIG.TXT", "!"),
        Read("C:\\AREA\\BIG.TXT"), List("C:\\AREA\\BIG.TXT"), Rename("C:\\AREA\\B.TXT", "C:\\AREA\\D.TXT"),
        Append("C:\\AREA\\D.TXT", "tail"), Read("C:\\AREA\\D.TXT")}},
  };
  for (const auto& [name, steps] : scripts) {
    Tree real_tree, trial_tree;
    FixedClock clock;
    TrialDisk trial(*trial_tree.disk, clock);
    const std::string before = trial_tree.Snapshot();
    for (size_t i = 0; i < steps.size(); ++i) {
      std::string real_answer = steps[i](*real_tree.disk);
      std::string trial_answer = steps[i](trial);
      // Sizes and names must agree; only the dates of new files come from the trial's clock.
      EXPECT_EQ(trial_answer, real_answer) << name << ", step " << i + 1;
    }
    EXPECT_EQ(trial_tree.Snapshot(), before) << name;
  }
}

/// Collects what is written to it.
struct Collected : OutputFile {
  void Write(const std::string& text) override { bytes += text; }
  void Flush() override {}
  int Close() override { return kIoOk; }
  std::string bytes;
};

/// Everything a reader gives, read one way: `mode` 0 by ReadLine, 1 by ReadRawLine, 2 by
/// ReadLineHead with the rests skipped, 3 with them copied on, 4 by Seek and ReadBytes.
std::string Transcript(InputFile& in, int mode) {
  std::string out, line;
  if (mode == 4) {
    char buffer[7000];
    for (int64_t to : {int64_t{0}, int64_t{3}, int64_t{4095}, int64_t{9}, int64_t{1} << 40}) {
      out += "seek " + std::to_string(in.Seek(to, SEEK_SET)) + ":";
      out.append(buffer, in.ReadBytes(buffer, sizeof buffer));
      out += in.AtEnd() ? "|end\n" : "|\n";
    }
    return out;
  }
  for (;;) {
    const bool more = mode == 0   ? in.ReadLine(&line)
                      : mode == 1 ? in.ReadRawLine(&line)
                                  : in.ReadLineHead(&line);
    out += (more ? "+" : "-") + line;
    if (mode == 3) {
      Collected rest;
      in.CopyRestOfLine(&rest);
      out += "[" + rest.bytes + "]";
    }
    out += in.AtEnd() ? "|end\n" : "|\n";
    if (!more) return out;
  }
}

// The lines of bytes held in memory come out as from a host file, line ends and all: read
// whole, cut at 255, or as heads whose rests are copied on or skipped.
TEST(TrialDisk, MemoryFilesReadLikeHostFiles) {
  const std::string head(kLineHeadSize, 'h');
  const std::vector<std::string> texts = {
      "", "a", "a\r\nb\r\n", "a\rb\nc", "a\n\rb", "a\r\n\r\n", "\n\n\r",
      std::string(300, 'x') + "\r\ny", std::string(70000, 'z') + "\n\r\nq",
      head + "\r\nnext", head + "rest\n\rstill the rest\r\nnext", head + "rest\nnext",
      head + "rest", head + std::string(200000, 'r') + "\rnext"};
  for (const std::string& text : texts) {
    for (int mode = 0; mode <= 4; ++mode) {
      HostInputFile host(TempFileHolding(text));
      std::unique_ptr<InputFile> memory = MemoryInputFile(std::make_shared<std::string>(text));
      EXPECT_EQ(Transcript(*memory, mode), Transcript(host, mode))
          << text.size() << " mode " << mode;
    }
  }
}

// A text cleaned in the trial (its kept lines written to a copy that then replaces it), or
// written again as it was, reads as the real rewritten bytes would, line ends and all, also
// where a cut joins two line ends into one: held as its bytes at first, and as the original
// and its cut lines once the trial holds more such bytes than it keeps (here after a large
// register written again as it was), so that a change of the original since makes it
// unreadable rather than wrong.
TEST(TrialDisk, CleanedTextsReadAsTheRewrittenBytes) {
  const std::string head(kLineHeadSize, 'h');
  const std::vector<std::string> texts = {
      "CUT\r\nkeep\r\n", "keep\r\nCUT\r\n", "a\r\nCUT\r\nb\r\nCUT\r\nCUT\r\nc",
      "a\nCUT\nb\n", "a\rCUT\rb\r", "a\nCUT\r\n\r\nb", "a\n\rCUT\n\rb\n\r", "a\r\nCUT",
      "CUT" + std::string(70000, 'x') + "\r\n" + head + "rest\r\nCUT\nend",
      head + "\n" + "CUT\r\n" + std::string(300, 'y') + "\r\n",
      std::string(100000, 'k') + "\r\nCUT\r\n" + std::string(140000, 'k') + "\nCUT",
      "nothing cut\r\nat all\r\n",
  };
  std::string large;
  for (int i = 0; i < 20000; ++i) large += "a register line " + std::to_string(i) + "\r\n";
  for (const std::string& text : texts) {
    std::string kept, line;
    HostInputFile original(TempFileHolding(text));
    while (original.ReadRawLine(&line)) {
      if (line.compare(0, 3, "CUT") != 0) kept += line;
    }
    Tree tree;
    tree.Write("AREA/T.TXT", text);
    tree.Write("AREA/LARGE.DIR", large);
    FixedClock clock;
    int result = kIoOk;
    const auto clean = [&](TrialDisk& trial) {
      Write(trial, "C:\\AREA\\.QUILLDEX.$$$", kept, false, &result);
      ASSERT_EQ(trial.Replace("C:\\AREA\\.QUILLDEX.$$$", "C:\\AREA\\T.TXT"), kIoOk);
    };
    const auto hold_more = [&](TrialDisk& trial) {
      Write(trial, "C:\\AREA\\.REGISTER.NEW", large, false, &result);
      ASSERT_EQ(trial.Replace("C:\\AREA\\.REGISTER.NEW", "C:\\AREA\\LARGE.DIR"), kIoOk);
    };
    TrialDisk trial(*tree.disk, clock);
    clean(trial);
    for (const bool cut : {false, true}) {
      if (cut) hold_more(trial);
      EXPECT_EQ(Listing(trial, "C:\\AREA\\T.TXT"),
                "0: T.TXT/" + std::to_string(kept.size()) + "/32");
      for (int mode = 0; mode <= 4; ++mode) {
        HostInputFile rewritten(TempFileHolding(kept));
        std::unique_ptr<InputFile> in = trial.OpenRead("C:\\AREA\\T.TXT", &result);
        ASSERT_TRUE(in);
        EXPECT_EQ(Transcript(*in, mode), Transcript(rewritten, mode))
            << text.size() << " mode " << mode << (cut ? " cut" : "");
      }
    }
    EXPECT_EQ(ReadAll(trial, "C:\\AREA\\LARGE.DIR"), large);
    Write(trial, "C:\\AREA\\T.TXT", "!", true, &result);
    EXPECT_EQ(ReadAll(trial, "C:\\AREA\\T.TXT"), kept + "!");
    TrialDisk again(*tree.disk, clock);
    clean(again);
    hold_more(again);
    tree.Write("AREA/T.TXT", text + "changed");
    EXPECT_EQ(ReadAll(again, "C:\\AREA\\T.TXT"), "error " + std::to_string(kIoReadFault));
  }
}

// Once the run is done with a directory, the trial lets go of what it held there: every
// access to a path in it or below fails, rather than show the disk below as if the trial
// had changed nothing; a file moved out of it before keeps its bytes. A directory the trial
// changed nothing in reads on, and so does one that holds the current directory.
TEST(TrialDisk, LetsGoOfADirectoryTheRunIsDoneWith) {
  Tree tree;
  fs::create_directories(tree.root + "/AREA/SUB/DEEP");
  fs::create_directories(tree.root + "/AREA/CALM");
  fs::create_directories(tree.root + "/AREA/SUB!/IN");  // sort among SUB's paths
  fs::create_directories(tree.root + "/AREA/SUBX");
  tree.Write("AREA/SUB/DEEP/D.TXT", "d\r\n");
  tree.Write("AREA/CALM/E.TXT", "e\r\n");
  tree.Write("AREA/SUB!/IN/F.TXT", "f\r\n");
  tree.Write("AREA/SUBX/G.TXT", "g\r\n");
  const std::string before = tree.Snapshot();
  FixedClock clock;
  TrialDisk trial(*tree.disk, clock);
  int result = kIoOk;
  Write(trial, "C:\\AREA\\SUB\\DEEP\\NEW.TXT", "new", false, &result);
  ASSERT_EQ(trial.Rename("C:\\AREA\\SUB\\C.TXT", "C:\\AREA\\MOVED.TXT"), kIoOk);
  trial.DoneWithDirectory("C:\\AREA\\SUB\\DEEP");
  trial.DoneWithDirectory("C:\\AREA\\SUB");
  trial.DoneWithDirectory("C:\\AREA\\CALM");

  const std::string read_fault = "read error " + std::to_string(kIoReadFault);
  for (const char* dir : {"C:\\AREA\\SUB", "C:\\AREA\\SUB\\DEEP"}) {
    const std::string in = std::string(dir) + "\\";
    EXPECT_EQ(Read(in + "D.TXT")(trial), read_fault) << dir;
    EXPECT_EQ(Read(in + "NEW.TXT")(trial), read_fault) << dir;
    EXPECT_EQ(List(in + "*.*")(trial), "list " + std::to_string(kIoReadFault) + ":") << dir;
    EXPECT_EQ(Create(in + "X.TXT", "x")(trial), "create " + std::to_string(kIoWriteFault)) << dir;
    EXPECT_EQ(Append(in + "D.TXT", "x")(trial), "append " + std::to_string(kIoWriteFault)) << dir;
    EXPECT_EQ(Erase(in + "D.TXT")(trial), "erase " + std::to_string(kIoWriteFault)) << dir;
    const std::string write_fault = " " + std::to_string(kIoWriteFault);
    EXPECT_EQ(Rename(in + "D.TXT", "C:\\AREA\\D.TXT")(trial), "rename" + write_fault) << dir;
    EXPECT_EQ(Replace("C:\\AREA\\A.TXT", in + "D.TXT")(trial), "replace" + write_fault) << dir;
    EXPECT_EQ(Attributes(in + "D.TXT")(trial), "attr -1") << dir;
    FileIdentity identity;
    EXPECT_FALSE(trial.GetFileIdentity(in + "D.TXT", &identity)) << dir;
    std::vector<std::string> subs;
    EXPECT_EQ(trial.FindSubDirectories(dir, &subs), kIoReadFault) << dir;
    EXPECT_EQ(trial.ReadConcurrently(dir, {"D.TXT"}), nullptr) << dir;
  }
  EXPECT_EQ(Read("C:\\AREA\\MOVED.TXT")(trial), "read c\r\n");
  EXPECT_EQ(Read("C:\\AREA\\CALM\\E.TXT")(trial), "read e\r\n");
  // Paths that begin with a finished one's bytes, but lie beside it.
  EXPECT_EQ(Read("C:\\AREA\\SUB!\\IN\\F.TXT")(trial), "read f\r\n");
  EXPECT_EQ(Read("C:\\AREA\\SUBX\\G.TXT")(trial), "read g\r\n");
  EXPECT_EQ(Read("C:\\AREA\\A.TXT")(trial), "read first\r\nsecond\r\n");

  // The current directory's own files stay, however high up the run is done.
  RealDisk in_area(std::map<char, std::string>{{'C', tree.root}}, tree.root + "/AREA/SUB");
  TrialDisk from_sub(in_area, clock);
  Write(from_sub, "RESULT.TXT", "result", false, &result);
  from_sub.DoneWithDirectory("C:\\AREA\\SUB");
  from_sub.DoneWithDirectory("C:\\AREA");
  EXPECT_EQ(Read("RESULT.TXT")(from_sub), "read result");
  EXPECT_EQ(tree.Snapshot(), before);
}

// Files are read ahead on other threads from the disk below; a file the trial holds a change
// of has no identity, so the builder reads it again through the trial, and any other has
// the disk below's.
TEST(TrialDisk, ReadsAheadFromTheDiskBelow) {
  Tree tree;
  FixedClock clock;
  TrialDisk trial(*tree.disk, clock);
  int result = kIoOk;
  Write(trial, "C:\\AREA\\A.TXT", "written", true, &result);
  trial.Erase("C:\\AREA\\B.TXT");
  Write(trial, "C:\\AREA\\N.TXT", "new", false, &result);
  const std::vector<std::string> names = {"A.TXT", "B.TXT", "RO.TXT", "N.TXT"};
  std::unique_ptr<ConcurrentReads> reads = trial.ReadConcurrently("C:\\AREA", names);
  ASSERT_TRUE(reads);
  std::vector<std::string> got(names.size());
  std::vector<FileIdentity> identities(names.size());
  std::vector<std::thread> threads;
  for (size_t i = 0; i < names.size(); ++i) {
    threads.emplace_back([&, i] {
      if (std::unique_ptr<InputFile> in = reads->Open(i, &identities[i])) {
        std::string line;
        while (in->ReadRawLine(&line)) got[i] += line;
      } else {
        got[i] = "none";
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(got, (std::vector<std::string>{"first\r\nsecond\r\n", std::string(20000, 'b'),
                                           "read-only\r\n", "none"}));
  for (size_t i = 0; i < names.size(); ++i) {
    FileIdentity now;
    const bool changed = names[i] != "RO.TXT";
    EXPECT_EQ(trial.GetFileIdentity("C:\\AREA\\" + names[i], &now), !changed) << names[i];
    if (!changed) {
      EXPECT_EQ(now, identities[i]) << names[i];
    }
  }
}

// A trial run takes the locks a real one takes: its directories are the disk below's.
TEST(TrialDisk, LocksTheDirectoriesOfTheDiskBelow) {
  Tree tree;
  FixedClock clock;
  TrialDisk trial(*tree.disk, clock);
  DirectoryIdentity through_trial, below;
  ASSERT_TRUE(trial.GetDirectoryIdentity("C:\\AREA\\SUB", &through_trial));
  ASSERT_TRUE(tree.disk->GetDirectoryIdentity("C:\\AREA\\SUB", &below));
  EXPECT_EQ(through_trial, below);
  EXPECT_FALSE(trial.GetDirectoryIdentity("C:\\AREA\\NONE", &through_trial));
}
