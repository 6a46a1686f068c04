/*
 * Checks which files are taken to be archives and which are refused, on bytes built in memory and
 * on the archive fixtures. Heads go through both HeadMayBeArchive and FileMayBeArchive; end
 * records, fixtures and a file that cannot seek go through FileMayBeArchive alone, from temporary
 * or fixture files. Expected refusals matter as much as matches, so filler bytes must not look
 * like an archive themselves.
 */
#include "archive_client/archive_signature.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "support/archive_fixtures.h"
#include "support/temp_file.h"

namespace {

// A given seed yields the same bytes on every run. A letter can pass as an LZMA properties byte,
// but four letters have at least 12 bits set, too many for a dictionary size.
std::string Noise(size_t bytes, unsigned seed) {
  std::mt19937 random(seed);
  std::string noise;
  // Printable bytes: no signature can begin by chance.
  for (size_t i = 0; i < bytes; ++i) noise.push_back(static_cast<char>('a' + random() % 26));
  return noise;
}

/// A tar header block of one member, its checksum as an old tar writes it.
std::string OldTarHeader(bool right_sum) {
  std::string block(512, '\0');
  block.replace(0, 8, "FILE.TXT");
  block.replace(100, 7, "0000644");
  block.replace(124, 11, "00000000005");
  // The checksum counts its own field as blanks, so these must be in place before summing.
  block.replace(148, 8, "        ");
  unsigned sum = 0;
  for (char c : block) sum += static_cast<unsigned char>(c);
  char field[8];
  std::snprintf(field, sizeof field, "%06o", right_sum ? sum : sum + 1);
  // The sum here is 1729, written as "003301" and a NUL; the eighth byte stays blank. With no
  // "ustar" magic in the block, only this number decides.
  block.replace(148, 7, std::string(field, 6) + '\0');
  return block;
}

TEST(ArchiveSignature, HeadsOfEachKind) {
  using namespace std::string_literals;
  // The two lzma heads differ in their dictionary size: 0x00800000 has one bit set and passes,
  // 0x00563412 has nine and fails.
  struct Case {
    const char* what;
    std::string head;
    bool archive;
  } cases[] = {
      {"ZIP", "PK\x03\x04\x14\x00"s + Noise(40, 1), true},
      {"empty ZIP", "PK\x05\x06"s + std::string(18, '\0'), true},
      {"RAR", "Rar!\x1a\x07\x00"s + Noise(20, 2), true},
      {"RAR 5", "Rar!\x1a\x07\x01\x00"s, true},
      {"7-Zip", "7z\xbc\xaf\x27\x1c"s + Noise(20, 3), true},
      {"CAB", "MSCF\0\0\0\0"s, true},
      {"gzip", "\x1f\x8b\x08\x00"s, true},
      {"compress", "\x1f\x9d\x90"s, true},
      {"bzip2", "BZh91AY&SY"s, true},
      {"xz", "\xfd" "7zXZ\x00\x00"s, true},
      {"lzip", "LZIP\x01"s, true},
      {"zstd", "\x28\xb5\x2f\xfd"s, true},
      {"lzma", "\x5d\x00\x00\x80\x00"s + std::string(8, '\xff'), true},
      {"lzma, a dictionary no encoder writes", "\x5d\x12\x34\x56\x00"s + std::string(8, '\xff'),
       false},
      {"LZH", "\x24\x1a-lh5-"s + Noise(40, 4), true},
      {"DOS program", "MZ\x90\x00"s + Noise(100, 5), true},
      {"ELF program", "\x7f" "ELF\x02\x01"s, true},
      {"POSIX tar", std::string(257, '\0') + "ustar\x00" "00"s + std::string(249, '\0'), true},
      {"old tar", OldTarHeader(true), true},
      {"old tar, a wrong checksum", OldTarHeader(false), false},
      {"text", "Description: a fine tool\r\nmore text\r\n"s, false},
      {"ARJ (the helper reads none)", "\x60\xea\x26\x00"s + Noise(40, 6), false},
      {"ZIP signature not at the start", "x" "PK\x03\x04"s, false},
      {"empty", ""s, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HeadMayBeArchive(c.head), c.archive) << c.what;
    // The whole file says the same: none of these holds a ZIP end record.
    std::unique_ptr<HostInputFile> file = TempInputFile(c.head);
    // No refused case exceeds 512 bytes, so the end record is sought in the head already read.
    EXPECT_EQ(FileMayBeArchive(*file, static_cast<int64_t>(c.head.size())), c.archive) << c.what;
  }
}

TEST(ArchiveSignature, ZipEndRecordWithinTheTail) {
  const std::string end_record = std::string("PK\x05\x06", 4) + std::string(18, '\0');
  struct Case {
    // The tail is 65558 bytes. A 65535-byte comment and the 22-byte record take 65557, which just
    // fits; with 65636 the record starts 100 bytes too early.
    size_t before, after;  // noise before the record, and a comment after it
    bool archive;
  } cases[] = {
      {100, 0, true},
      {200000, 0, true},                   // a long stub: the end is read, not the start
      {200000, 64 * 1024 - 1, true},       // the longest comment
      {200000, 64 * 1024 + 100, false},    // the record lies before the tail
      {1000, 70000, false},
  };
  for (const Case& c : cases) {
    const std::string bytes = Noise(c.before, 7) + end_record + Noise(c.after, 8);
    std::unique_ptr<HostInputFile> file = TempInputFile(bytes);
    EXPECT_EQ(FileMayBeArchive(*file, static_cast<int64_t>(bytes.size())), c.archive)
        << c.before << " " << c.after;
  }
}

TEST(ArchiveSignature, EveryArchiveFixtureMayBeOne) {
  // The helper reads a description from none of these: everything else is handed to it.
  const std::vector<std::string> none = {"text.txt", "arj.arj", "make.py"};
  size_t seen = 0;
  for (const auto& entry :
       std::filesystem::directory_iterator(std::filesystem::path(ArchiveFixturePath("x")).parent_path())) {
    const std::string name = entry.path().filename().string();
    std::unique_ptr<HostInputFile> file = OpenArchiveFixture(name);
    // A new fixture that is no archive must be added to the list above, or this expects a yes.
    const bool expected = std::find(none.begin(), none.end(), name) == none.end();
    EXPECT_EQ(FileMayBeArchive(*file, static_cast<int64_t>(entry.file_size())), expected) << name;
    ++seen;
  }
  // Without this, an empty directory would pass with nothing checked.
  EXPECT_GT(seen, 30u);
}

TEST(ArchiveSignature, AFileThatCannotSeekGoesToTheHelper) {
  std::unique_ptr<HostInputFile> inner = TempInputFile("plain text, no archive");
  ForwardingInputFile unseekable(*inner);
  // The text matches no signature, so the yes comes from the failed seek.
  EXPECT_TRUE(FileMayBeArchive(unseekable, 22));
}

}  // namespace
