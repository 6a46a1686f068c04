/*
 * Puts one disk through a fixed mix of listings, reads, writes, renames and erasures and records
 * the results as text, so that a run on several threads can be compared with a run on one.
 * MakeTree lays out the directories with plain host calls, then Run starts the builders' listings
 * and hands each directory to Build and the remaining ones to Walk. The threads share the disk but
 * no directory they change and no transcript, hence no lock here. Build leaves files behind, so
 * runs to be compared each need a fresh tree.
 */
#include "support/threaded_disk_work.h"

#include <sys/stat.h>

#include <fstream>
#include <memory>
#include <thread>

namespace threaded_disk {

namespace {

constexpr int kRounds = 12;
constexpr int kFiles = 40;

void Write(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

// Reads until ReadBytes gives 0; appending by count keeps zero bytes in the text.
std::string ReadAll(InputFile& file) {
  std::string text;
  char buffer[4096];
  while (const size_t got = file.ReadBytes(buffer, sizeof buffer)) text.append(buffer, got);
  return text;
}

// The search's result code and the entries in the disk's own order both go into the text, so a
// change in order alone makes transcripts differ.
std::string List(DiskInterface& disk, const std::string& mask, uint8_t attr) {
  std::vector<SearchRec> entries;
  std::string text = "list " + mask + " " + std::to_string(disk.FindEntries(mask, attr, &entries));
  for (const SearchRec& entry : entries) {
    text += " " + entry.name + ":" + std::to_string(entry.size) + ":" +
            std::to_string(entry.attr);
  }
  return text + "\n";
}

/// One builder's rounds in its own directory.
std::string Build(DiskInterface& disk, int n, const std::function<IoError()>& last_error) {
  const std::string dir = "C:\\AREA\\D" + std::to_string(n);
  DiskSpeedHints* hints = disk.speed_hints();
  std::string out;
  for (int round = 0; round < kRounds; ++round) {
    const std::string tag = std::to_string(n) + "." + std::to_string(round);
    if (hints) hints->KeepListedIdentities(true);
    std::vector<SearchRec> entries;
    // Fixes the names for this round before it makes files of its own. On a fresh tree round 2
    // finds REGISTER.TXT and MOVED1.TXT from round 1, but no MOVED0.TXT, which round 1 erased.
    disk.FindEntries(dir + "\\*.*", kSearchFiles, &entries);
    out += List(disk, dir + "\\*.*", kSearchFiles);
    // The identities all at once agree with each one's own, the listing's as it found them.
    std::vector<std::string> names;
    for (const SearchRec& entry : entries) names.push_back(entry.name);
    std::vector<FileIdentity> identities;
    std::vector<uint8_t> found;
    if (hints && hints->IdentitiesOf(dir, names, &identities, &found)) {
      for (size_t i = 0; i < names.size(); ++i) {
        FileIdentity one;
        const bool is = disk.GetFileIdentity(dir + "\\" + names[i], &one);
        // Differs when only one way found the file, or when both did with unequal identities; if
        // neither did, there is nothing to compare. Only the name is written, as the identities
        // themselves vary between trees.
        if (is != (found[i] != 0) || (is && !(one == identities[i]))) {
          out += "identity differs " + names[i] + "\n";
        }
      }
    }
    // Every file read, in order and through the concurrent reads.
    std::unique_ptr<ConcurrentReads> reads =
        hints ? hints->ReadConcurrently(dir, names) : nullptr;
    for (size_t i = 0; i < names.size(); ++i) {
      int result = kIoOk;
      std::unique_ptr<InputFile> file = disk.OpenRead(dir + "\\" + names[i], &result);
      const std::string text = file ? ReadAll(*file) : "";
      out += "read " + names[i] + " " + std::to_string(result) + " " + text + "\n";
      if (reads) {
        FileIdentity identity;
        // Index i counts in `names`, the list given to ReadConcurrently. A null file is passed
        // over, not reported as a difference.
        std::unique_ptr<InputFile> again = reads->Open(i, &identity);
        if (again && ReadAll(*again) != text) out += "concurrent read differs " + names[i] + "\n";
      }
    }
    // Lets go of the concurrent reads before files in the directory are replaced, renamed and
    // erased.
    reads.reset();
    // A register written as a work file and put in place; a file made, renamed, erased.
    int result = kIoOk;
    if (std::unique_ptr<OutputFile> work = disk.Create(dir + "\\REG.$$$", &result)) {
      work->Write("register " + tag + "\r\n");
      result = work->Close();
    }
    out += "work " + std::to_string(result) + " " +
           std::to_string(disk.Replace(dir + "\\REG.$$$", dir + "\\REGISTER.TXT")) + "\n";
    const std::string made = dir + "\\NEW" + std::to_string(round) + ".TXT";
    if (std::unique_ptr<OutputFile> file = disk.Create(made, &result)) {
      file->Write("new " + tag);
      result = file->Close();
    }
    out += "create " + std::to_string(result) + "\n";
    const std::string moved = dir + "\\MOVED" + std::to_string(round) + ".TXT";
    out += "rename " + std::to_string(disk.Rename(made, moved)) + "\n";
    // Odd rounds erase the file of the round before: round 3 erases MOVED2.TXT. The odd-numbered
    // files stay, so later listings keep growing.
    if (round % 2 == 1) {
      out += "erase " + std::to_string(disk.Erase(dir + "\\MOVED" + std::to_string(round - 1) +
                                                   ".TXT")) + "\n";
    }
    // Listed again after the changes, so a listing remembered from the start of the round would
    // show up as wrong text.
    out += List(disk, dir + "\\*.TXT", kSearchFiles);
    out += List(disk, dir + "\\F1?.DAT", kSearchAll);
    out += "attr " + std::to_string(disk.GetAttributes(dir + "\\F3.DAT")) + "\n";
    // Host names: the last component as the host spells it, and the path below the area.
    out += "host " + disk.HostEntryNameOf(dir + "\\LONGNA~1.TXT") + "\n";
    const std::string host = disk.HostPathOf(dir + "\\F2.DAT");
    // Cuts off the temporary root, which differs from run to run. The path must contain "/AREA/",
    // or substr throws.
    out += "path " + host.substr(host.find("/AREA/")) + "\n";
    if (hints) {
      disk.VisitHostNames(dir, [&](std::string_view dos, std::string_view, bool) {
        if (dos == "SUB") out += "names see SUB\n";
      });
    }
    // A failure of this thread's own is told with this thread's cause.
    disk.Erase(dir + "\\NONE" + tag + ".TXT");
    if (last_error) {
      // Asked straight after the failed erase, with no disk call between. The name holds builder
      // and round, such as NONE2.5.TXT, so another thread's error can't pass for this one.
      const IoError error = last_error();
      if (error.path != dir + "\\NONE" + tag + ".TXT") out += "last error " + error.path + "\n";
    }
  }
  if (hints) hints->KeepListedIdentities(false);
  return out;
}

/// The walker: lists the other directories' sub-directories, reads them ahead, searches
/// some and lets go of them.
std::string Walk(DiskInterface& disk) {
  DiskSpeedHints* hints = disk.speed_hints();
  std::string out;
  for (int w = 0; w < kWalked; ++w) {
    const std::string dir = "C:\\AREA\\W" + std::to_string(w);
    std::vector<std::string> subs;
    out += "subs " + std::to_string(disk.FindSubDirectories(dir, &subs));
    for (const std::string& sub : subs) out += " " + sub;
    out += "\n";
    if (hints) {
      // Every sub-directory is announced before the first is searched, so the searches below can
      // meet listings still under way.
      for (const std::string& sub : subs) hints->ListAhead(dir + "\\" + sub);
    }
    for (const std::string& sub : subs) {
      out += List(disk, dir + "\\" + sub + "\\*.*", kSearchAll);
      std::vector<std::string> below;
      disk.FindSubDirectories(dir + "\\" + sub, &below);
      // Comes after the last search of this sub-directory; the parent is let go only after all of
      // its children.
      if (hints) hints->DoneWithDirectory(dir + "\\" + sub);
    }
    if (hints) hints->DoneWithDirectory(dir);
  }
  return out;
}

}  // namespace

void MakeTree(const std::string& root) {
  mkdir((root + "/AREA").c_str(), 0755);
  for (int n = 0; n < kBuilders; ++n) {
    const std::string dir = root + "/AREA/D" + std::to_string(n);
    mkdir(dir.c_str(), 0755);
    mkdir((dir + "/SUB").c_str(), 0755);
    for (int i = 0; i < kFiles; ++i) {
      // File i holds i copies of the builder's letter: F0.DAT is empty and D2's F3.DAT is "ccc".
      // Size and content thus reveal a read that reached the wrong file or directory.
      Write(dir + "/F" + std::to_string(i) + ".DAT", std::string(static_cast<size_t>(i), 'a' + n));
    }
    Write(dir + "/long name " + std::to_string(n) + ".txt", "long");
    // Made read-only only after it is written, since the mode could refuse the write; Build
    // records its attributes.
    chmod((dir + "/F3.DAT").c_str(), 0444);
  }
  for (int w = 0; w < kWalked; ++w) {
    const std::string dir = root + "/AREA/W" + std::to_string(w);
    mkdir(dir.c_str(), 0755);
    for (int s = 0; s < 6; ++s) {
      const std::string sub = dir + "/S" + std::to_string(s);
      mkdir(sub.c_str(), 0755);
      mkdir((sub + "/INNER").c_str(), 0755);
      for (int i = 0; i < 30; ++i) Write(sub + "/G" + std::to_string(i) + ".TXT", "g");
    }
  }
}

Transcripts Run(DiskInterface& disk, bool at_once, const std::function<IoError()>& last_error) {
  Transcripts done;
  // Sized before any thread starts, so each can fill its own element without the vector moving.
  // The last one is the walker's.
  done.texts.resize(kBuilders + 1);
  // The walk hands each builder its directory with its listing started.
  if (DiskSpeedHints* hints = disk.speed_hints()) {
    for (int n = 0; n < kBuilders; ++n) hints->ListAhead("C:\\AREA\\D" + std::to_string(n));
  }
  if (!at_once) {
    for (int n = 0; n < kBuilders; ++n) done.texts[n] = Build(disk, n, last_error);
    done.texts[kBuilders] = Walk(disk);
    return done;
  }
  std::vector<std::thread> threads;
  for (int n = 0; n < kBuilders; ++n) {
    // `n` is copied because the loop goes on changing it; the references stay valid because all
    // threads are joined before return.
    threads.emplace_back([&, n] { done.texts[n] = Build(disk, n, last_error); });
  }
  threads.emplace_back([&] { done.texts[kBuilders] = Walk(disk); });
  for (std::thread& thread : threads) thread.join();
  return done;
}

}  // namespace threaded_disk
