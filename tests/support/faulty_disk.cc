/*
 * Sits between the code under test and another disk and makes one numbered operation go wrong.
 * Each counted call passes Fails first, and only when that answers false does it reach the target
 * disk. Files from Create and OpenAppend come back wrapped, so their writes use the same counter.
 * Concurrent reads take a second path: starting them is a counted operation, but their opens are
 * faulted by file name and tallied apart.
 */
#include "support/faulty_disk.h"

namespace {

/// Passes writes on until the disk says one fails; from then on the file reports a failure.
class FaultyOutputFile : public OutputFile {
 public:
  FaultyOutputFile(std::unique_ptr<OutputFile> inner, FaultyDisk* disk, std::string path)
      : inner_(std::move(inner)), disk_(disk), path_(std::move(path)) {}
  void Write(const std::string& text) override {
    // Text after the fault is dropped before Fails is reached, so it takes no number. With the
    // create as 1 and fail_at 3, the first write goes through, the second fails, and a third
    // leaves the counter at 3.
    if (broken_) return;
    if (disk_->Fails("write " + path_)) {
      broken_ = true;
      return;
    }
    inner_->Write(text);
  }
  void Flush() override { inner_->Flush(); }
  int FlushChecked() override {
    // The inner file is flushed even after a fault, so text written before it is still passed on;
    // the fault then hides the inner result.
    const int result = inner_->FlushChecked();
    return broken_ ? kIoWriteFault : result;
  }
  std::unique_ptr<InputFile> ReadBack() override {
    return broken_ ? nullptr : inner_->ReadBack();
  }
  int Close() override {
    int result = inner_->Close();
    return broken_ ? kIoWriteFault : result;
  }

 private:
  std::unique_ptr<OutputFile> inner_;
  FaultyDisk* disk_;
  std::string path_;
  bool broken_ = false;
};

/// Gives what the first read asks for, then fails as a failing disk would: the bytes given
/// stay valid, nothing more is given, and Error tells the fault.
class HalfReadFile : public InputFile {
 public:
  explicit HalfReadFile(std::unique_ptr<InputFile> inner) : inner_(std::move(inner)) {}
  // A refused read clears the caller's string, so nothing from the read before can pass for new
  // data.
  bool ReadLine(std::string* line) override {
    if (Pass()) return inner_->ReadLine(line);
    line->clear();
    return false;
  }
  bool ReadRawLine(std::string* bytes) override {
    if (Pass()) return inner_->ReadRawLine(bytes);
    bytes->clear();
    return false;
  }
  bool ReadLineHead(std::string* bytes) override {
    if (Pass()) return inner_->ReadLineHead(bytes);
    bytes->clear();
    return false;
  }
  // Goes on with a line already begun, so it does not use up the one read; it copies nothing once
  // a read was refused.
  void CopyRestOfLine(OutputFile* out) override {
    if (!failed_) inner_->CopyRestOfLine(out);
  }
  size_t ReadBytes(char* buffer, size_t count) override {
    return Pass() ? inner_->ReadBytes(buffer, count) : 0;
  }
  // Asking for the end counts as a read too. Asked first, it spends the one read that works; asked
  // later, it sets the fault and answers true, so only Error tells a broken file from a finished
  // one.
  bool AtEnd() override { return !Pass() || inner_->AtEnd(); }
  int Error() const override { return failed_ ? kIoReadFault : inner_->Error(); }
  int64_t Seek(int64_t offset, int whence) override { return inner_->Seek(offset, whence); }
  int HostDescriptor() const override { return inner_->HostDescriptor(); }

 private:
  /// True for the first read; every later one fails.
  bool Pass() {
    if (!read_) return read_ = true;
    failed_ = true;
    return false;
  }
  std::unique_ptr<InputFile> inner_;
  bool read_ = false;
  bool failed_ = false;
};

/// The wrapped disk's concurrent reads, each open faulted as the disk's `fail_read_ahead`
/// says.
class FaultyConcurrentReads : public ConcurrentReads {
 public:
  FaultyConcurrentReads(std::unique_ptr<ConcurrentReads> inner, FaultyDisk* disk,
                        std::vector<std::string> names)
      : inner_(std::move(inner)), disk_(disk), names_(std::move(names)) {}
  std::unique_ptr<InputFile> Open(size_t index, FileIdentity* identity) override {
    ++disk_->read_ahead_opens;
    const FaultyDisk::ReadAheadFault fault =
        disk_->fail_read_ahead && index < names_.size() ? disk_->fail_read_ahead(names_[index])
                                                        : FaultyDisk::ReadAheadFault::kNone;
    // Returns before the inner open, so that open never gets to fill in the identity.
    if (fault == FaultyDisk::ReadAheadFault::kNotOpened) {
      ++disk_->read_ahead_faults;
      return nullptr;
    }
    std::unique_ptr<InputFile> file = inner_->Open(index, identity);
    // A file the inner reads could not open is no planted fault, so it is not counted as one.
    if (!file || fault == FaultyDisk::ReadAheadFault::kNone) return file;
    ++disk_->read_ahead_faults;
    return std::make_unique<HalfReadFile>(std::move(file));
  }

 private:
  std::unique_ptr<ConcurrentReads> inner_;
  FaultyDisk* disk_;
  const std::vector<std::string> names_;
};

}  // namespace

std::unique_ptr<ConcurrentReads> FaultyDisk::ReadConcurrently(
    const std::string& directory, const std::vector<std::string>& names) {
  // Tested before Fails, so that with the path off no operation number is used up.
  if (!read_ahead) return nullptr;
  if (Fails("read ahead in " + directory)) return nullptr;
  std::unique_ptr<ConcurrentReads> reads = DiskWrapper::ReadConcurrently(directory, names);
  if (!reads) return nullptr;
  return std::make_unique<FaultyConcurrentReads>(std::move(reads), this, names);
}

bool FaultyDisk::Fails(const std::string& what) {
  ++operations;
  // Compared for equality, so one operation fails and those after it go through again. With the
  // count started at 0, a fail_at of 0 matches nothing, as the first test already sees 1.
  if (operations != fail_at) return false;
  failed = what;
  return true;
}

std::unique_ptr<InputFile> FaultyDisk::OpenRead(const std::string& path, int* result) {
  if (Fails("open " + path)) {
    *result = FailureResult(kIoReadFault);
    return nullptr;
  }
  return target()->OpenRead(path, result);
}

std::unique_ptr<OutputFile> FaultyDisk::Create(const std::string& path, int* result) {
  if (Fails("create " + path)) {
    *result = FailureResult(kIoWriteFault);
    return nullptr;
  }
  std::unique_ptr<OutputFile> file = target()->Create(path, result);
  if (!file) return file;
  return std::make_unique<FaultyOutputFile>(std::move(file), this, path);
}

std::unique_ptr<OutputFile> FaultyDisk::OpenAppend(const std::string& path, int* result) {
  if (Fails("append " + path)) {
    *result = FailureResult(kIoWriteFault);
    return nullptr;
  }
  std::unique_ptr<OutputFile> file = target()->OpenAppend(path, result);
  if (!file) return file;
  return std::make_unique<FaultyOutputFile>(std::move(file), this, path);
}

int FaultyDisk::Rename(const std::string& from, const std::string& to) {
  if (Fails("rename " + from + " to " + to)) return FailureResult(kIoWriteFault);
  return target()->Rename(from, to);
}

int FaultyDisk::Replace(const std::string& from, const std::string& to) {
  if (Fails("replace " + to + " by " + from)) return FailureResult(kIoWriteFault);
  return target()->Replace(from, to);
}

// Carries the same text as Replace, so the failed message does not tell the two apart.
int FaultyDisk::ReplaceOriginal(const std::string& from, const std::string& to,
                                const FileIdentity* was) {
  if (Fails("replace " + to + " by " + from)) return FailureResult(kIoWriteFault);
  return target()->ReplaceOriginal(from, to, was);
}

int FaultyDisk::Erase(const std::string& path) {
  if (Fails("erase " + path)) return FailureResult(kIoWriteFault);
  return target()->Erase(path);
}
