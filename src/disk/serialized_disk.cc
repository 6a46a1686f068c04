/*
 * Turns a disk made for one thread into one that several may use, by passing calls on to the disk
 * below while a shared recursive mutex is held. Whatever that disk opens comes back in a wrapper
 * holding a pointer to the same mutex, so its later reads and writes, and its end, queue with the
 * disk's own calls. The lock spans one call and not a series, so another thread's call may come
 * between two of a caller's. Where the disk below offers no speed hints, none are offered here
 * either.
 */
#include "disk/serialized_disk.h"

#include <utility>

// Every call under the one lock; the file objects given out take it too, so that a file's
// work on the disk below (a trial's file, written into its memory) is never at the same time
// as another call.

namespace {

using Mutex = std::shared_ptr<std::recursive_mutex>;
using Lock = std::lock_guard<std::recursive_mutex>;

// A file open for reading, each of its calls made under the disk's lock. It owns the file below
// and shares the mutex, which therefore lives as long as the last object using it, even if the
// SerializedDisk itself goes first.
class SerializedInput final : public InputFile {
 public:
  SerializedInput(std::unique_ptr<InputFile> file, Mutex mutex)
      : file_(std::move(file)), mutex_(std::move(mutex)) {}
  // The file below is let go in the body, while the lock is held. Left to the members' own
  // destruction it would end after `lock` is released, and its closing could run beside another
  // thread's call.
  ~SerializedInput() override {
    Lock lock(*mutex_);
    file_.reset();
  }
  bool ReadLine(std::string* line) override {
    Lock lock(*mutex_);
    return file_->ReadLine(line);
  }
  bool ReadRawLine(std::string* bytes) override {
    Lock lock(*mutex_);
    return file_->ReadRawLine(bytes);
  }
  bool ReadLineHead(std::string* bytes) override {
    Lock lock(*mutex_);
    return file_->ReadLineHead(bytes);
  }
  // `out` is passed on as it is. When it is a SerializedOutput of the same disk, the file below
  // writes through its locked methods, so this thread takes the mutex a second time; a plain mutex
  // would hang here.
  void CopyRestOfLine(OutputFile* out) override {
    Lock lock(*mutex_);
    file_->CopyRestOfLine(out);
  }
  size_t ReadBytes(char* buffer, size_t count) override {
    Lock lock(*mutex_);
    return file_->ReadBytes(buffer, count);
  }
  bool AtEnd() override {
    Lock lock(*mutex_);
    return file_->AtEnd();
  }
  // A const method can still lock: constness reaches the shared_ptr and not the mutex it points
  // to, so the member needs no `mutable`.
  int Error() const override {
    Lock lock(*mutex_);
    return file_->Error();
  }
  int64_t Seek(int64_t offset, int whence) override {
    Lock lock(*mutex_);
    return file_->Seek(offset, whence);
  }
  // The lock covers fetching the number only; what the caller then does with the descriptor is
  // outside it.
  int HostDescriptor() const override {
    Lock lock(*mutex_);
    return file_->HostDescriptor();
  }

 private:
  std::unique_ptr<InputFile> file_;
  Mutex mutex_;
};

// Null stays null, so a failed open still looks like one to the caller instead of becoming a
// wrapper around nothing. It stands ahead of SerializedOutput because ReadBack there needs it.
std::unique_ptr<InputFile> Serialized(std::unique_ptr<InputFile> file, const Mutex& mutex) {
  if (!file) return nullptr;
  return std::make_unique<SerializedInput>(std::move(file), mutex);
}

// The writing counterpart of SerializedInput, with the same ownership and the same care at its
// end.
class SerializedOutput final : public OutputFile {
 public:
  SerializedOutput(std::unique_ptr<OutputFile> file, Mutex mutex)
      : file_(std::move(file)), mutex_(std::move(mutex)) {}
  // Reset under the lock for the same reason as in SerializedInput: whatever the file below still
  // does when destroyed must not overlap another call.
  ~SerializedOutput() override {
    Lock lock(*mutex_);
    file_.reset();
  }
  void Write(const std::string& text) override {
    Lock lock(*mutex_);
    file_->Write(text);
  }
  void WriteBytes(const char* data, size_t size) override {
    Lock lock(*mutex_);
    file_->WriteBytes(data, size);
  }
  void Flush() override {
    Lock lock(*mutex_);
    file_->Flush();
  }
  // The result comes from the file below unchanged. Closing does not drop `file_`, which stays
  // until the wrapper is destroyed.
  int Close() override {
    Lock lock(*mutex_);
    return file_->Close();
  }
  int FlushChecked() override {
    Lock lock(*mutex_);
    return file_->FlushChecked();
  }
  // The reader obtained from a file being written is a new object over the same disk, so it is
  // wrapped with this file's mutex too. Handed out bare, its reads would go past the lock.
  std::unique_ptr<InputFile> ReadBack() override {
    Lock lock(*mutex_);
    return Serialized(file_->ReadBack(), mutex_);
  }

 private:
  std::unique_ptr<OutputFile> file_;
  Mutex mutex_;
};

std::unique_ptr<OutputFile> Serialized(std::unique_ptr<OutputFile> file, const Mutex& mutex) {
  if (!file) return nullptr;
  return std::make_unique<SerializedOutput>(std::move(file), mutex);
}

// A set of reads whose files are opened by index. Callers may open from several threads, but here
// the opens, and then the reads of each opened file, take turns.
class SerializedReads final : public ConcurrentReads {
 public:
  SerializedReads(std::unique_ptr<ConcurrentReads> reads, Mutex mutex)
      : reads_(std::move(reads)), mutex_(std::move(mutex)) {}
  ~SerializedReads() override {
    Lock lock(*mutex_);
    reads_.reset();
  }
  // Both the opening and the filling in of `identity` happen before the lock is released; the file
  // returned is wrapped in turn, or null if the open gave null.
  std::unique_ptr<InputFile> Open(size_t index, FileIdentity* identity) override {
    Lock lock(*mutex_);
    return Serialized(reads_->Open(index, identity), mutex_);
  }

 private:
  std::unique_ptr<ConcurrentReads> reads_;
  Mutex mutex_;
};

}  // namespace

std::string SerializedDisk::CurrentDirectory() {
  Lock lock(*mutex_);
  return target_->CurrentDirectory();
}

int SerializedDisk::FindEntries(const std::string& mask, uint8_t attr_set,
                                std::vector<SearchRec>* entries) {
  Lock lock(*mutex_);
  return target_->FindEntries(mask, attr_set, entries);
}

int SerializedDisk::FindSubDirectories(const std::string& directory,
                                       std::vector<std::string>* names) {
  Lock lock(*mutex_);
  return target_->FindSubDirectories(directory, names);
}

// `*result` is left to the disk below to set. The wrapper is built before the lock goes, and gets
// its own share of the mutex.
std::unique_ptr<InputFile> SerializedDisk::OpenRead(const std::string& path, int* result) {
  Lock lock(*mutex_);
  return Serialized(target_->OpenRead(path, result), mutex_);
}

std::unique_ptr<OutputFile> SerializedDisk::Create(const std::string& path, int* result) {
  Lock lock(*mutex_);
  return Serialized(target_->Create(path, result), mutex_);
}

std::unique_ptr<OutputFile> SerializedDisk::OpenAppend(const std::string& path, int* result) {
  Lock lock(*mutex_);
  return Serialized(target_->OpenAppend(path, result), mutex_);
}

int SerializedDisk::Rename(const std::string& from, const std::string& to) {
  Lock lock(*mutex_);
  return target_->Rename(from, to);
}

int SerializedDisk::Replace(const std::string& from, const std::string& to) {
  Lock lock(*mutex_);
  return target_->Replace(from, to);
}

// `was` goes through untouched, so comparing it with the file now in place is up to the disk
// below, within the one locked call.
int SerializedDisk::ReplaceOriginal(const std::string& from, const std::string& to,
                                    const FileIdentity* was) {
  Lock lock(*mutex_);
  return target_->ReplaceOriginal(from, to, was);
}

int SerializedDisk::Erase(const std::string& path) {
  Lock lock(*mutex_);
  return target_->Erase(path);
}

int SerializedDisk::GetAttributes(const std::string& path) {
  Lock lock(*mutex_);
  return target_->GetAttributes(path);
}

bool SerializedDisk::HostDirectoryToDos(const std::string& host_path, std::string* dos_path) {
  Lock lock(*mutex_);
  return target_->HostDirectoryToDos(host_path, dos_path);
}

bool SerializedDisk::GetFileIdentity(const std::string& path, FileIdentity* identity) {
  Lock lock(*mutex_);
  return target_->GetFileIdentity(path, identity);
}

// A file this disk gave is one of its wrappers: the disk below is asked of it through them
// (its descriptor), as it would be of its own.
bool SerializedDisk::OwnedByRun(const InputFile& file) {
  Lock lock(*mutex_);
  return target_->OwnedByRun(file);
}

bool SerializedDisk::OwnedByRunOrDirectoryOwner(const InputFile& file,
                                                const std::string& directory) {
  Lock lock(*mutex_);
  return target_->OwnedByRunOrDirectoryOwner(file, directory);
}

void SerializedDisk::RunIsAtWork() {
  Lock lock(*mutex_);
  target_->RunIsAtWork();
}

std::string SerializedDisk::HostPathOf(const std::string& dos_path) {
  Lock lock(*mutex_);
  return target_->HostPathOf(dos_path);
}

std::string SerializedDisk::HostEntryNameOf(const std::string& dos_path) {
  Lock lock(*mutex_);
  return target_->HostEntryNameOf(dos_path);
}

// `each` runs with the lock held if called during the visit. It may call this disk again from the
// same thread, since the mutex is recursive, but must not wait for another thread that needs the
// disk: that thread could not get in until the visit ends.
int SerializedDisk::VisitHostNames(
    const std::string& directory,
    const std::function<void(std::string_view dos, std::string_view host, bool may_be_directory)>&
        each) {
  Lock lock(*mutex_);
  return target_->VisitHostNames(directory, each);
}

void SerializedDisk::ReadDirectoryAfresh(const std::string& directory) {
  Lock lock(*mutex_);
  target_->ReadDirectoryAfresh(directory);
}

bool SerializedDisk::GetDirectoryIdentity(const std::string& directory,
                                          DirectoryIdentity* identity) {
  Lock lock(*mutex_);
  return target_->GetDirectoryIdentity(directory, identity);
}

IoError SerializedDisk::LastError() {
  Lock lock(*mutex_);
  return target_->LastError();
}

// Answers with this object, never with the hints of the disk below, as a caller holding those
// would reach that disk without the lock. Null is kept as null, so callers can still tell that
// there are no hints.
DiskSpeedHints* SerializedDisk::speed_hints() {
  Lock lock(*mutex_);
  return target_->speed_hints() != nullptr ? this : nullptr;
}

// Goes through a helper that takes the disk itself, so no hints pointer is needed here. The lock
// is held for the whole visit, and the visitor is bound by the same rule as the callback of
// VisitHostNames.
int SerializedDisk::VisitEntries(const std::string& mask, uint8_t attr_set,
                                 EntryVisitor& visitor) {
  Lock lock(*mutex_);
  return VisitEntriesOf(*target_, mask, attr_set, visitor);
}

bool SerializedDisk::HasEntry(const std::string& mask, uint8_t attr_set) {
  Lock lock(*mutex_);
  return HasEntryOf(*target_, mask, attr_set);
}

// The hints below are asked for anew at each call, because this method can also be reached on the
// object directly, without speed_hints() having been checked. Without hints the call does nothing.
void SerializedDisk::DoneWithDirectory(const std::string& directory) {
  Lock lock(*mutex_);
  if (DiskSpeedHints* hints = target_->speed_hints()) hints->DoneWithDirectory(directory);
}

void SerializedDisk::UseWorkers(WorkerPool* workers) {
  Lock lock(*mutex_);
  if (DiskSpeedHints* hints = target_->speed_hints()) hints->UseWorkers(workers);
}

void SerializedDisk::ListAhead(const std::string& directory) {
  Lock lock(*mutex_);
  if (DiskSpeedHints* hints = target_->speed_hints()) hints->ListAhead(directory);
}

// Null both when the disk below has no hints and when it declines these names; the caller sees no
// difference.
std::unique_ptr<ConcurrentReads> SerializedDisk::ReadConcurrently(
    const std::string& directory, const std::vector<std::string>& names) {
  Lock lock(*mutex_);
  DiskSpeedHints* hints = target_->speed_hints();
  std::unique_ptr<ConcurrentReads> reads =
      hints ? hints->ReadConcurrently(directory, names) : nullptr;
  if (!reads) return nullptr;
  // The set shares the mutex, so files opened from it later still queue with the disk's other
  // calls.
  return std::make_unique<SerializedReads>(std::move(reads), mutex_);
}

void SerializedDisk::KeepListedIdentities(bool keep) {
  Lock lock(*mutex_);
  if (DiskSpeedHints* hints = target_->speed_hints()) hints->KeepListedIdentities(keep);
}

// False without hints, and then `identities` and `found` are left as they were.
bool SerializedDisk::IdentitiesOf(const std::string& directory,
                                  const std::vector<std::string>& names,
                                  std::vector<FileIdentity>* identities,
                                  std::vector<uint8_t>* found) {
  Lock lock(*mutex_);
  DiskSpeedHints* hints = target_->speed_hints();
  return hints && hints->IdentitiesOf(directory, names, identities, found);
}
