#include "archive/archive_description.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "gtest/gtest.h"
#include "disk/host_files.h"
#include "support/archive_fixtures.h"
#include "support/temp_file.h"

namespace {

/// A file read forward only, as an InputFile without Seek is.
using ForwardOnly = ForwardingInputFile;

const std::string kLine = "  A fine tool v1.0 \x01";

TEST(ArchiveDescription, EveryKindWithAndWithout) {
  struct Case {
    const char* file;
    std::string line;
  } cases[] = {
      {"diz.zip", kLine}, {"stored.zip", kLine}, {"none.zip", ""},
      {"diz.tar", kLine}, {"none.tar", ""},      {"diz.tgz", kLine},
      {"diz.tbz", kLine}, {"diz.txz", kLine},    {"diz.lzh", kLine},
      {"none.lzh", ""},   {"diz.7z", kLine},     {"none.7z", ""},
      {"diz.cab", kLine}, {"none.cab", ""},
      // Its header asks for a dictionary of 1 GiB, more than the helper may take.
      {"big_dict.txz", kLine},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ReadArchiveDescription(*OpenArchiveFixture(c.file)), c.line) << c.file;
  }
}

TEST(ArchiveDescription, WhichEntryAndWhichLine) {
  struct Case {
    const char* file;
    std::string line;
  } cases[] = {
      {"lower.zip", "Lower case name"},
      {"dotslash.tar", kLine},
      {"sdi.zip", "From the SDI"},
      {"sdi_first.zip", kLine},         // FILE_ID.DIZ wins, though later
      {"blank_diz.zip", "From the SDI"},  // a FILE_ID.DIZ without a line leaves DESC.SDI
      {"lf.zip", "LF line"},
      {"cr.zip", "CR line"},
      {"national.zip", "\x8e\x99\x9a"},
      {"cap.tgz", "At the cap"},
      // Not at the top level, or no regular file.
      {"nested.zip", ""},
      {"dotdot.zip", ""},
      {"absolute.zip", ""},
      {"backslash.zip", ""},
      {"dir_named.zip", ""},
      {"symlink.tar", ""},
      {"hardlink.tar", ""},
      {"symlink.zip", ""},  // its data would be the name of its target
      // A ZIP behind a program stub, its offsets counted either way.
      {"prefixed.zip", kLine},
      {"sfx.zip", kLine},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ReadArchiveDescription(*OpenArchiveFixture(c.file)), c.line) << c.file;
  }
}

TEST(ArchiveDescription, BadArchivesGiveNothing) {
  // half.zip is the first half of a ZIP, its FILE_ID.DIZ whole in it but no central directory.
  const char* files[] = {"truncated.zip", "half.zip", "corrupt.zip", "encrypted.zip", "bomb.zip",
                         "huge.tgz",      "over_cap.tgz", "arj.arj",  "text.txt"};
  for (const char* file : files) {
    EXPECT_EQ(ReadArchiveDescription(*OpenArchiveFixture(file)), "") << file;
  }
  EXPECT_EQ(ReadArchiveDescription(*TempInputFile("")), "");
  // Every cut of a good archive: a description or nothing, never a fault.
  std::string whole;
  {
    auto file = OpenArchiveFixture("diz.7z");
    char block[4096];
    while (size_t n = file->ReadBytes(block, sizeof block)) whole.append(block, n);
  }
  for (size_t size = 0; size < whole.size(); ++size) {
    std::string line = ReadArchiveDescription(*TempInputFile(whole.substr(0, size)));
    EXPECT_TRUE(line.empty() || line == kLine) << size;
  }
}

TEST(ArchiveDescription, ForwardOnlyFilesReadAllButSevenZipAndZip) {
  const char* files[] = {"diz.tgz", "diz.lzh", "diz.cab"};
  for (const char* file : files) {
    auto inner = OpenArchiveFixture(file);
    ForwardOnly forward(*inner);
    EXPECT_EQ(ReadArchiveDescription(forward), kLine) << file;
  }
  // Both keep their index at the end.
  for (const char* file : {"diz.7z", "diz.zip"}) {
    auto inner = OpenArchiveFixture(file);
    ForwardOnly forward(*inner);
    EXPECT_EQ(ReadArchiveDescription(forward), "") << file;
  }
}

/// A plain tar of `before` empty entries and then a FILE_ID.DIZ.
std::string TarWithEntriesBefore(int before) {
  archive* writer = archive_write_new();
  archive_write_set_format_ustar(writer);
  archive_write_set_bytes_per_block(writer, 0);
  std::string bytes(static_cast<size_t>(before + 4) * 1024, '\0');
  size_t used = 0;
  EXPECT_EQ(archive_write_open_memory(writer, bytes.data(), bytes.size(), &used), ARCHIVE_OK);
  archive_entry* entry = archive_entry_new();
  const std::string text = "Found it\r\n";
  for (int i = 0; i <= before; ++i) {
    archive_entry_clear(entry);
    bool last = i == before;
    archive_entry_set_pathname(entry, last ? "FILE_ID.DIZ" : ("F" + std::to_string(i)).c_str());
    archive_entry_set_filetype(entry, AE_IFREG);
    archive_entry_set_perm(entry, 0644);
    archive_entry_set_size(entry, last ? static_cast<la_int64_t>(text.size()) : 0);
    EXPECT_EQ(archive_write_header(writer, entry), ARCHIVE_OK);
    if (last) archive_write_data(writer, text.data(), text.size());
  }
  archive_entry_free(entry);
  archive_write_close(writer);
  archive_write_free(writer);
  bytes.resize(used);
  return bytes;
}

TEST(ArchiveDescription, StopsAfterTheEntryLimit) {
  const int limit = kArchiveDescriptionMaxEntries;
  EXPECT_EQ(ReadArchiveDescription(*TempInputFile(TarWithEntriesBefore(limit - 1))), "Found it");
  EXPECT_EQ(ReadArchiveDescription(*TempInputFile(TarWithEntriesBefore(limit))), "");
}

}  // namespace
