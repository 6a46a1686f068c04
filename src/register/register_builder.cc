#include "register/register_builder.h"

#include <errno.h>
#include <stdio.h>

#include <algorithm>
#include <memory>
#include <tuple>
#include <unordered_set>
#include <utility>
#include <vector>

#include "console/status_screen.h"
#include "core/directory_turn.h"
#include "core/run_context.h"
#include "core/stops.h"
#include "core/termination.h"
#include "dos/clock.h"
#include "dos/cp437.h"
#include "disk/disk_interface.h"
#include "outside/quarantine.h"
#include "outside/virus_scanner.h"
#include "dos/dos_date.h"
#include "dos/text_encoding.h"
#include "register/archive_read_ahead.h"
#include "register/archive_source.h"
#include "register/cleaning_rules.h"
#include "register/description_lists.h"
#include "register/description_sources.h"
#include "register/entry_collection.h"
#include "register/examined_store.h"
#include "register/left_out.h"
#include "register/old_register.h"
#include "register/operator_input.h"
#include "register/register_format.h"
#include "register/scan_ahead.h"
#include "register/scan_backlog.h"
#include "register/text_read_ahead.h"
#include "register/work_lock.h"

namespace {

/// The new register is written under this hidden name beside the old one and put in its
/// place only once it is complete, so that a stop never costs the old descriptions.
constexpr const char* kAsideName = ".REGISTER.NEW";

constexpr uint8_t kNoLifetime = 99;

/// The register cannot be written: the disk's own fault stops the run, anything else leaves
/// the directory out (see LeaveDirectoryOut).
[[noreturn]] void CannotWriteRegister(int result, const std::string& path,
                                      const std::string& reason = std::string()) {
  LeaveDirectoryOut(result, path, reason, FatalCode::kRegisterFile, /*step_code=*/2);
}

/// The register being written. While its bytes come out as the old register's, it is only
/// compared with it; from the first byte that differs it is written under a hidden name
/// beside the old one (what matched copied over first), and Commit puts it in place once it
/// is complete, so that a stop never costs the old descriptions, and a register that comes
/// out as it was is not written at all. Unless Commit has put it in place, the aside is
/// closed and erased when it goes, so that a stop part-way leaves the old register as it was.
class NewRegister {
 public:
  /// `old` is the old register, open, when there is one.
  /// `distrusted`: the register there is none of the run's (see ReadOldRegister), and is
  /// replaced whatever its attributes.
  NewRegister(DiskInterface& disk, RunEvents& events, DirectoryTurn* turn,
              const std::string& directory, std::unique_ptr<InputFile> old, bool distrusted,
              RegisterSink* sink)
      : disk_(disk),
        events_(events),
        turn_(turn),
        directory_(directory),
        aside_(directory + "\\" + kAsideName),
        target_(directory + "\\" + kRegisterFileName),
        sink_(sink) {
    int attributes = disk_.GetAttributes(target_);
    if (!distrusted && attributes >= 0 && (attributes & kAttrReadOnly)) {
      CannotWriteRegister(kIoAccessDenied, target_, "read-only");
    }
    if (old) old_ = FromStart(std::move(old));
    if (!old_) StartAside();
  }

  ~NewRegister() { Discard(); }

  NewRegister(const NewRegister&) = delete;
  NewRegister& operator=(const NewRegister&) = delete;

  void WriteLine(const std::string& line) {
    line_.assign(line);
    line_ += "\r\n";
    if (sink_) sink_->Take(line_);
    if (!out_ && !SameAsOld(line_)) StartAside();
    if (out_) out_->Write(line_);
  }

  /// Puts the new register in place, or leaves the old one when it came out the same; stops
  /// the run when that fails, the aside erased and the old register untouched.
  void Commit() {
    if (!out_) {
      if (old_->AtEnd() && old_->Error() == 0) {  // nothing differed, and nothing follows
        old_.reset();
        done_ = true;
        return;
      }
      StartAside();
    }
    int closed = out_->Close();
    out_.reset();
    // What the run tells of the files (the news among it) is told before the register that
    // lists them goes in place, so that a run killed then tells it again: in the walk's order.
    if (turn_ != nullptr) turn_->Wait();
    FileIdentity aside;
    if (closed == kIoOk && disk_.GetFileIdentity(aside_, &aside)) {
      events_.RegisterComplete(directory_, aside.device, aside.inode);
    }
    const int replaced = closed == kIoOk ? disk_.Replace(aside_, target_) : closed;
    if (replaced == kIoSharingViolation) {
      // Another process took the work file's name meanwhile: what it holds now is not the
      // run's register, and does not go in place. The directory's register is left out.
      RunWarning warning;
      warning.text = "Register left out";
      warning.path = target_;
      warning.host_path = disk_.HostPathOf(target_);
      warning.reason = "its work file was replaced or changed by another process";
      warning.output_lost = true;
      events_.Warning(warning);
      Discard();
      return;
    }
    if (replaced != kIoOk) {
      Discard();
      CannotWriteRegister(replaced, target_, HeldByReason(disk_, target_));
    }
    done_ = true;
  }

 private:
  /// The old register from its first byte (opened again when it cannot go back), or null.
  std::unique_ptr<InputFile> FromStart(std::unique_ptr<InputFile> old) {
    if (old && old->Seek(0, SEEK_SET) == 0) return old;
    old.reset();
    int result = kIoOk;
    return disk_.OpenRead(target_, &result);
  }

  /// True when the old register goes on with `bytes`.
  bool SameAsOld(const std::string& bytes) {
    old_bytes_.resize(bytes.size());
    if (old_->ReadBytes(old_bytes_.data(), bytes.size()) != bytes.size() ||
        old_bytes_ != bytes) {
      return false;
    }
    same_ += bytes.size();
    return true;
  }

  /// Creates the aside and copies into it what so far came out as the old register.
  void StartAside() {
    int result = kIoOk;
    out_ = disk_.Create(aside_, &result);
    if (!out_) CannotWriteRegister(result, aside_, HeldByReason(disk_, aside_));
    aside_made_ = true;
    if (same_ > 0) {
      std::unique_ptr<InputFile> from = FromStart(std::move(old_));
      char buffer[16 * 1024];
      for (uint64_t left = same_; left > 0;) {
        const size_t want = static_cast<size_t>(std::min<uint64_t>(left, sizeof buffer));
        const size_t got = from ? from->ReadBytes(buffer, want) : 0;
        if (got != want) {
          // The old register changed meanwhile: what matched is no longer there to copy.
          CannotWriteRegister(kIoAccessDenied, target_, "changed during the run");
        }
        out_->WriteBytes(buffer, got);
        left -= got;
      }
    }
    old_.reset();
  }

  void Discard() {
    if (done_) return;
    done_ = true;
    if (out_) {
      out_->Close();
      out_.reset();
    }
    if (aside_made_) disk_.Erase(aside_);
  }

  DiskInterface& disk_;
  RunEvents& events_;
  DirectoryTurn* turn_;
  std::string directory_;
  std::string aside_;
  std::string target_;
  RegisterSink* sink_;
  std::unique_ptr<InputFile> old_;  // while the new register matches it
  uint64_t same_ = 0;               // bytes that matched
  std::unique_ptr<OutputFile> out_;
  std::string line_, old_bytes_;
  bool aside_made_ = false;
  bool done_ = false;
};

/// What the handling of each file needs to know about its directory.
struct DirectoryWork {
  RunContext& run;
  const LabelList& labels;
  std::string directory;
  std::string own_name = {};     // empty for the main directory
  std::string parent_path = {};  // the directory without "\\" and its own name
  const OldRegister* old_register = nullptr;
  bool expires = false;
  int lifetime_months = 0;
  CutoffDate cutoff{0, 0, 0};
  const TextReading* ahead = nullptr;  // the file at hand as read ahead, when it was
  ScanAhead* scans = nullptr;             // the directory's scans ahead, when there are
  const ScannedFile* scanned = nullptr;   // the file at hand as scanned ahead, when it was
  size_t index = 0;  // the file at hand's place in the directory's entries
  ArchiveReadAhead* archives_ahead = nullptr;  // the archives read ahead, when they are
  /// What an earlier run found examining the file at hand, which has not changed since
  /// (see ExaminedStore); null when nothing is known.
  const ExaminedFile* known = nullptr;
  /// What the store holds of the directory, and takes of it for the next run; null when
  /// no store is kept.
  ExaminedDirectory* examined = nullptr;
  /// What the store holds of the file at hand when this run need not look at it (of a
  /// binary kind by name, without /D): kept for the next run as it is, not checked.
  const ExaminedFile* carried = nullptr;
  /// The identity of the file at hand before it was read, when the store is kept and
  /// nothing is known of it; null otherwise.
  const FileIdentity* identity = nullptr;
  const DirectoryLists* lists = nullptr;  // the directory's lists, when it has any
  ListWriter* writer = nullptr;  // the lists written from the register, when asked for
  const EntryHostNames* host_names = nullptr;  // the host names spelled otherwise
  /// What the old register says of each entry (kOldListed, kOldDescribed), looked up once
  /// for all the passes over the entries.
  std::vector<uint8_t> old_facts = {};
};

enum : uint8_t { kOldListed = 1, kOldDescribed = 2 };

/// True when the old register gives entry `i` a description (see HasOldDescription).
bool OldDescribed(const DirectoryWork& work, size_t i) {
  return (work.old_facts[i] & kOldDescribed) != 0;
}

bool IsBefore(const DosDateTime& date, const CutoffDate& cutoff) {
  return std::tie(date.year, date.month, date.day) <
         std::tie(cutoff.year, cutoff.month, cutoff.day);
}

/// True when HandleFile erases the file for its age without looking at it: older than the
/// directory's lifetime, and not read-only.
bool ErasedUnread(const DirectoryWork& work, const DirectoryEntry& entry) {
  return work.expires && IsBefore(UnpackDosDateTime(entry.date_time), work.cutoff) &&
         (entry.attributes & kAttrReadOnly) == 0;
}

void Count(const DirectoryWork& work, Counter counter, int64_t count = 1) {
  CountAndShow(work.run.screen, work.run.counters, counter, count);
}

/// The old register's description of the file, cleaned; empty when it has none worth
/// keeping. `listed` tells whether the old register lists the file at all.
std::string OldDescription(const DirectoryWork& work, const std::string& name, bool* listed) {
  std::string description;
  *listed = work.old_register->found &&
            LookUpOldDescription(*work.old_register, name, &description);
  return CleanDescription(description);
}

/// True when OldDescription gives the file a description.
bool HasOldDescription(const DirectoryWork& work, const std::string& name) {
  if (!work.old_register->found) return false;
  const OldRegisterLines& lines = work.old_register->lines;
  const size_t first = lines.FirstLineOf(name);
  if (first == 0) return false;
  // What CleanDescription keeps of it holds more than blanks.
  for (char c : lines.Description(first)) {
    const unsigned char code = static_cast<unsigned char>(c);
    if ((code >= 32 || code == 13) && c != ' ') return true;
  }
  return false;
}

/// What the old register says of each entry: kOldListed when it lists it, kOldDescribed
/// when HasOldDescription gives it a description.
std::vector<uint8_t> OldRegisterFacts(const DirectoryWork& work,
                                      const std::vector<DirectoryEntry>& entries) {
  std::vector<uint8_t> facts(entries.size(), 0);
  const OldRegister& old = *work.old_register;
  if (!old.found) return facts;
  for (size_t i = 0; i < entries.size(); ++i) {
    const std::string name = entries[i].name.str();
    if (HasOldDescription(work, name)) {
      facts[i] = kOldListed | kOldDescribed;
    } else if (old.lines.FirstLineOf(name) != 0 || old.bare.FirstLineOf(name) != 0) {
      facts[i] = kOldListed;
    }
  }
  return facts;
}

/// Counts and reports the lines a cleaning pass took out of a file that stays, or tells that
/// it left them there.
void NoteCleaning(const DirectoryWork& work, const std::string& path,
                  const TextFindings& found) {
  if (found.lines_left) work.run.events.FileLeftAlone(path, *found.lines_left);
  if (found.erase || found.lines_removed == 0) return;
  Count(work, Counter::kLinesRemoved, found.lines_removed);
  work.run.events.FileCleaned(path, found.lines_removed, found.remove_patterns);
}

/// Whether a file that a rule condemns is to be erased: a read-only file never is (it
/// stays, and keeps its line in the register).
bool MayErase(const DirectoryWork& work, const DirectoryEntry& entry, const std::string& path) {
  if ((entry.attributes & kAttrReadOnly) == 0) return true;
  work.run.events.FileLeftAlone(path, LeftAloneReason::kReadOnly);
  return false;
}

/// True when a text pass found nothing that acts on the file or describes it (lines that
/// the remove rules match may be left in it: that is told, and the file stays as it is).
bool FoundNothing(const TextFindings& found) {
  return found.open_result == kIoOk && !found.erase && found.lines_removed == 0 &&
         CleanDescription(DescriptionToCp437(found.description)).empty();
}

/// The other sources, in turn, for a file the old register does not describe: its text, the
/// label file, with /D the archive it is, and with /U the operator; `source` tells which one
/// gave it. Sets `found` to what the text held (a delete pattern: `erase`, only when the
/// file may be erased). What the file itself gave (its text, the archive) is known without
/// reading it when work.known tells it; `examined` takes what was found in it this time.
std::string NewDescription(const DirectoryWork& work, const DirectoryEntry& entry,
                           const std::string& path, TextFindings* found,
                           DescriptionSource* source, ExaminedFile* examined) {
  RunContext& run = work.run;
  const RunSettings& settings = run.settings;
  const std::string name = entry.name.str();
  const ExaminedFile* known = work.known;
  std::string description;
  *source = DescriptionSource::kNone;
  bool binary_kind = IsBinaryFile(name);
  bool plain_text = false;  // read as text, and no archive can begin so
  // The lists the area kept come first; the text is still scanned for its rules.
  const bool alias = name.find('~') != std::string::npos;
  if (work.lists &&
      work.lists->Find(name, alias ? std::string(work.host_names->Of(name)) : std::string(),
                       &description, source)) {
    description = CleanDescription(description);
    if (description.empty()) *source = DescriptionSource::kNone;
  }
  if (!binary_kind) {
    if (known != nullptr && known->text_known) {
      // Scanned before as it stands, and nothing found.
      *found = TextFindings();
      found->binary = known->binary;
      found->plain_text = known->plain_text;
      found->lines_left = known->lines_left;
    } else {
      *found = ScanTextFile(run.disk, settings, path, work.ahead);
      if (found->open_result != kIoOk) return std::string();  // see UnreadFile
    }
    if (FoundNothing(*found)) {
      examined->text_known = true;
      examined->binary = found->binary;
      examined->plain_text = found->plain_text;
      examined->lines_left = found->lines_left;
    }
    NoteCleaning(work, path, *found);
    found->erase = found->erase && MayErase(work, entry, path);
    if (found->erase) return std::string();
    if (!description.empty()) return description;
    description = CleanDescription(DescriptionToCp437(found->description));
    if (!description.empty()) {
      *source = found->first_line ? DescriptionSource::kFirstLine : DescriptionSource::kTextLine;
    }
    binary_kind = found->binary;
    plain_text = found->plain_text;
  }
  if (description.empty() && settings.labels_loaded) {
    LookUpLabel(work.labels, work.directory, name, &description);
    description = CleanDescription(description);
    if (!description.empty()) *source = DescriptionSource::kLabelFile;
  }
  // An archive is told by its content, whatever its name says.
  if (description.empty() && settings.archive_descriptions && !plain_text) {
    const bool was_known = known != nullptr && known->archive_known;
    ArchiveLook look;
    const ArchiveReading* ahead =
        work.archives_ahead ? work.archives_ahead->TakeFor(work.index) : nullptr;
    description = CleanDescription(DescriptionToCp437(ArchiveDescription(
        run, path, was_known ? &known->archive_bytes : nullptr, &look, ahead)));
    if (!description.empty()) *source = DescriptionSource::kArchive;
    if (description.empty() && look.known) {
      examined->archive_known = true;
      examined->archive_bytes = look.bytes;
    }
  } else if (!settings.archive_descriptions && known != nullptr && known->archive_known) {
    // Not asked for this time, and still true of the file: kept for a run with /D.
    examined->archive_known = true;
    examined->archive_bytes = known->archive_bytes;
  }
  if (description.empty() && settings.user_inputs) {
    AskFileDescription(run, work.directory, name, binary_kind, &description);
    description = CleanDescription(DescriptionToCp437(description));
    if (!description.empty()) *source = DescriptionSource::kOperator;
  }
  return description;
}

/// Moves a condemned file to the quarantine instead of erasing it; counted and told as
/// erased once it went. A file that could not be moved stays, with a warning.
void QuarantineFile(const DirectoryWork& work, ErasedFile erased) {
  QuarantineItem item;
  item.dos_path = erased.path;
  item.host_path = erased.host_path;
  item.reason = erased.cause == EraseCause::kVirus          ? "virus"
                : erased.cause == EraseCause::kDeletePattern ? "pattern"
                                                             : "lifetime";
  item.detail = erased.pattern;
  int error = 0;
  // The quarantine's log tells the moves in the walk's order.
  if (work.run.turn != nullptr) work.run.turn->Wait();
  if (!work.run.quarantine->Move(item, &error)) {
    RunWarning warning;
    warning.text = "File not moved to the quarantine: it stays";
    warning.path = erased.path;
    warning.host_path = erased.host_path;
    warning.error = error;
    work.run.events.Warning(warning);
    return;
  }
  if (error != 0) {
    RunWarning warning;
    warning.text = "File moved to the quarantine but not logged there";
    warning.path = erased.path;
    warning.host_path = erased.host_path;
    warning.error = error;
    work.run.events.Warning(warning);
  }
  erased.quarantined = true;
  Count(work, Counter::kDeleted);
  work.run.events.FileErased(erased);
}

bool IsListSource(DescriptionSource source) {
  return source == DescriptionSource::kFilesBbs || source == DescriptionSource::kDescriptIon;
}

/// Reads the directory's lists for the files the old register does not describe.
void ReadLists(const DirectoryWork& work, const std::vector<DirectoryEntry>& entries,
               DirectoryLists* lists) {
  DiskInterface& disk = work.run.disk;
  // The files the old register does not describe, by DOS name (in order, as the entries
  // are) and, for an alias, by host name: a list names a file by its host name, and only
  // an alias differs from it by more than case.
  std::vector<std::string> keys;
  for (size_t i = 0; i < entries.size(); ++i) {
    if (OldDescribed(work, i)) continue;
    const std::string name = entries[i].name.str();
    if (name.find('~') != std::string::npos) {
      keys.push_back(ListKey(lists->host_names().Of(name)));
    }
    keys.push_back(name);
  }
  if (keys.empty()) return;
  const WantedNames wanted(std::move(keys));
  std::vector<std::string> untrusted;
  // Two small lists are read faster in turn than by handing one to a thread.
  constexpr size_t kListsApartFrom = 4096;
  lists->Read(disk, work.directory, wanted,
              entries.size() >= kListsApartFrom ? work.run.workers : nullptr, &untrusted);
  for (const std::string& path : untrusted) {
    RunWarning warning;
    warning.text = "File list not trusted: its descriptions are not taken";
    warning.path = path;
    warning.host_path = disk.HostPathOf(path);
    warning.reason = "not owned by the run's user or the directory's owner alone "
                     "(owner, write bits or links)";
    warning.output_lost = false;
    work.run.events.Warning(warning);
  }
}

/// Puts the lists written from the register in place; one that cannot be written is a
/// warning of lost output.
void WriteLists(const DirectoryWork& work, ListWriter& writer) {
  DiskInterface& disk = work.run.disk;
  for (const std::string& path : writer.Commit(disk, work.directory)) {
    RunWarning warning;
    warning.text = "File list not written";
    warning.path = path;
    warning.host_path = disk.HostPathOf(path);
    warning.reason = HeldByReason(disk, path);
    warning.output_lost = true;
    work.run.events.Warning(warning);
  }
}

/// Erases a file of the area, counting it when it went; a read-only file stays and is
/// reported as left alone.
void EraseFile(const DirectoryWork& work, ErasedFile erased) {
  DiskInterface& disk = work.run.disk;
  // Asked first: once the file is gone the disk can no longer tell its host name.
  erased.host_path = disk.HostPathOf(erased.path);
  FileQuarantine* quarantine = work.run.quarantine;
  if (quarantine != nullptr &&
      (erased.cause != EraseCause::kExpired || quarantine->TakesExpired())) {
    QuarantineFile(work, std::move(erased));
    return;
  }
  if (disk.Erase(erased.path) != kIoOk) {
    const int attributes = disk.GetAttributes(erased.path);
    if (attributes >= 0 && (attributes & kAttrReadOnly)) {
      work.run.events.FileLeftAlone(erased.path, LeftAloneReason::kReadOnly);
    }
    return;
  }
  Count(work, Counter::kDeleted);
  work.run.events.FileErased(erased);
}

/// A file that was listed but did not open (`result`): one that is gone since is dropped
/// from the register (true); one still there is listed without what it would have given
/// (a description, or with /C the check of the one it has), and a warning tells it (false).
bool UnreadFile(const DirectoryWork& work, const std::string& path, int result,
                bool checked) {
  RunEvents& events = work.run.events;
  if (IsGoneResult(result)) {
    events.FileDropped(path, ENOENT);
    return true;
  }
  RunWarning warning;
  warning.text = checked ? "File not checked: it could not be read"
                         : "File listed without a description: it could not be read";
  warning.path = path;
  warning.host_path = work.run.disk.HostPathOf(path);
  warning.error = ErrnoOfResult(result);
  events.Warning(warning);
  return false;
}

/// Scans a file new to its register: false when it was found infected and went (or, being
/// read-only, stays unlisted). A scan that failed is a warning; the file is listed. The
/// verdict of a scan ahead is taken while the file is still the one scanned; else the file
/// is scanned here.
bool ScanNewFile(const DirectoryWork& work, const DirectoryEntry& entry, const std::string& path) {
  RunContext& run = work.run;
  ScanVerdict verdict;
  FileIdentity now;
  if (work.scanned != nullptr && run.disk.GetFileIdentity(path, &now) &&
      now == work.scanned->identity) {
    verdict = work.scanned->verdict;
  } else {
    int result = kIoOk;
    std::unique_ptr<InputFile> in = run.disk.OpenRead(path, &result);
    if (!in) return true;  // the description's reading tells of it
    verdict = run.scanner->Scan(*in);
  }
  if (work.scans != nullptr) verdict = work.scans->InOrder(std::move(verdict));
  if (run.scan_backlog != nullptr) {
    if (verdict.outcome == ScanVerdict::kFailed) {
      run.scan_backlog->Failed(path);
    } else {
      run.scan_backlog->Scanned(path);
    }
  }
  if (verdict.outcome == ScanVerdict::kClean) return true;
  if (verdict.outcome == ScanVerdict::kFailed) {
    RunWarning warning;
    warning.text = "File not scanned: it is listed unscanned";
    warning.path = path;
    warning.host_path = run.disk.HostPathOf(path);
    warning.error = verdict.error_number;
    std::string reason;
    Utf8ToCp437(verdict.error, &reason);
    warning.reason = reason;
    run.events.Warning(warning);
    return true;
  }
  if (!MayErase(work, entry, path)) return false;  // an infected file is never listed
  ErasedFile erased;
  erased.path = path;
  erased.cause = EraseCause::kVirus;
  erased.pattern = verdict.signature;
  EraseFile(work, std::move(erased));
  return false;
}

/// A file is scanned once: when it is new to its register (`listed`: the old register lists
/// it), or left unscanned before.
bool ToBeScanned(const DirectoryWork& work, bool listed, const std::string& path) {
  const RunContext& run = work.run;
  return run.scanner != nullptr &&
         (!listed || (run.scan_backlog != nullptr && run.scan_backlog->Pending(path)));
}

/// Keeps for the next run what examining a file that stays without a description found:
/// with the identity the file had before it was read (as known, as the reading took it, or as
/// told before the reading).
void NoteExamined(const DirectoryWork& work, const std::string& name, ExaminedFile* examined,
                  const FileIdentity* read_as) {
  if (!examined->text_known && !examined->archive_known) {
    if (work.carried != nullptr) work.examined->Note(name, *work.carried);
    return;
  }
  if (work.known != nullptr) {
    examined->identity = work.known->identity;
  } else if (read_as != nullptr) {
    examined->identity = *read_as;  // as the reading found it
  } else if (work.identity != nullptr) {
    examined->identity = *work.identity;
  } else {
    return;
  }
  work.examined->Note(name, *examined);
}

void HandleFile(const DirectoryWork& work, const DirectoryEntry& entry, NewRegister& out) {
  RunContext& run = work.run;
  const RunSettings& settings = run.settings;
  const std::string name = entry.name.str();
  std::string path = work.directory + "\\" + name;
  DosDateTime date = UnpackDosDateTime(entry.date_time);

  if (work.expires && IsBefore(date, work.cutoff) && MayErase(work, entry, path)) {
    ErasedFile erased;
    erased.path = path;
    erased.cause = EraseCause::kExpired;
    erased.lifetime_months = work.lifetime_months;
    erased.date = entry.date_time;
    EraseFile(work, std::move(erased));
    return;
  }

  std::string line = FormatEntryPrefix(name, entry.size, date.year, date.month, date.day);
  bool listed = false;
  std::string description = OldDescription(work, name, &listed);
  if (ToBeScanned(work, listed, path) && !ScanNewFile(work, entry, path)) return;
  TextFindings found;
  bool is_new = false;
  bool adopted = false;
  DescriptionSource source = DescriptionSource::kNone;
  if (description.empty()) {
    ExaminedFile examined;
    description = NewDescription(work, entry, path, &found, &source, &examined);
    if (found.open_result != kIoOk && UnreadFile(work, path, found.open_result, false)) return;
    if (description.empty() && work.examined != nullptr) {
      NoteExamined(work, name, &examined, found.identified ? &found.identity : nullptr);
    }
    // A file listed before without a description is new once it gets one; one a list
    // describes had its description in the area already.
    adopted = IsListSource(source);
    is_new = !adopted && (!listed || source != DescriptionSource::kNone);
    if (!found.erase && !adopted) {
      Count(work, source != DescriptionSource::kNone ? Counter::kNew : Counter::kNoDescription);
    }
  } else if (settings.force_check) {
    found = CheckTextFileLines(run.disk, settings, path, IsBinaryFile(name),
                               work.ahead);
    if (found.open_result != kIoOk && UnreadFile(work, path, found.open_result, true)) return;
    NoteCleaning(work, path, found);
    found.erase = found.erase && MayErase(work, entry, path);
  }

  if (found.erase) {
    ErasedFile erased;
    erased.path = path;
    erased.cause = EraseCause::kDeletePattern;
    erased.pattern = found.delete_pattern;
    EraseFile(work, std::move(erased));
    return;
  }

  line += description;
  out.WriteLine(line);
  if (work.writer) {
    const bool host = settings.write_descript_ion;
    work.writer->Add(name, host ? work.host_names->Of(name) : std::string_view(), description);
  }
  if (is_new) {
    run.events.NewFile(work.own_name, path, line, source);
  } else if (adopted) {
    run.events.FileAdopted(path, source);
  } else if (!description.empty()) {
    run.events.FileKept(path);
  }
  Count(work, Counter::kSaved);
  run.counters.dir_bytes += entry.size;
  ++run.counters.dir_files;
}

/// Starts reading ahead, on the run's workers, the files that HandleFile will examine, in its
/// order: those it scans (no old description, no binary kind by name) and, with /C, those it
/// checks. An expired file is erased unread, unless it is read-only.
std::unique_ptr<TextReadAhead> StartReadAhead(const DirectoryWork& work,
                                              const std::vector<DirectoryEntry>& entries,
                                              const std::vector<const ExaminedFile*>& known) {
  RunContext& run = work.run;
  if (run.workers == nullptr) return nullptr;
  std::vector<ReadAheadJob> jobs;
  for (size_t i = 0; i < entries.size(); ++i) {
    const DirectoryEntry& entry = entries[i];
    if (ErasedUnread(work, entry)) continue;
    const std::string name = entry.name.str();
    const bool binary_kind = IsBinaryFile(name);
    if (!OldDescribed(work, i)) {
      const bool text_known = !known.empty() && known[i] != nullptr && known[i]->text_known;
      if (!binary_kind && !text_known) jobs.push_back({i, name, TextPass::kScan, false});
    } else if (run.settings.force_check) {
      jobs.push_back({i, name, TextPass::kCheck, binary_kind});
    }
  }
  return TextReadAhead::Start(*run.workers, run.disk, run.settings, work.directory,
                              std::move(jobs));
}

/// Starts scanning ahead, on the run's workers, the files that HandleFile will scan, in its
/// order. An expired file is erased unscanned, unless it is read-only.
std::unique_ptr<ScanAhead> StartScanAhead(const DirectoryWork& work,
                                          const std::vector<DirectoryEntry>& entries) {
  RunContext& run = work.run;
  if (run.workers == nullptr || run.scanner == nullptr) return nullptr;
  std::vector<ScanAheadJob> jobs;
  for (size_t i = 0; i < entries.size(); ++i) {
    const DirectoryEntry& entry = entries[i];
    if (ErasedUnread(work, entry)) continue;
    std::string name = entry.name.str();
    // As OldDescription tells whether the old register lists it.
    const bool listed = (work.old_facts[i] & kOldListed) != 0;
    // A second run lists every file: no path is made unless some are left from before.
    if (listed && (run.scan_backlog == nullptr || run.scan_backlog->empty())) continue;
    if (ToBeScanned(work, listed, work.directory + "\\" + name)) {
      jobs.push_back({i, std::move(name)});
    }
  }
  return ScanAhead::Start(*run.workers, run.disk, *run.scanner, work.directory,
                          std::move(jobs));
}

/// Starts looking, on the run's workers, at the files that HandleFile will hand to the archive
/// helper for /D, in its order: those of a binary kind by name without an old description
/// that the store does not know as archives. (A file of no binary kind is looked at once its
/// text has been read: the builder does it.)
std::unique_ptr<ArchiveReadAhead> StartArchiveReadAhead(
    const DirectoryWork& work, const std::vector<DirectoryEntry>& entries,
    const std::vector<const ExaminedFile*>& known) {
  RunContext& run = work.run;
  if (run.workers == nullptr || run.archives == nullptr || !run.settings.archive_descriptions) {
    return nullptr;
  }
  std::vector<size_t> indexes;
  std::vector<std::string> names;
  for (size_t i = 0; i < entries.size(); ++i) {
    const DirectoryEntry& entry = entries[i];
    if (ErasedUnread(work, entry)) continue;
    std::string name = entry.name.str();
    if (!IsBinaryFile(name) || OldDescribed(work, i)) continue;
    if (!known.empty() && known[i] != nullptr && known[i]->archive_known) continue;
    indexes.push_back(i);
    names.push_back(std::move(name));
  }
  if (indexes.empty()) return nullptr;
  // What the budget leaves is what the directories before this one left.
  if (run.turn != nullptr) run.turn->WaitForArchiveBudget();
  const int64_t left = run.settings.archive_budget - run.counters.archive_bytes;
  if (left <= 0) return nullptr;
  return ArchiveReadAhead::Start(*run.workers, run.disk, *run.archives, work.directory,
                                 std::move(indexes), std::move(names), left);
}

/// What the store knows of each file that HandleFile will examine, for each entry (null
/// for the others): a file is known while its identity is the one it was examined with.
/// A file this run reads nothing of (of a binary kind by name, without /D) is not looked
/// at: what the store holds of it is `carried` on as it is.
std::vector<const ExaminedFile*> KnownFiles(const DirectoryWork& work,
                                            const std::vector<DirectoryEntry>& entries,
                                            std::vector<const ExaminedFile*>* carried) {
  RunContext& run = work.run;
  // Where the store holds nothing of the directory, nothing is known (and nothing is held
  // for each of its entries).
  carried->clear();
  if (!run.examined->HasRecord(work.directory)) return {};
  std::vector<const ExaminedFile*> known(entries.size(), nullptr);
  carried->assign(entries.size(), nullptr);
  std::vector<size_t> looked_at;
  std::vector<std::string> names;
  for (size_t i = 0; i < entries.size(); ++i) {
    std::string name = entries[i].name.str();
    if (!work.examined->Holds(name) || OldDescribed(work, i)) continue;
    if (!run.settings.archive_descriptions && IsBinaryFile(name)) {
      (*carried)[i] = work.examined->Held(name);
      continue;
    }
    looked_at.push_back(i);
    names.push_back(std::move(name));
  }
  if (names.empty()) return known;
  // The files' identities all at once where the disk can, else one by one.
  std::vector<FileIdentity> identities;
  std::vector<uint8_t> found;
  DiskSpeedHints* hints = run.disk.speed_hints();
  if (!hints || !hints->IdentitiesOf(work.directory, names, &identities, &found)) {
    identities.assign(names.size(), FileIdentity());
    found.assign(names.size(), 0);
    for (size_t k = 0; k < names.size(); ++k) {
      found[k] = run.disk.GetFileIdentity(work.directory + "\\" + names[k], &identities[k]);
    }
  }
  for (size_t k = 0; k < names.size(); ++k) {
    if (found[k]) known[looked_at[k]] = work.examined->Find(names[k], identities[k]);
  }
  return known;
}

/// The most that the directory's files can count against the archive budget of /D, when
/// the store tells it for each file that may be looked at as an archive: what it read of
/// those it knows as archives, nothing for files with an old description or known as plain
/// text. Negative when a file may have to be read.
int64_t MostArchiveBytes(const DirectoryWork& work, const std::vector<DirectoryEntry>& entries,
                         const std::vector<const ExaminedFile*>& known) {
  int64_t most = 0;
  for (size_t i = 0; i < entries.size(); ++i) {
    if (OldDescribed(work, i)) continue;
    const ExaminedFile* file = known.empty() ? nullptr : known[i];
    if (file == nullptr) return -1;
    if (file->archive_known) {
      most += file->archive_bytes;
    } else if (IsBinaryFile(entries[i].name.str()) || !file->text_known || !file->plain_text) {
      return -1;
    }
  }
  return most;
}

/// Writes the box header; gives the box line, which goes to the directory list once the
/// register is in place.
std::string WriteBinHeader(const DirectoryWork& work, const OldRegister& old, bool is_main,
                           NewRegister& out) {
  const RunSettings& settings = work.run.settings;
  out.WriteLine(BinTopBorder());
  std::string box;
  if (is_main) {
    box = MainAreaBoxLine();
  } else {
    std::string description = old.directory_description;
    if (description.empty() && settings.labels_loaded) {
      LookUpLabel(work.labels, work.parent_path, work.own_name, &description);
    }
    if (description.empty() && settings.user_inputs) {
      AskDirectoryDescription(work.run, work.own_name, &description);
      description = DescriptionToCp437(description);
    }
    box = FormatBoxLine(work.own_name, description);
  }
  out.WriteLine(box);
  out.WriteLine(BinBottomBorder());
  return box;
}

}  // namespace

namespace {

/// BuildRegister's work, its failures in the directory thrown as DirectoryLeftOut.
void WriteRegister(RunContext& run, const LabelList& labels, const std::string& directory,
                   bool is_main, OutputFile* directory_list, RegisterSink* sink,
                   bool* had_register) {
  const ListMode mode = run.settings.mode;
  DirectoryWork work{.run = run, .labels = labels, .directory = directory};
  if (!is_main) {
    size_t slash = directory.rfind('\\');
    if (slash == std::string::npos) {
      work.own_name = directory;
    } else {
      work.own_name = directory.substr(slash + 1);
      work.parent_path = directory.substr(0, slash);
    }
  }

  ShowWorkingDirectory(run.screen, directory);
  // The main directory is held for the whole run; a sub-directory while its register is made.
  std::unique_ptr<RunLocks::Hold> lock;
  if (!is_main && !LockWorkDirectory(run, directory, &lock)) return;
  if (sink) sink->RegisterBegun(directory);
  // The store's look at the files takes what the listing stat'ed, where it has anything to
  // look at there.
  if (run.examined != nullptr) {
    if (DiskSpeedHints* hints = run.disk.speed_hints()) {
      hints->KeepListedIdentities(run.examined->HasRecord(directory));
    }
  }
  std::vector<DirectoryEntry> entries = CollectEntries(run, directory);
  if (run.turn != nullptr) run.turn->Listed();
  OldRegister old = ReadOldRegister(run.disk, directory, mode);
  work.old_register = &old;
  if (had_register != nullptr) *had_register = old.found;
  if (old.lifetime < kNoLifetime) {
    ClockReading today = run.clock.Now();
    work.expires = true;
    work.lifetime_months = old.lifetime;
    work.cutoff = ComputeCutoffDate(today.year, today.month, today.day, old.lifetime);
  }

  if (old.distrusted) {
    // Planted by someone else, or open to others' writes: its lifetime, descriptions and
    // box are not taken, and the run's own register replaces it.
    RunWarning warning;
    warning.text = "Old register not trusted";
    warning.path = directory + "\\" + kRegisterFileName;
    warning.host_path = run.disk.HostPathOf(warning.path);
    warning.reason = "not owned by the run's user alone (owner, write bits or links)";
    warning.output_lost = false;
    run.events.Warning(warning);
  }
  // The lists board programs keep are no files of the directory; what they say is read
  // once, for the files that want a description.
  DirectoryLists lists;
  const size_t taken =
      lists.TakeFrom(run.disk, directory, &entries, run.settings.write_descript_ion);
  work.host_names = &lists.host_names();
  if (taken > 0) Count(work, Counter::kFound, -static_cast<int64_t>(taken));
  work.old_facts = OldRegisterFacts(work, entries);
  if (!lists.empty()) {
    ReadLists(work, entries, &lists);
    work.lists = &lists;
  }
  std::unique_ptr<ListWriter> writer;
  if (run.settings.write_files_bbs || run.settings.write_descript_ion) {
    writer = std::make_unique<ListWriter>(run.settings.write_files_bbs,
                                          run.settings.write_descript_ion);
    writer->Start(run.disk, directory, lists);
    work.writer = writer.get();
  }
  NewRegister out(run.disk, run.events, run.turn, directory, std::move(old.file), old.distrusted,
                  sink);
  // A cleaned copy left by a run that was killed is half a file at most: it goes.
  run.disk.Erase(directory + "\\" + kCleanedCopyName);
  std::vector<const ExaminedFile*> known, carried;
  std::unique_ptr<ExaminedDirectory> examined;
  if (run.examined != nullptr) {
    examined = run.examined->Begin(directory, run.clock.HostNanoseconds());
    work.examined = examined.get();
    known = KnownFiles(work, entries, &carried);
  }
  if (run.turn != nullptr && run.settings.archive_descriptions && run.archives != nullptr) {
    run.turn->ClaimArchiveBytes(MostArchiveBytes(work, entries, known));
  }
  // The scans first: they take some of the workers, the text readers the others.
  const std::unique_ptr<ScanAhead> scan_ahead = StartScanAhead(work, entries);
  work.scans = scan_ahead.get();
  const std::unique_ptr<TextReadAhead> read_ahead = StartReadAhead(work, entries, known);
  const std::unique_ptr<ArchiveReadAhead> archives_ahead =
      StartArchiveReadAhead(work, entries, known);
  work.archives_ahead = archives_ahead.get();

  std::string box;
  if (mode == ListMode::kBin) {
    box = WriteBinHeader(work, old, is_main, out);
  } else {
    out.WriteLine(AscPathLine(directory));
    out.WriteLine(AscLifetimeLine(old.lifetime_text));
  }
  out.WriteLine("");

  for (size_t i = 0; i < entries.size(); ++i) {
    StopIfTerminated();
    work.ahead = read_ahead ? read_ahead->TakeFor(i) : nullptr;
    work.scanned = scan_ahead ? scan_ahead->TakeFor(i) : nullptr;
    work.index = i;
    work.known = known.empty() ? nullptr : known[i];
    work.carried = carried.empty() ? nullptr : carried[i];
    // What this run may examine of a file that nothing is known of, it keeps with the
    // identity the file had before (a file of a binary kind by name is read only with /D).
    FileIdentity identity;
    work.identity = nullptr;
    if (work.examined != nullptr && work.known == nullptr &&
        (run.settings.archive_descriptions || !IsBinaryFile(entries[i].name.str())) &&
        !OldDescribed(work, i)) {
      // A text file the builder reads itself tells its identity as it reads it.
      if (work.ahead != nullptr) {
        work.identity = &work.ahead->identity;
      } else if (IsBinaryFile(entries[i].name.str()) &&
                 run.disk.GetFileIdentity(directory + "\\" + entries[i].name.str(), &identity)) {
        work.identity = &identity;
      }
    }
    HandleFile(work, entries[i], out);
    entries[i] = DirectoryEntry();
  }

  RunCounters& counters = run.counters;
  out.WriteLine("");
  out.WriteLine(FormatFooter(counters.dir_bytes, counters.dir_files));
  out.Commit();
  if (examined != nullptr) {
    examined->Looked();
    // What was noted goes into the store in the walk's order.
    if (run.turn != nullptr) {
      auto ended = std::make_shared<std::unique_ptr<ExaminedDirectory>>(std::move(examined));
      run.turn->InOrder([store = run.examined, ended] { store->End(std::move(*ended)); });
    } else {
      run.examined->End(std::move(examined));
    }
  }
  run.events.RegisterInPlace(directory);
  if (writer) WriteLists(work, *writer);
  if (sink) sink->RegisterDone();
  if (!is_main && directory_list) {
    if (run.turn != nullptr) {
      run.turn->InOrder([directory_list, box] { directory_list->WriteLine(box); });
    } else {
      directory_list->WriteLine(box);
    }
  }

  old.lines.Destroy();
  old.bare.Destroy();
  ++counters.area_dirs;
  counters.area_bytes += counters.dir_bytes;
  counters.area_files += counters.dir_files;
  counters.dir_bytes = 0;
  counters.dir_files = 0;
}

}  // namespace

RegisterOutcome BuildRegister(RunContext& run, const LabelList& labels,
                              const std::string& directory, bool is_main,
                              OutputFile* directory_list, RegisterSink* sink,
                              bool* had_register) {
  try {
    WriteRegister(run, labels, directory, is_main, directory_list, sink, had_register);
    return RegisterOutcome::kWritten;
  } catch (const DirectoryLeftOut& left_out) {
    // The old register stays as it was (the aside went as the stack unwound); nothing of
    // this directory counts or goes into the great register.
    if (sink) sink->RegisterDropped();
    run.counters.dir_bytes = 0;
    run.counters.dir_files = 0;
    const int attributes = run.disk.GetAttributes(directory);
    if (attributes < 0 || (attributes & kAttrDirectory) == 0) {
      run.events.FileDropped(directory, ENOENT);
      return RegisterOutcome::kGone;
    }
    RunWarning warning;
    warning.text = "Directory left out: its register could not be written";
    warning.path = left_out.path;
    warning.host_path = run.disk.HostPathOf(left_out.path);
    warning.error = left_out.reason.empty() ? ErrnoOfResult(left_out.result) : 0;
    warning.reason = left_out.reason;
    run.events.Warning(warning);
    return RegisterOutcome::kLeftOut;
  }
}

std::string CleanDescription(const std::string& description) {
  std::string kept;
  kept.reserve(description.size());
  for (char c : description) {
    unsigned char code = static_cast<unsigned char>(c);
    if (code >= 32 || code == 13) kept += c;
  }
  size_t first = kept.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  size_t last = kept.find_last_not_of(' ');
  kept = kept.substr(first, last - first + 1);
  if (kept.size() > static_cast<size_t>(kDescriptionMaxLength)) kept.resize(kDescriptionMaxLength);
  return kept;
}

CutoffDate ComputeCutoffDate(int year, int month, int day, int lifetime_months) {
  int lifetime = lifetime_months;
  while (lifetime >= month) {
    --year;
    lifetime -= month;
    month = 12;
  }
  if (lifetime > 0) month -= lifetime;
  return {year, month, day};
}
