/*
 * Reads and writes host files through descriptors it owns and closes, each behind a 64 KiB buffer,
 * and turns host errno values into I/O results. The line readers share one routine, which ends a
 * line at CR, CR LF or an LF that no CR follows. Reading a line's head may leave the rest of that
 * line pending, and a later call copies it, skips it or reads it as plain bytes. Output collects
 * until the buffer is full, and the first write error is kept until Close reports it.
 */
#include "platform/host_files.h"

#include <errno.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace {

constexpr size_t kBufferSize = 64 * 1024;

}  // namespace

// Meant for use after a failure: 0 falls to the default as well and comes out as kIoAccessDenied,
// like EACCES and EPERM.
int IoResultFromErrno(int error) {
  switch (error) {
    case ENOENT: return kIoFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return kIoPathNotFound;
    case EEXIST:
    case ENOTEMPTY: return kIoFileExists;
    case EXDEV: return kIoNotSameDevice;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
    case EIO: return kIoWriteFault;
    default: return kIoAccessDenied;
  }
}

HostInputFile::HostInputFile(int fd)
    : fd_(fd), buffer_(new char[kBufferSize]), at_eof_(fd < 0) {}

HostInputFile::~HostInputFile() {
  if (fd_ >= 0) close(fd_);
}

// Overwrites the buffer, so callers come here only once pos_ has reached end_. After the end or an
// error it reads no more until Seek clears at_eof_.
bool HostInputFile::Fill() {
  if (at_eof_) return false;
  pos_ = end_ = 0;
  for (;;) {
    ssize_t n = read(fd_, buffer_.get(), kBufferSize);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n < 0) error_ = kIoReadFault;
      at_eof_ = true;
      return false;
    }
    end_ = static_cast<size_t>(n);
    return true;
  }
}

int HostInputFile::Peek() {
  if (pos_ == end_ && !Fill()) return -1;
  return static_cast<uint8_t>(buffer_[pos_]);
}

// `text` keeps at most `limit` characters and no line end, while `raw` gets the line end too. The
// raw limit is checked before each step, not each byte, so a CR LF met at raw_limit - 1 leaves
// `raw` one byte over it.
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
    if (c == '\r') {
      take('\r');
      if (Peek() == '\n') take('\n');
      return true;
    }
    if (c == '\n') {
      take('\n');
      // For "a", LF, CR, "b" the LF joins the text and the CR ends the line on the next round, so
      // "b" starts the next line.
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
    // Both pieces must be passed on before the next Peek, since a refill overwrites the buffer
    // they lie in.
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
  if (whence == SEEK_CUR) {
    // The host's position is ahead of the reader's by what the buffer still holds.
    off_t host = lseek(fd_, 0, SEEK_CUR);
    if (host < 0) return -1;
    // With 65536 bytes read and 100 of them used, the buffer still holds 65436, so offset 0
    // becomes 65536 - 65436 = 100.
    offset += host - static_cast<off_t>(end_ - pos_);
    whence = SEEK_SET;
  }
  if (whence != SEEK_SET && whence != SEEK_END) return -1;
  if (whence == SEEK_SET && offset < 0) return -1;
  off_t now = lseek(fd_, offset, whence);
  if (now < 0) return -1;
  pos_ = end_ = 0;
  at_eof_ = false;
  return now;
}

HostOutputFile::HostOutputFile(int fd) : fd_(fd) { buffer_.reserve(kBufferSize); }

HostOutputFile::~HostOutputFile() { Close(); }

void HostOutputFile::Write(const std::string& text) {
  if (closed_) return;
  buffer_ += text;
  if (buffer_.size() >= kBufferSize) Flush();
}

void HostOutputFile::Flush() {
  if (closed_) return;
  size_t done = 0;
  // Once result_ holds an error nothing more is written; the buffer is just emptied, so it does
  // not grow after a full disk.
  while (done < buffer_.size() && result_ == kIoOk) {
    ssize_t n = write(fd_, buffer_.data() + done, buffer_.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      result_ = kIoWriteFault;  // a full disk included
      break;
    }
    done += static_cast<size_t>(n);
  }
  buffer_.clear();
}

int HostOutputFile::Close() {
  if (closed_) return result_;
  // Flush has to run before closed_ is set, as it returns at once on a closed file. Later calls of
  // Close give back the stored result and leave the descriptor alone.
  Flush();
  closed_ = true;
  if (close(fd_) != 0 && result_ == kIoOk) result_ = kIoWriteFault;
  fd_ = -1;
  return result_;
}
