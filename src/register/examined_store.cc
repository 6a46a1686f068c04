/*
 * Indexes the old store, hands each directory its old record, and builds the new store as
 * directories are ended. Loading reads only record heads and paths into places_; Begin reads one
 * whole record under in_mutex_, and End serialises the noted files and compares them with the
 * bytes read. While records come out identical and in the same place, only same_ advances. The
 * first difference makes Diverge copy that matched prefix into a work copy, to which later records
 * are appended. Save, after the last End, keeps, replaces or erases the store.
 */
#include "register/examined_store.h"

#include <stdio.h>

#include <algorithm>
#include <utility>

#include "dos/dos_names.h"
#include "dos/fnv_hash.h"

namespace {

constexpr std::string_view kMagic = "QDXEXM01";
constexpr size_t kHeaderBytes = 8 + 8;
/// A record's head: "DR", path length (2), files (4), bytes of the files (8).
constexpr size_t kRecordHeadBytes = 2 + 2 + 4 + 8;
constexpr size_t kChecksumBytes = 8;
/// One file: name length (1), name, device, inode, size, modified, changed (8 each),
/// flags (1), the reason lines were left (1), archive bytes (8).
constexpr size_t kFileFixedBytes = 1 + 5 * 8 + 1 + 1 + 8;
// The name length is stored in one byte, so Note drops any longer name.
constexpr size_t kMostNameBytes = 255;

/// Bounds on what a store may make the run hold: records indexed, and files of one record.
constexpr size_t kMostDirectories = 1000000;
constexpr uint32_t kMostFilesPerDirectory = 4000000;

// These values are written into the store, so renumbering them needs a changed fingerprint, or old
// flags would be read with new meanings.
enum : uint8_t {
  kFlagReadOnly = 1,
  kFlagText = 2,
  kFlagBinary = 4,
  kFlagPlain = 8,
  kFlagArchive = 16,
};


// Appends the low `bytes` bytes, lowest first, whatever the host's byte order: 0x1234 in 2 bytes
// becomes 34 12 in hex. Higher bytes are dropped silently, which is why End checks the path length
// and file count beforehand. `bytes` may be 8 at most.
void Put(std::string* to, uint64_t value, size_t bytes) {
  char little[8];
  for (size_t i = 0; i < bytes; ++i) little[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
  to->append(little, bytes);
}

// The cast through unsigned char keeps a byte of 0x80 or more from being sign-extended over the
// higher ones. The range is not checked here: at + bytes must lie within `from`.
uint64_t Get(std::string_view from, size_t at, size_t bytes) {
  uint64_t value = 0;
  for (size_t i = 0; i < bytes; ++i) {
    value |= uint64_t{static_cast<unsigned char>(from[at + i])} << (8 * i);
  }
  return value;
}

/// A text of the fingerprint: its length first, so that no two lists give the same bytes.
void AddText(std::string* to, std::string_view text) {
  Put(to, text.size(), 4);
  to->append(text);
}

}  // namespace

uint64_t ExaminationFingerprint(const RunSettings& settings, std::string_view helper_stamp) {
  std::string what(kMagic);
  what += kVersionNumber;
  what += settings.use_first_line ? 'F' : '-';
  for (const auto* list : {&settings.description_line_patterns, &settings.delete_file_patterns,
                           &settings.remove_line_patterns}) {
    // The count marks where one list ends, so a pattern moved from the end of one list to the
    // start of the next changes the fingerprint.
    Put(&what, list->size(), 4);
    for (const std::string& pattern : *list) AddText(&what, pattern);
  }
  AddText(&what, helper_stamp);
  return Fnv1a(what);
}

ExaminedStore::ExaminedStore(DiskInterface& disk, uint64_t fingerprint, bool read, bool write)
    : disk_(disk), fingerprint_(fingerprint), write_(write) {
  // Without a loaded store diverged_ stays true, so the first record ended goes straight into a
  // new work copy.
  if (read) Load();
}

ExaminedStore::~ExaminedStore() {
  if (out_ && !saved_) {
    out_->Close();
    out_.reset();
    disk_.Erase(kExaminedStoreWorkName);
  }
}

void ExaminedStore::Load() {
  int result = kIoOk;
  in_ = disk_.OpenRead(kExaminedStoreName, &result);
  if (!in_) return;
  std::string bytes(kHeaderBytes, '\0');
  if (!disk_.OwnedByRun(*in_) || in_->ReadBytes(bytes.data(), bytes.size()) != bytes.size() ||
      bytes.compare(0, kMagic.size(), kMagic) != 0 || Get(bytes, 8, 8) != fingerprint_) {
    in_.reset();
    return;
  }
  // The index: each record's head read, its files passed over. A damaged head ends it; the
  // records before it stay usable, each checked when it is read.
  int64_t at = static_cast<int64_t>(kHeaderBytes);
  while (places_.size() < kMostDirectories) {
    bytes.assign(kRecordHeadBytes, '\0');
    if (in_->ReadBytes(bytes.data(), bytes.size()) != bytes.size() || bytes.compare(0, 2, "DR")) {
      break;
    }
    const size_t path_bytes = Get(bytes, 2, 2);
    Place place;
    place.count = static_cast<uint32_t>(Get(bytes, 4, 4));
    place.bytes = Get(bytes, 8, 8);
    std::string path(path_bytes, '\0');
    // The bounds come before the size is used for offsets or allocation. A file takes at most 51 +
    // 255 = 306 bytes, so even 4000000 files stay below 1.3 GB and the sums cannot overflow.
    if (place.count > kMostFilesPerDirectory ||
        place.bytes > uint64_t{place.count} * (kFileFixedBytes + kMostNameBytes) ||
        in_->ReadBytes(path.data(), path.size()) != path.size()) {
      break;
    }
    // For a record at 16 with a 10-byte path and 100 bytes of files, offset becomes 16 + 16 + 10 =
    // 42 and the next record is looked for at 42 + 100 + 8 = 150.
    place.head = at;
    at += static_cast<int64_t>(kRecordHeadBytes + path_bytes);
    place.offset = at;
    at += static_cast<int64_t>(place.bytes + kChecksumBytes);
    if (in_->Seek(at, SEEK_SET) != at) break;
    // If a path occurs twice, emplace keeps the first record's place.
    places_.emplace(DosUpCaseText(path), place);
  }
  if (places_.empty()) {
    in_.reset();
    return;
  }
  diverged_ = false;
  // The header was just compared and counts as matched, so the first record to match begins at
  // byte 16.
  same_ = static_cast<int64_t>(kHeaderBytes);
}

void ExaminedStore::ReadRecord(const Place& place, ExaminedDirectory* into) const {
  // The whole record, its head too: a record written the same need not be written again.
  std::string& bytes = into->record_;
  const size_t head = static_cast<size_t>(place.offset - place.head);
  bytes.assign(head + place.bytes + kChecksumBytes, '\0');
  {
    // The lock covers just the seek and the read, which must not be split by another thread's;
    // hashing and parsing work on this directory's own bytes and run in parallel.
    std::lock_guard<std::mutex> lock(in_mutex_);
    if (!in_ || in_->Seek(place.head, SEEK_SET) != place.head ||
        in_->ReadBytes(bytes.data(), bytes.size()) != bytes.size()) {
      bytes.clear();
      return;
    }
  }
  const std::string_view files(bytes.data() + head, place.bytes);
  // Returning before head_ is set leaves it at -1, which never equals same_, so End cannot take
  // this record for unchanged.
  if (Fnv1a(files) != Get(bytes, head + place.bytes, kChecksumBytes)) {
    bytes.clear();
    return;
  }
  into->head_ = place.head;
  std::unordered_map<std::string, ExaminedFile>& known = into->known_;
  size_t at = 0;
  known.reserve(place.count);
  bool whole = true;
  for (uint32_t i = 0; i < place.count && whole; ++i) {
    // Stays false until the file is parsed to its end, so every break below counts as a damaged
    // record.
    whole = false;
    if (at + 1 > files.size()) break;
    const size_t name_bytes = static_cast<unsigned char>(files[at]);
    // kFileFixedBytes already includes the length byte: a 5-byte name needs 56 bytes from `at`.
    // This one test covers all the fixed-offset reads that follow.
    if (at + kFileFixedBytes + name_bytes > files.size()) break;
    std::string name(files.substr(at + 1, name_bytes));
    size_t p = at + 1 + name_bytes;
    ExaminedFile file;
    file.identity.device = Get(files, p, 8);
    file.identity.inode = Get(files, p + 8, 8);
    file.identity.size = static_cast<int64_t>(Get(files, p + 16, 8));
    file.identity.modified_ns = static_cast<int64_t>(Get(files, p + 24, 8));
    file.identity.changed_ns = static_cast<int64_t>(Get(files, p + 32, 8));
    const uint8_t flags = static_cast<uint8_t>(files[p + 40]);
    file.identity.read_only = (flags & kFlagReadOnly) != 0;
    file.text_known = (flags & kFlagText) != 0;
    file.binary = (flags & kFlagBinary) != 0;
    file.plain_text = (flags & kFlagPlain) != 0;
    file.archive_known = (flags & kFlagArchive) != 0;
    const uint8_t left = static_cast<uint8_t>(files[p + 41]);
    // The reason is stored plus one, with 0 for none; a larger byte than kChanging gives must not
    // be cast to the enum.
    if (left > static_cast<uint8_t>(LeftAloneReason::kChanging) + 1) break;
    if (left != 0 && file.text_known) file.lines_left = static_cast<LeftAloneReason>(left - 1);
    file.archive_bytes = static_cast<int64_t>(Get(files, p + 42, 8));
    if (file.archive_bytes < 0) break;
    known.emplace(std::move(name), file);
    at += kFileFixedBytes + name_bytes;
    whole = true;
  }
  // A record that does not read whole vouches for none of its files.
  if (!whole || at != files.size()) known.clear();
}

std::unique_ptr<ExaminedDirectory> ExaminedStore::Begin(const std::string& directory,
                                                         int64_t now_ns) {
  // The constructor is private and open to this class as a friend, which std::make_unique is not.
  std::unique_ptr<ExaminedDirectory> begun(
      new ExaminedDirectory(this, directory, now_ns, write_));
  if (places_.empty()) return begun;
  const auto found = places_.find(DosUpCaseText(directory));
  if (found != places_.end()) ReadRecord(found->second, begun.get());
  return begun;
}

bool ExaminedStore::HasRecord(const std::string& directory) const {
  return !places_.empty() && places_.count(DosUpCaseText(directory)) != 0;
}

void ExaminedStore::BeginDirectory(const std::string& directory, int64_t now_ns) {
  current_ = Begin(directory, now_ns);
}

bool ExaminedStore::Holds(const std::string& name) const {
  return current_ != nullptr && current_->Holds(name);
}

const ExaminedFile* ExaminedStore::Held(const std::string& name) const {
  return current_ != nullptr ? current_->Held(name) : nullptr;
}

const ExaminedFile* ExaminedStore::Find(const std::string& name,
                                        const FileIdentity& identity) const {
  return current_ != nullptr ? current_->Find(name, identity) : nullptr;
}

void ExaminedStore::Note(const std::string& name, const ExaminedFile& file) {
  if (current_ != nullptr) current_->Note(name, file);
}

// The move leaves current_ null, so lookups and notes find nothing until the next BeginDirectory,
// and a second EndDirectory does nothing.
void ExaminedStore::EndDirectory() { End(std::move(current_)); }

bool ExaminedDirectory::Holds(const std::string& name) const {
  return !known_.empty() && known_.count(name) != 0;
}

// The pointer leads into known_, so it lasts until Looked or until the directory is destroyed, as
// it is when passed to End.
const ExaminedFile* ExaminedDirectory::Held(const std::string& name) const {
  if (known_.empty()) return nullptr;
  const auto found = known_.find(name);
  return found == known_.end() ? nullptr : &found->second;
}

const ExaminedFile* ExaminedDirectory::Find(const std::string& name,
                                            const FileIdentity& identity) const {
  if (known_.empty()) return nullptr;
  const auto found = known_.find(name);
  if (found == known_.end() || !(found->second.identity == identity)) return nullptr;
  return &found->second;
}

void ExaminedDirectory::Note(const std::string& name, const ExaminedFile& file) {
  if (!write_ || name.size() > kMostNameBytes) return;
  if (!file.text_known && !file.archive_known) return;
  // With a directory begun at 100 s, a file changed at 97 s or later is dropped and one changed
  // just before 97 s is kept.
  if (file.identity.changed_ns >= began_ns_ - ExaminedStore::kSettleNanoseconds) return;
  noted_.emplace_back(name, file);
}

// The first call creates the work copy and its header, even for empty bytes. After one failure
// nothing more is written, and Save returns false with the old store left in place.
void ExaminedStore::Write(const std::string& bytes) {
  if (out_failed_) return;
  if (!out_) {
    int result = kIoOk;
    out_ = disk_.Create(kExaminedStoreWorkName, &result);
    if (!out_) {
      out_failed_ = true;
      return;
    }
    std::string header(kMagic);
    Put(&header, fingerprint_, 8);
    out_->WriteBytes(header.data(), header.size());
  }
  out_->WriteBytes(bytes.data(), bytes.size());
}

void ExaminedStore::Diverge() {
  if (diverged_) return;
  diverged_ = true;
  std::string bytes;
  Write(bytes);  // the header
  // The header was written anew, so copying starts behind it, in pieces of at most 256 KiB: 300000
  // matched bytes go as 262144 and then 37856.
  for (int64_t at = static_cast<int64_t>(kHeaderBytes); at < same_ && !out_failed_;) {
    bytes.assign(static_cast<size_t>(std::min<int64_t>(same_ - at, 256 * 1024)), '\0');
    {
      // Taken anew for each piece, so that threads in Begin can read in between.
      std::lock_guard<std::mutex> lock(in_mutex_);
      if (!in_ || in_->Seek(at, SEEK_SET) != at ||
          in_->ReadBytes(bytes.data(), bytes.size()) != bytes.size()) {
        out_failed_ = true;
        break;
      }
    }
    Write(bytes);
    at += static_cast<int64_t>(bytes.size());
  }
}

void ExaminedStore::End(std::unique_ptr<ExaminedDirectory> directory) {
  if (directory == nullptr || directory->store_ != this) return;
  const std::vector<std::pair<std::string, ExaminedFile>>& noted = directory->noted_;
  const std::string& path = directory->directory_;
  // A directory with nothing noted adds no record. If the old store had one here, the next
  // record's head_ lies beyond same_, and that mismatch starts the work copy.
  if (!write_ || noted.empty() || noted.size() > kMostFilesPerDirectory ||
      path.size() > 0xFFFF) {
    return;
  }
  std::string files;
  files.reserve(noted.size() * (kFileFixedBytes + 12));
  for (const auto& [name, file] : noted) {
    Put(&files, name.size(), 1);
    files += name;
    Put(&files, file.identity.device, 8);
    Put(&files, file.identity.inode, 8);
    Put(&files, static_cast<uint64_t>(file.identity.size), 8);
    Put(&files, static_cast<uint64_t>(file.identity.modified_ns), 8);
    Put(&files, static_cast<uint64_t>(file.identity.changed_ns), 8);
    // Details that mean something only with text_known or archive_known are written as zero
    // without it, so leftover values cannot make an unchanged record differ.
    const uint8_t flags = (file.identity.read_only ? kFlagReadOnly : 0) |
                          (file.text_known ? kFlagText : 0) |
                          (file.text_known && file.binary ? kFlagBinary : 0) |
                          (file.text_known && file.plain_text ? kFlagPlain : 0) |
                          (file.archive_known ? kFlagArchive : 0);
    Put(&files, flags, 1);
    Put(&files, file.text_known && file.lines_left ? static_cast<int>(*file.lines_left) + 1 : 0, 1);
    Put(&files, static_cast<uint64_t>(file.archive_known ? file.archive_bytes : 0), 8);
  }
  std::string record = "DR";
  Put(&record, path.size(), 2);
  Put(&record, noted.size(), 4);
  Put(&record, files.size(), 8);
  record += path;
  record += files;
  Put(&record, Fnv1a(files), 8);
  ++records_;
  // Equal bytes are not enough: the record must also begin where the matched part ends, since
  // Diverge copies one unbroken prefix. Files noted in another order count as a difference.
  if (!diverged_ && directory->head_ == same_ && record == directory->record_) {
    same_ += static_cast<int64_t>(record.size());
    return;
  }
  Diverge();
  Write(record);
}

bool ExaminedStore::Save() {
  if (!write_) return true;
  if (records_ > 0 && !diverged_) {
    // Every record came out as the store holds it: only a store with more after them
    // is written anew.
    std::unique_lock<std::mutex> lock(in_mutex_);
    // in_ is open here, because Load clears diverged_ only when it keeps the file. An end beyond
    // same_ means old records remain that this walk did not write.
    if (in_->Seek(0, SEEK_END) == same_) {
      in_.reset();
      saved_ = true;
      return true;
    }
    // Diverge locks in_mutex_ itself, and a std::mutex must not be locked twice by one thread.
    lock.unlock();
    Diverge();
  }
  {
    // The old store is closed before it is erased or replaced below.
    std::lock_guard<std::mutex> lock(in_mutex_);
    in_.reset();
  }
  if (out_failed_) return false;
  if (records_ == 0) {
    if (out_) {
      out_->Close();
      out_.reset();
      disk_.Erase(kExaminedStoreWorkName);
    }
    if (disk_.GetAttributes(kExaminedStoreName) >= 0) disk_.Erase(kExaminedStoreName);
    saved_ = true;
    return true;
  }
  // out_ exists here: records were written and no write failed, so Write has created it.
  const int closed = out_->Close();
  out_.reset();
  saved_ = true;
  if (closed != kIoOk || disk_.Replace(kExaminedStoreWorkName, kExaminedStoreName) != kIoOk) {
    disk_.Erase(kExaminedStoreWorkName);
    return false;
  }
  return true;
}
