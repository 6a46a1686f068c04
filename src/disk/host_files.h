#ifndef QUILLDEX_DISK_HOST_FILES_H_
#define QUILLDEX_DISK_HOST_FILES_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "disk/disk_interface.h"

/// Buffered reading from an open host file descriptor, which it owns and closes. A
/// descriptor below 0 gives a file without content. With the file's `size` (from an fstat
/// of the descriptor), reading stops there without asking the host once more; a file that
/// grows meanwhile is read as it was when opened. A size below 0 reads to the host's end.
class HostInputFile : public InputFile {
 public:
  explicit HostInputFile(int fd, int64_t size = -1);
  ~HostInputFile() override;
  HostInputFile(const HostInputFile&) = delete;
  HostInputFile& operator=(const HostInputFile&) = delete;

  bool ReadLine(std::string* line) override;
  bool ReadRawLine(std::string* bytes) override;
  bool ReadLineHead(std::string* bytes) override;
  void CopyRestOfLine(OutputFile* out) override;
  size_t ReadBytes(char* buffer, size_t count) override;
  bool AtEnd() override;
  int Error() const override { return error_; }
  int64_t Seek(int64_t offset, int whence) override;
  int HostDescriptor() const override { return fd_; }

 protected:
  /// For a reader of bytes that are no host file's: `size` bytes that ReadFrom gives, read by
  /// the same line rules through the same buffer.
  struct FromElsewhere {};
  HostInputFile(FromElsewhere, int64_t size);

  /// Reads up to `count` bytes from `at` on; fewer only at the end, and -1 on a failure.
  /// This default reads the descriptor from where it stands (`at` is its position).
  virtual int64_t ReadFrom(int64_t at, char* buffer, size_t count);

 private:
  /// The next byte without taking it, or -1 at the end of the file.
  int Peek();
  /// Reads one line by the line-end rule: its text into `text` (at most `limit` bytes kept,
  /// the rest skipped) and, when `raw` is given, its bytes with its line end, up to
  /// `raw_limit` bytes; the rest of a line cut there is left for PassRest.
  bool ReadOneLine(std::string* text, size_t limit, std::string* raw, size_t raw_limit);
  /// Reads what a cut line left, to its line end, writing it to `out` when given.
  void PassRest(OutputFile* out);
  bool Fill();

  int fd_;
  bool elsewhere_ = false;  // the bytes come from ReadFrom, not from the descriptor
  std::unique_ptr<char[]> buffer_;  // from the thread's kept buffers, given back when closed
  int64_t size_;       // what is to be read in all; -1: up to the host's end
  int64_t offset_ = 0;  // the host's position: what the buffer holds ends there
  size_t pos_ = 0;
  size_t end_ = 0;
  bool at_eof_ = false;
  bool rest_pending_ = false;  // a line was cut: its rest stands at pos_
  int error_ = 0;
};

/// What a written file tells, once closed, whoever made it: how many bytes reached the host,
/// and whether every write and the close succeeded.
struct WrittenNote {
  int64_t bytes = 0;
  bool closed_whole = false;
};

/// Buffered writing to an open host file descriptor, which it owns and closes. `note`, when
/// given, is kept up to date with what was written.
class HostOutputFile : public OutputFile {
 public:
  explicit HostOutputFile(int fd, std::shared_ptr<WrittenNote> note = nullptr);
  ~HostOutputFile() override;
  HostOutputFile(const HostOutputFile&) = delete;
  HostOutputFile& operator=(const HostOutputFile&) = delete;

  void Write(const std::string& text) override { WriteBytes(text.data(), text.size()); }
  void WriteBytes(const char* data, size_t size) override;
  void Flush() override;
  int Close() override;
  int FlushChecked() override;
  /// Reads through a duplicate of the descriptor, which must be open for reading too.
  std::unique_ptr<InputFile> ReadBack() override;

 private:
  /// Writes the bytes straight to the host.
  void WriteOut(const char* data, size_t size);
  /// Flush and Close, which the destructor calls too (no virtual call while it runs).
  void FlushBuffer();
  int CloseFile();

  int fd_;
  std::unique_ptr<char[]> buffer_;  // from the thread's kept buffers, given back when closed
  size_t used_ = 0;
  int result_ = 0;
  bool closed_ = false;
  std::shared_ptr<WrittenNote> note_;
};

/// The DOS I/O result for a host errno.
int IoResultFromErrno(int error);

/// The errno that IoResultFromErrno turned into a DOS result last on this thread (0 before
/// the first): the system's own reason behind the result, kept as errno itself is kept.
int LastHostError();

/// The system's own reason for `result`: the last host error on this thread when it gave
/// that result, else 0 (a result the disk layer found itself, or a stale error).
int HostErrorFor(int result);

/// The errno a DOS result stands for, for telling the operator why: HostErrorFor when it
/// tells, else the nearest one; 0 when none does.
int ErrnoOfResult(int result);

#endif  // QUILLDEX_DISK_HOST_FILES_H_
