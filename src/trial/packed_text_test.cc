#include "trial/packed_text.h"

#include <stdlib.h>

#include <filesystem>

#include "gtest/gtest.h"
#include "trial/spill_file.h"

namespace fs = std::filesystem;

namespace {

/// Bytes that do not repeat in a short stretch, so that deflating them is no shortcut.
std::string Bytes(size_t size, unsigned seed) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) {
    seed = seed * 1103515245 + 12345;
    bytes[i] = static_cast<char>(seed >> 16);
  }
  return bytes;
}

struct TempDir {
  TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "quilldex-spill-XXXXXX").string();
    path = mkdtemp(tmpl.data());
  }
  ~TempDir() { fs::remove_all(path); }
  std::string path;
};

}  // namespace

// Whether its pieces go to a spill file or are deflated in memory, a text gives back every
// byte, whole or from any place (across pieces, and after more was appended), and a short
// text costs the spill file nothing.
TEST(PackedText, GivesBackWhatWasAppendedWhereverItIsKept) {
  TempDir dir;
  const std::vector<std::vector<size_t>> appends = {
      {}, {1}, {300}, {65535, 1}, {65536}, {1000, 70000, 5, 300000, 64 * 1024 - 3, 7}};
  for (const bool spilling : {false, true}) {
    std::unique_ptr<SpillFile> spill = spilling ? SpillFile::Make(dir.path, "") : nullptr;
    ASSERT_EQ(spill != nullptr, spilling);
    for (const std::vector<size_t>& sizes : appends) {
      PackedText text(spill.get());
      std::string expected;
      for (size_t size : sizes) {
        const std::string part = Bytes(size, static_cast<unsigned>(expected.size()));
        text.Append(part);
        expected += part;
      }
      text.Pack();
      const std::string what = std::to_string(expected.size()) + (spilling ? " spilled" : "");
      ASSERT_EQ(text.Size(), static_cast<int64_t>(expected.size())) << what;
      EXPECT_EQ(text.Text(), expected) << what;
      PackedText::Cursor cursor;
      for (size_t from : {size_t{0}, size_t{1}, size_t{65535}, size_t{65536}, size_t{70000},
                          expected.size() / 2, expected.size()}) {
        if (from > expected.size()) continue;
        std::string got(100000, '\0');
        bool failed = false;
        got.resize(
            text.ReadAt(static_cast<int64_t>(from), got.data(), got.size(), &cursor, &failed));
        EXPECT_FALSE(failed);
        EXPECT_EQ(got, expected.substr(from, 100000)) << what << " from " << from;
      }
      text.Append("more");
      char tail[8];
      bool failed = false;
      const size_t got = text.ReadAt(text.Size() - 4, tail, sizeof tail, &cursor, &failed);
      EXPECT_EQ(std::string(tail, got), "more") << what;
    }
    if (spill) {
      EXPECT_GT(spill->size(), 0);
    }
  }
  // Short texts stay in memory: a write to the spill file would cost more than they do.
  std::unique_ptr<SpillFile> spill = SpillFile::Make(dir.path, "");
  PackedText small(spill.get());
  small.Append(Bytes(60000, 1));
  small.Pack();
  EXPECT_EQ(spill->size(), 0);
}

// A spill file has no name in its directory; one cannot be made where there is no directory.
TEST(SpillFile, IsAnonymousAndReadsBackAnyPlace) {
#ifdef QUILLDEX_PORTABLE_HOST
  GTEST_SKIP() << "a file anonymous from the start needs O_TMPFILE, Linux's; a portable build "
                  "names its spill file for an instant";
#endif
  TempDir dir;
  std::unique_ptr<SpillFile> spill = SpillFile::Make(dir.path, dir.path);
  ASSERT_TRUE(spill);
  EXPECT_TRUE(fs::is_empty(dir.path));
  EXPECT_EQ(spill->Append("hello ", 6), 0);
  EXPECT_EQ(spill->Append("world", 5), 6);
  char bytes[5];
  ASSERT_TRUE(spill->ReadAt(6, bytes, 5));
  EXPECT_EQ(std::string(bytes, 5), "world");
  EXPECT_FALSE(spill->ReadAt(8, bytes, 5));
  EXPECT_EQ(SpillFile::Make(dir.path + "/missing", ""), nullptr);
}
