#include "trial/trial_files.h"

#include <algorithm>
#include <cstring>

#include "disk/host_files.h"

namespace {

/// Bytes that a LineFile reads: a string in memory, or a file of the disk below with some
/// byte ranges left out.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual int64_t Size() const = 0;
  /// Copies up to `count` bytes from `pos` on (fewer only at the end, or when a read fails).
  virtual size_t ReadAt(int64_t pos, char* buffer, size_t count) = 0;
  virtual int Error() const { return 0; }
};

class StringSource : public ByteSource {
 public:
  explicit StringSource(std::shared_ptr<const std::string> bytes) : bytes_(std::move(bytes)) {}
  int64_t Size() const override { return static_cast<int64_t>(bytes_->size()); }
  size_t ReadAt(int64_t pos, char* buffer, size_t count) override {
    const size_t at = static_cast<size_t>(pos);
    const size_t n = at < bytes_->size() ? std::min(count, bytes_->size() - at) : 0;
    if (n > 0) std::memcpy(buffer, bytes_->data() + at, n);
    return n;
  }

 private:
  std::shared_ptr<const std::string> bytes_;
};

/// The bytes a file of the trial holds, as many as it held when the reading began.
class PackedSource : public ByteSource {
 public:
  explicit PackedSource(std::shared_ptr<const PackedText> text)
      : text_(std::move(text)), size_(text_->Size()) {}
  int64_t Size() const override { return size_; }
  size_t ReadAt(int64_t pos, char* buffer, size_t count) override {
    if (pos >= size_) return 0;
    count = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(count), size_ - pos));
    bool failed = false;
    const size_t got = text_->ReadAt(pos, buffer, count, &cursor_, &failed);
    if (failed) error_ = kIoReadFault;
    return got;
  }
  int Error() const override { return error_; }

 private:
  std::shared_ptr<const PackedText> text_;
  int64_t size_;
  PackedText::Cursor cursor_;
  int error_ = 0;
};

/// A file of the disk below without the byte ranges `removed` (sorted, apart).
class CutSource : public ByteSource {
 public:
  CutSource(std::unique_ptr<InputFile> in, int64_t below_size,
            const std::vector<TrialDisk::Range>& removed)
      : in_(std::move(in)) {
    int64_t from = 0, at = 0;
    const auto keep = [&](int64_t to) {
      if (to > from) {
        kept_.push_back({at, from, to - from});
        at += to - from;
      }
    };
    for (const TrialDisk::Range& range : removed) {
      keep(range.start);
      from = range.end;
    }
    keep(below_size);
    size_ = at;
  }
  int64_t Size() const override { return size_; }
  size_t ReadAt(int64_t pos, char* buffer, size_t count) override {
    size_t done = 0;
    auto it = std::upper_bound(kept_.begin(), kept_.end(), pos,
                               [](int64_t p, const Piece& piece) { return p < piece.at; });
    if (it == kept_.begin()) return 0;
    for (--it; it != kept_.end() && done < count; ++it) {
      const int64_t skip = pos + static_cast<int64_t>(done) - it->at;
      if (skip >= it->length) continue;
      const size_t want = static_cast<size_t>(
          std::min<int64_t>(it->length - skip, static_cast<int64_t>(count - done)));
      if (in_->Seek(it->below + skip, SEEK_SET) != it->below + skip) return Fail(done);
      const size_t got = in_->ReadBytes(buffer + done, want);
      done += got;
      if (got < want) return Fail(done);
    }
    return done;
  }
  int Error() const override { return error_; }

 private:
  struct Piece {
    int64_t at;      // where it begins in what is read
    int64_t below;   // where it begins in the file below
    int64_t length;
  };
  size_t Fail(size_t done) {
    error_ = in_->Error() != 0 ? in_->Error() : kIoReadFault;  // the file below shrank
    return done;
  }
  std::unique_ptr<InputFile> in_;
  std::vector<Piece> kept_;
  int64_t size_ = 0;
  int error_ = 0;
};

/// Reading a ByteSource by the same line rules as a host file, through the same buffer.
class LineFile : public HostInputFile {
 public:
  explicit LineFile(std::unique_ptr<ByteSource> source)
      : HostInputFile(FromElsewhere(), source->Size()), source_(std::move(source)) {}

  int Error() const override {
    return source_->Error() != 0 ? source_->Error() : HostInputFile::Error();
  }

 private:
  int64_t ReadFrom(int64_t at, char* buffer, size_t count) override {
    const size_t got = source_->ReadAt(at, buffer, count);
    return got == 0 && source_->Error() != 0 ? -1 : static_cast<int64_t>(got);
  }

  std::unique_ptr<ByteSource> source_;
};

/// Writing into a file of the trial; nothing is buffered, so readers see every byte at once.
class MemoryOutput : public OutputFile {
 public:
  MemoryOutput(std::shared_ptr<TrialDisk::File> file, SpillFile* spill)
      : file_(std::move(file)), spill_(spill) {}
  ~MemoryOutput() override { CloseFile(); }
  void Write(const std::string& text) override { WriteBytes(text.data(), text.size()); }
  void WriteBytes(const char* data, size_t size) override {
    if (!file_ || size == 0) return;
    if (!file_->written) file_->written = std::make_shared<PackedText>(spill_);
    file_->written->Append(data, size);
  }
  void Flush() override {}
  std::unique_ptr<InputFile> ReadBack() override {
    if (!file_) return nullptr;
    if (!file_->written) return MemoryInputFile(std::make_shared<const std::string>());
    return std::make_unique<LineFile>(std::make_unique<PackedSource>(file_->written));
  }
  int Close() override { return CloseFile(); }

 private:
  /// Close, which the destructor calls too (no virtual call while it runs).
  int CloseFile() {
    if (file_ && file_->written) file_->written->Pack();
    file_.reset();
    return kIoOk;
  }

  std::shared_ptr<TrialDisk::File> file_;
  SpillFile* spill_;
};

}  // namespace

std::unique_ptr<InputFile> MemoryInputFile(std::shared_ptr<const std::string> bytes) {
  return std::make_unique<LineFile>(std::make_unique<StringSource>(std::move(bytes)));
}

std::unique_ptr<InputFile> CutInputFile(std::unique_ptr<InputFile> below, int64_t below_size,
                                        const std::vector<TrialDisk::Range>& removed) {
  return std::make_unique<LineFile>(
      std::make_unique<CutSource>(std::move(below), below_size, removed));
}

std::unique_ptr<InputFile> PackedInputFile(std::shared_ptr<PackedText> written) {
  return std::make_unique<LineFile>(std::make_unique<PackedSource>(std::move(written)));
}

std::unique_ptr<OutputFile> TrialOutputFile(std::shared_ptr<TrialDisk::File> file,
                                            SpillFile* spill) {
  return std::make_unique<MemoryOutput>(std::move(file), spill);
}
