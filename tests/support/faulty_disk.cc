#include "support/faulty_disk.h"

namespace {

/// Passes writes on until the disk says one fails; from then on the file reports a failure.
class FaultyOutputFile : public OutputFile {
 public:
  FaultyOutputFile(std::unique_ptr<OutputFile> inner, FaultyDisk* disk, std::string path)
      : inner_(std::move(inner)), disk_(disk), path_(std::move(path)) {}
  void Write(const std::string& text) override {
    if (broken_) return;
    if (disk_->Fails("write " + path_)) {
      broken_ = true;
      return;
    }
    inner_->Write(text);
  }
  void Flush() override { inner_->Flush(); }
  int FlushChecked() override {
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

}  // namespace

bool FaultyDisk::Fails(const std::string& what) {
  ++operations;
  if (operations != fail_at) return false;
  failed = what;
  return true;
}

std::unique_ptr<InputFile> FaultyDisk::OpenRead(const std::string& path, int* result) {
  if (Fails("open " + path)) {
    *result = FailureResult(kIoReadFault);
    return nullptr;
  }
  return inner_->OpenRead(path, result);
}

std::unique_ptr<OutputFile> FaultyDisk::Create(const std::string& path, int* result) {
  if (Fails("create " + path)) {
    *result = FailureResult(kIoWriteFault);
    return nullptr;
  }
  std::unique_ptr<OutputFile> file = inner_->Create(path, result);
  if (!file) return file;
  return std::make_unique<FaultyOutputFile>(std::move(file), this, path);
}

std::unique_ptr<OutputFile> FaultyDisk::OpenAppend(const std::string& path, int* result) {
  if (Fails("append " + path)) {
    *result = FailureResult(kIoWriteFault);
    return nullptr;
  }
  std::unique_ptr<OutputFile> file = inner_->OpenAppend(path, result);
  if (!file) return file;
  return std::make_unique<FaultyOutputFile>(std::move(file), this, path);
}

int FaultyDisk::Rename(const std::string& from, const std::string& to) {
  if (Fails("rename " + from + " to " + to)) return FailureResult(kIoWriteFault);
  return inner_->Rename(from, to);
}

int FaultyDisk::Replace(const std::string& from, const std::string& to) {
  if (Fails("replace " + to + " by " + from)) return FailureResult(kIoWriteFault);
  return inner_->Replace(from, to);
}

int FaultyDisk::ReplaceOriginal(const std::string& from, const std::string& to,
                                const FileIdentity* was) {
  if (Fails("replace " + to + " by " + from)) return FailureResult(kIoWriteFault);
  return inner_->ReplaceOriginal(from, to, was);
}

int FaultyDisk::Erase(const std::string& path) {
  if (Fails("erase " + path)) return FailureResult(kIoWriteFault);
  return inner_->Erase(path);
}
