#include "disk/host_files.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

constexpr size_t kBufferSize = 64 * 1024;

/// Buffers of files closed on this thread, for the next files it opens: a run opens a file
/// after another, and a fresh buffer for each would go back to the system every time.
constexpr size_t kKeptBuffers = 4;
thread_local std::vector<std::unique_ptr<char[]>> kept_buffers;

std::unique_ptr<char[]> TakeBuffer() {
  if (kept_buffers.empty()) return std::unique_ptr<char[]>(new char[kBufferSize]);
  std::unique_ptr<char[]> buffer = std::move(kept_buffers.back());
  kept_buffers.pop_back();
  return buffer;
}

void GiveBack(std::unique_ptr<char[]>* buffer) {
  if (*buffer && kept_buffers.size() < kKeptBuffers) kept_buffers.push_back(std::move(*buffer));
  buffer->reset();
}

/// A descriptor opened without blocking (against fifos) stays so for a regular file, which
/// the host reads and writes all the same; should a host ever refuse to wait, the flag goes.
bool StopsNotWaiting(int fd) {
  if (errno != EAGAIN) return false;
  return fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) == 0;
}

}  // namespace

namespace {
thread_local int last_host_error = 0;
}  // namespace

int LastHostError() { return last_host_error; }

int HostErrorFor(int result) {
  const int last = last_host_error;
  return last != 0 && IoResultFromErrno(last) == result ? last : 0;
}

int ErrnoOfResult(int result) {
  if (const int own = HostErrorFor(result)) return own;
  switch (result) {
    case kIoFileNotFound:
    case kIoPathNotFound: return ENOENT;
    case kIoAccessDenied: return EACCES;
    case kIoFileExists: return EEXIST;
    case kIoWriteProtected: return EROFS;
    case kIoWriteFault:
    case kIoReadFault: return EIO;
    default: return 0;
  }
}

int IoResultFromErrno(int error) {
  last_host_error = error;
  switch (error) {
    case ENOENT: return kIoFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return kIoPathNotFound;
    case EEXIST:
    case ENOTEMPTY: return kIoFileExists;
    case EXDEV: return kIoNotSameDevice;
    case EROFS: return kIoWriteProtected;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
    case EIO: return kIoWriteFault;
    default: return kIoAccessDenied;
  }
}

HostInputFile::HostInputFile(int fd, int64_t size)
    : fd_(fd), buffer_(TakeBuffer()), size_(size), at_eof_(fd < 0 || size == 0) {}

HostInputFile::HostInputFile(FromElsewhere, int64_t size)
    : fd_(-1), elsewhere_(true), buffer_(TakeBuffer()), size_(size), at_eof_(size <= 0) {}

int64_t HostInputFile::ReadFrom(int64_t /*at*/, char* buffer, size_t count) {
  for (;;) {
    const ssize_t n = read(fd_, buffer, count);
    if (n < 0 && (errno == EINTR || StopsNotWaiting(fd_))) continue;
    return n;
  }
}

HostInputFile::~HostInputFile() {
  if (fd_ >= 0) close(fd_);
  GiveBack(&buffer_);
}

bool HostInputFile::Fill() {
  if (at_eof_) return false;
  pos_ = end_ = 0;
  const int64_t n = ReadFrom(offset_, buffer_.get(), kBufferSize);
  if (n <= 0) {
    if (n < 0) error_ = kIoReadFault;
    at_eof_ = true;
    return false;
  }
  end_ = static_cast<size_t>(n);
  offset_ += n;
  if (size_ >= 0 && offset_ >= size_) {
    // The size says it all: no read to learn that nothing follows.
    if (offset_ > size_) end_ -= static_cast<size_t>(offset_ - size_);
    at_eof_ = true;
  }
  return end_ > 0 || Fill();
}

int HostInputFile::Peek() {
  if (pos_ == end_ && !Fill()) return -1;
  return static_cast<uint8_t>(buffer_[pos_]);
}

bool HostInputFile::ReadOneLine(std::string* text, size_t limit, std::string* raw,
                                size_t raw_limit) {
  if (rest_pending_) PassRest(nullptr);
  text->clear();
  if (raw) raw->clear();
  if (Peek() < 0) return false;
  const auto take = [&](char c) {
    ++pos_;
    if (raw) raw->push_back(c);
  };
  for (;;) {
    if (raw && raw->size() >= raw_limit) {
      rest_pending_ = true;
      return true;
    }
    int c = Peek();
    if (c < 0) return true;  // a last line without a line end
    if (c != '\r' && c != '\n') {
      // A run of text up to the next CR or LF (or what the raw line still takes) at once.
      const size_t room = raw ? raw_limit - raw->size() : end_ - pos_;
      const size_t most = std::min(end_ - pos_, room);
      const char* from = buffer_.get() + pos_;
      size_t n = 0;
      while (n < most && from[n] != '\r' && from[n] != '\n') ++n;
      if (raw) raw->append(from, n);
      if (text->size() < limit) text->append(from, std::min(n, limit - text->size()));
      pos_ += n;
      continue;
    }
    if (c == '\r') {
      take('\r');
      if (Peek() == '\n') take('\n');
      return true;
    }
    if (c == '\n') {
      take('\n');
      if (Peek() != '\r') return true;
      // An LF directly before a CR is part of the text.
    }
    if (c != '\n') take(static_cast<char>(c));
    if (text->size() < limit) text->push_back(static_cast<char>(c));
  }
}

void HostInputFile::PassRest(OutputFile* out) {
  rest_pending_ = false;
  const auto pass = [&](size_t from, size_t to) {
    if (out && to > from) out->Write(std::string(buffer_.get() + from, to - from));
  };
  for (;;) {
    if (Peek() < 0) return;
    // Text up to the next CR or LF goes over as one piece of the buffer.
    size_t start = pos_;
    while (pos_ < end_ && buffer_[pos_] != '\r' && buffer_[pos_] != '\n') ++pos_;
    pass(start, pos_);
    if (pos_ == end_) continue;
    const char c = buffer_[pos_++];
    pass(pos_ - 1, pos_);
    if (c == '\r') {
      if (Peek() == '\n') {
        ++pos_;
        pass(pos_ - 1, pos_);
      }
      return;
    }
    if (Peek() != '\r') return;  // else the LF stands before a CR: part of the text
  }
}

bool HostInputFile::ReadLine(std::string* line) {
  return ReadOneLine(line, 255, nullptr, 0);
}

bool HostInputFile::ReadRawLine(std::string* bytes) {
  std::string text;
  return ReadOneLine(&text, 0, bytes, static_cast<size_t>(-1));
}

bool HostInputFile::ReadLineHead(std::string* bytes) {
  std::string text;
  return ReadOneLine(&text, 0, bytes, kLineHeadSize);
}

void HostInputFile::CopyRestOfLine(OutputFile* out) {
  if (rest_pending_) PassRest(out);
}

size_t HostInputFile::ReadBytes(char* buffer, size_t count) {
  rest_pending_ = false;  // the bytes are taken as they stand
  size_t done = 0;
  while (done < count) {
    if (pos_ == end_ && !Fill()) break;
    size_t n = std::min(count - done, end_ - pos_);
    std::memcpy(buffer + done, buffer_.get() + pos_, n);
    pos_ += n;
    done += n;
  }
  return done;
}

bool HostInputFile::AtEnd() { return Peek() < 0; }

int64_t HostInputFile::Seek(int64_t offset, int whence) {
  if (fd_ < 0 && !elsewhere_) return -1;
  if (whence == SEEK_CUR) {
    // The host's position is ahead of the reader's by what the buffer still holds.
    offset += offset_ - static_cast<off_t>(end_ - pos_);
    whence = SEEK_SET;
  }
  if (whence != SEEK_SET && whence != SEEK_END) return -1;
  if (whence == SEEK_SET && offset < 0) return -1;
  // A place that the buffer still holds (a small file read again from its start) needs
  // neither a seek nor a read.
  const int64_t buffer_start = offset_ - static_cast<int64_t>(end_);
  if (whence == SEEK_SET && offset >= buffer_start && offset < offset_) {
    pos_ = static_cast<size_t>(offset - buffer_start);
    return offset;
  }
  const int64_t now = elsewhere_ ? (whence == SEEK_END ? size_ + offset : offset)
                                 : static_cast<int64_t>(lseek(fd_, offset, whence));
  if (now < 0) return -1;
  pos_ = end_ = 0;
  offset_ = now;
  at_eof_ = size_ >= 0 && offset_ >= size_;
  return now;
}

HostOutputFile::HostOutputFile(int fd, std::shared_ptr<WrittenNote> note)
    : fd_(fd), buffer_(TakeBuffer()), note_(std::move(note)) {
  if (note_) *note_ = WrittenNote();
}

HostOutputFile::~HostOutputFile() { CloseFile(); }

void HostOutputFile::WriteBytes(const char* data, size_t size) {
  if (closed_) return;
  while (size > 0) {
    if (used_ == 0 && size >= kBufferSize) {
      WriteOut(data, size);  // a big piece goes past the buffer
      return;
    }
    const size_t n = std::min(size, kBufferSize - used_);
    std::memcpy(buffer_.get() + used_, data, n);
    used_ += n;
    data += n;
    size -= n;
    if (used_ == kBufferSize) Flush();
  }
}

void HostOutputFile::WriteOut(const char* data, size_t size) {
  size_t done = 0;
  while (done < size && result_ == kIoOk) {
    ssize_t n = write(fd_, data + done, size - done);
    if (n < 0 && (errno == EINTR || StopsNotWaiting(fd_))) continue;
    if (n <= 0) {
      result_ = kIoWriteFault;  // a full disk included
      break;
    }
    done += static_cast<size_t>(n);
    if (note_) note_->bytes += n;
  }
}

void HostOutputFile::Flush() { FlushBuffer(); }

void HostOutputFile::FlushBuffer() {
  if (closed_) return;
  WriteOut(buffer_.get(), used_);
  used_ = 0;
}

int HostOutputFile::Close() { return CloseFile(); }

int HostOutputFile::CloseFile() {
  if (closed_) return result_;
  FlushBuffer();
  closed_ = true;
  if (close(fd_) != 0 && result_ == kIoOk) result_ = kIoWriteFault;
  fd_ = -1;
  GiveBack(&buffer_);
  if (note_) note_->closed_whole = result_ == kIoOk;
  return result_;
}

int HostOutputFile::FlushChecked() {
  Flush();
  return result_;
}

std::unique_ptr<InputFile> HostOutputFile::ReadBack() {
  if (closed_) return nullptr;
  Flush();
  if (result_ != kIoOk) return nullptr;
  const int flags = fcntl(fd_, F_GETFL);
  if (flags < 0 || (flags & O_ACCMODE) != O_RDWR) return nullptr;
  struct stat st;
  if (fstat(fd_, &st) != 0) return nullptr;
  const int fd = fcntl(fd_, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return nullptr;
  // The duplicate shares the position: nothing is written after this.
  if (lseek(fd, 0, SEEK_SET) != 0) {
    close(fd);
    return nullptr;
  }
  return std::make_unique<HostInputFile>(fd, static_cast<int64_t>(st.st_size));
}
