/*
 * Checks the buffered host file reader and writer and the turning of errno values into DOS
 * results. The reader tests take known contents through TempInputFile and compare what comes back
 * by lines, raw lines, line heads, fixed records and seeks. Many contents are longer than the 64
 * KiB read buffer, so that refills and cut lines are met as well. The writer is tried on a device
 * that refuses every write, and the last test needs no file at all.
 */
#include "disk/host_files.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "gtest/gtest.h"
#include "disk/disk_interface.h"
#include "support/temp_file.h"

namespace {

// The reader clears its string before it looks for another byte, so the call that ends the loop
// must leave `line` empty, not holding the last line.
std::vector<std::string> Lines(const std::string& contents, bool raw) {
  auto in = TempInputFile(contents);
  std::vector<std::string> lines;
  std::string line;
  while (raw ? in->ReadRawLine(&line) : in->ReadLine(&line)) lines.push_back(line);
  EXPECT_TRUE(line.empty());
  EXPECT_TRUE(in->AtEnd());
  return lines;
}

TEST(HostInputFile, LineEnds) {
  using V = std::vector<std::string>;
  // Each case gives the text lines, without line ends, and the raw lines, which joined together
  // give the contents again. In "a\n\rb" the LF is followed by a CR and so counts as text; the CR
  // then ends the line: text "a\n", raw "a\n\r".
  struct Case {
    std::string contents;
    V lines, raw;
  } cases[] = {
      {"", {}, {}},
      {"a\r\nb\r\n", {"a", "b"}, {"a\r\n", "b\r\n"}},
      {"a\nb\n", {"a", "b"}, {"a\n", "b\n"}},
      {"a\rb", {"a", "b"}, {"a\r", "b"}},
      {"last", {"last"}, {"last"}},
      {"\r\n\r\n", {"", ""}, {"\r\n", "\r\n"}},
      {"\n\n", {"", ""}, {"\n", "\n"}},
      {"a\n\r\nb", {"a\n", "b"}, {"a\n\r\n", "b"}},  // an LF before a CR is text
      {"a\n\rb", {"a\n", "b"}, {"a\n\r", "b"}},
      {"a\r\rb", {"a", "", "b"}, {"a\r", "\r", "b"}},
      {std::string("n\0l\r\n", 5), {std::string("n\0l", 3)}, {std::string("n\0l\r\n", 5)}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Lines(c.contents, false), c.lines) << c.contents;
    EXPECT_EQ(Lines(c.contents, true), c.raw) << c.contents;
  }
}

TEST(HostInputFile, LongLinesAreCutButRawLinesKeepEveryByte) {
  // The first fill brings 65536 of the x's and the second the other 4464, so one line is put
  // together from two fills. ReadLine keeps 255 bytes and skips the rest up to the line end;
  // "next" shows that it stopped there.
  std::string longline(70000, 'x');  // longer than the read buffer
  std::string contents = longline + "\r\nnext\n";
  EXPECT_EQ(Lines(contents, false), (std::vector<std::string>{std::string(255, 'x'), "next"}));
  EXPECT_EQ(Lines(contents, true), (std::vector<std::string>{longline + "\r\n", "next\n"}));
  // Exactly 255 bytes is the longest text that is kept whole.
  EXPECT_EQ(Lines(std::string(255, 'y'), false), (std::vector<std::string>{std::string(255, 'y')}));
}

/// Keeps what is written, and the largest single write.
class RecordingOutput : public OutputFile {
 public:
  // The reader hands over the rest of a cut line in one Write per piece, so the largest write
  // shows how much it passed on at once.
  void Write(const std::string& text) override {
    bytes += text;
    largest = std::max(largest, text.size());
  }
  void Flush() override {}
  int Close() override { return kIoOk; }
  std::string bytes;
  size_t largest = 0;
};

TEST(HostInputFile, LineHeadsPassLongLinesOnInPieces) {
  // Lines longer than the head and the read buffer; an LF before a CR at the cut's far side.
  const std::string first = std::string(200000, 'x') + "\n\r";
  const std::string second = std::string(5000, 'y') + "\r\n";
  const std::string third = "short\r\n";
  const std::string last = std::string(90000, 'z');
  auto in = TempInputFile(first + second + third + last);
  RecordingOutput out;
  std::string head;
  ASSERT_TRUE(in->ReadLineHead(&head));
  EXPECT_EQ(head, first.substr(0, kLineHeadSize));
  out.Write(head);
  in->CopyRestOfLine(&out);
  // With no CopyRestOfLine before it, the next ReadLineHead first skips what is left of this line.
  // That is why `second` is absent from the bytes compared below.
  ASSERT_TRUE(in->ReadLineHead(&head));  // this one is dropped: its rest is skipped
  EXPECT_EQ(head, second.substr(0, kLineHeadSize));
  ASSERT_TRUE(in->ReadLineHead(&head));
  EXPECT_EQ(head, third);
  out.Write(head);
  in->CopyRestOfLine(&out);  // nothing left of a short line
  ASSERT_TRUE(in->ReadLineHead(&head));
  out.Write(head);
  in->CopyRestOfLine(&out);
  EXPECT_FALSE(in->ReadLineHead(&head));
  EXPECT_EQ(out.bytes, first + third + last);
  // A piece never reaches beyond what the buffer holds, even for the 200000 byte line.
  EXPECT_LE(out.largest, 64u * 1024);
}

TEST(HostInputFile, ReadsRecordsAcrossBufferRefills) {
  // 128004 bytes: a full buffer holds 512 records, and the next fill brings the other 488 and the
  // four bytes of the tail.
  std::string contents;
  for (int i = 0; i < 1000; ++i) contents += std::string(128, static_cast<char>('A' + i % 26));
  contents += "tail";
  auto in = TempInputFile(contents);
  char record[128];
  std::string back;
  size_t n;
  while ((n = in->ReadBytes(record, sizeof record)) == sizeof record) back.append(record, n);
  EXPECT_EQ(n, 4u);
  back.append(record, n);
  EXPECT_EQ(back, contents);
  EXPECT_TRUE(in->AtEnd());
  EXPECT_EQ(in->Error(), 0);
}

TEST(HostInputFile, SeeksFromWhereTheReaderIs) {
  std::string contents;
  for (int i = 0; i < 100000; ++i) contents += static_cast<char>('a' + i % 26);
  auto in = TempInputFile(contents);
  char bytes[3];
  ASSERT_EQ(in->ReadBytes(bytes, 3), 3u);  // the buffer now holds far more than was read
  // The descriptor stands at 65536 with 65533 bytes still unread in the buffer, so the reader is
  // at 3 and lands on 5.
  EXPECT_EQ(in->Seek(2, SEEK_CUR), 5);
  ASSERT_EQ(in->ReadBytes(bytes, 1), 1u);
  EXPECT_EQ(bytes[0], contents[5]);
  EXPECT_EQ(in->Seek(-2, SEEK_END), 99998);
  EXPECT_EQ(in->ReadBytes(bytes, 3), 2u);
  EXPECT_TRUE(in->AtEnd());
  EXPECT_EQ(in->Seek(70000, SEEK_SET), 70000);
  ASSERT_EQ(in->ReadBytes(bytes, 1), 1u);
  EXPECT_EQ(bytes[0], contents[70000]);
  // Back to a place the buffer holds, and to one it does not.
  EXPECT_EQ(in->Seek(70010, SEEK_SET), 70010);
  ASSERT_EQ(in->ReadBytes(bytes, 1), 1u);
  EXPECT_EQ(bytes[0], contents[70010]);
  // The buffer now starts at 70000, so this place has to be read from the host again.
  EXPECT_EQ(in->Seek(7, SEEK_SET), 7);
  ASSERT_EQ(in->ReadBytes(bytes, 1), 1u);
  EXPECT_EQ(bytes[0], contents[7]);
  // A place before the start is refused without counting as a read error.
  EXPECT_EQ(in->Seek(-1, SEEK_SET), -1);
  EXPECT_EQ(in->Error(), 0);

  // A small file of known size read to its end, then again from its start.
  auto small = TempInputFile("first\r\nsecond");
  std::string line;
  while (small->ReadLine(&line)) {
  }
  EXPECT_TRUE(small->AtEnd());
  // All 13 bytes are still in the buffer, so the seek only moves the reading position back; the
  // end must be found again after "second".
  EXPECT_EQ(small->Seek(0, SEEK_SET), 0);
  ASSERT_TRUE(small->ReadLine(&line));
  EXPECT_EQ(line, "first");
  ASSERT_TRUE(small->ReadLine(&line));
  EXPECT_EQ(line, "second");
  EXPECT_FALSE(small->ReadLine(&line));
}

TEST(HostOutputFile, FullDiskIsReported) {
  int fd = open("/dev/full", O_WRONLY);
  if (fd < 0) GTEST_SKIP() << "no /dev/full";
  HostOutputFile out(fd);
  // The text only goes into the buffer here; the host refuses it when Close flushes. The second
  // Close returns the result that was kept.
  out.WriteLine("lost");
  EXPECT_EQ(out.Close(), kIoWriteFault);
  EXPECT_EQ(out.Close(), kIoWriteFault);
}

}  // namespace

TEST(IoResults, TheDisksOwnFaultsAreToldFromWhatLiesInADirectory) {
  struct Case {
    int error;
    int result;
    bool disk_fault;
  };
  // EACCES, EPERM and EISDIR have no case of their own and fall to the default, access denied.
  const Case cases[] = {
      {EROFS, kIoWriteProtected, true}, {ENOSPC, kIoWriteFault, true},
      {EDQUOT, kIoWriteFault, true},    {EIO, kIoWriteFault, true},
      {EACCES, kIoAccessDenied, false}, {EPERM, kIoAccessDenied, false},
      {EISDIR, kIoAccessDenied, false}, {EEXIST, kIoFileExists, false},
      {ENOENT, kIoFileNotFound, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IoResultFromErrno(c.error), c.result) << c.error;
    EXPECT_EQ(IsDiskFault(IoResultFromErrno(c.error)), c.disk_fault) << c.error;
  }
  // ENOENT and ENOTDIR give different results, file and path not found, yet both must count as
  // gone.
  EXPECT_TRUE(IsGoneResult(IoResultFromErrno(ENOENT)));
  EXPECT_TRUE(IsGoneResult(IoResultFromErrno(ENOTDIR)));
  EXPECT_FALSE(IsGoneResult(IoResultFromErrno(EACCES)));
}
