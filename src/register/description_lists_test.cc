/*
 * Tests the line parsers, the recognition of list names, the host name look-up and the byte
 * comparison behind list writing. Apart from the host name test, each walks a table whose rows
 * hold the input and the expected outcome, and a failed check prints the row's text. The parsers
 * and name checks work on plain strings. The comparison needs real files, so it writes two lists
 * into a temporary directory and opens them through a disk.
 */
#include "register/description_lists.h"

#include <gtest/gtest.h>

#include "disk/real_disk.h"
#include "support/temp_dir.h"

namespace {

// Shared by both parser tests. With a null name the parser must return false, and the description
// of that row is not looked at.
struct LineCase {
  const char* line;
  const char* name;         // null: the line describes nothing
  const char* description;
};

// Whole words that form a size or a date are dropped after the name, in either order, so "1234567
// 03-15-95 Doom II" leaves "Doom II". "3D" is no such word and stays. A bare name still parses,
// with an empty description. Byte 4 ends the text, and the blank before it goes too.
TEST(DescriptionLists, ReadsFilesBbsLines) {
  const LineCase cases[] = {
      {"GAME.ZIP     A game for two", "GAME.ZIP", "A game for two"},
      {"game.zip\tTabbed", "game.zip", "Tabbed"},
      {"DOOM2.ZIP 1234567 03-15-95 Doom II", "DOOM2.ZIP", "Doom II"},
      {"DOOM2.ZIP 03/15/1995 1,234,567 Doom II", "DOOM2.ZIP", "Doom II"},
      {"DOOM2.ZIP 1995-03-15 Doom II", "DOOM2.ZIP", "Doom II"},
      {"README.TXT [3] Read this", "README.TXT", "Read this"},
      {"YEAR.ZIP 1995", "YEAR.ZIP", "1995"},  // the last word is the description
      {"3D.ZIP 3D shooter", "3D.ZIP", "3D shooter"},
      {"\"Long name.zip\" Quoted", "Long name.zip", "Quoted"},
      {"BARE.ZIP", "BARE.ZIP", ""},
      {"NAME.ZIP text\x04 kept", "NAME.ZIP", "text"},
      {"  | continued", nullptr, nullptr},
      {" continued", nullptr, nullptr},
      {"+ continued", nullptr, nullptr},
      {"| continued", nullptr, nullptr},
      {"-------------", nullptr, nullptr},
      {"; a comment", nullptr, nullptr},
      {"=============", nullptr, nullptr},
      {"\xC9\xCD\xCD\xBB", nullptr, nullptr},
      {"\xBA GAMES \xBA", nullptr, nullptr},
      {"", nullptr, nullptr},
      {"../UP/X.ZIP Climbing", nullptr, nullptr},
      {"UP\\X.ZIP Climbing", nullptr, nullptr},
      {".. Up", nullptr, nullptr},
      {"\"open quote.zip Text", nullptr, nullptr},
  };
  for (const LineCase& c : cases) {
    std::string name, description;
    const bool parsed = ParseFilesBbsLine(c.line, &name, &description);
    // Must be an ASSERT: a line parsed against expectation would otherwise go on to compare a
    // string with a null pointer.
    ASSERT_EQ(parsed, c.name != nullptr) << c.line;
    if (!parsed) continue;
    EXPECT_EQ(name, c.name) << c.line;
    EXPECT_EQ(description, c.description) << c.line;
  }
}

// Unlike in FILES.BBS, a name without a description is refused here. The "\\n" row holds a
// backslash and an n, two characters that end the first line just as byte 4 does. Bytes above 127
// come through unconverted.
TEST(DescriptionLists, ReadsDescriptIonLines) {
  const LineCase cases[] = {
      {"tools.zip Tools kit", "tools.zip", "Tools kit"},
      {"\"My Long File.zip\" Caf\xC3\xA9", "My Long File.zip", "Caf\xC3\xA9"},
      {"tools.zip Kit\x04\xC2program data", "tools.zip", "Kit"},
      {"tools.zip First\\nsecond", "tools.zip", "First"},
      {"tools.zip 1995 is a year", "tools.zip", "1995 is a year"},  // no size form here
      {"tools.zip", nullptr, nullptr},
      {" tools.zip indented", nullptr, nullptr},
      {"../x.zip Climbing", nullptr, nullptr},
      {"\"a/b.zip\" Climbing", nullptr, nullptr},
  };
  for (const LineCase& c : cases) {
    std::string name, description;
    const bool parsed = ParseDescriptIonLine(c.line, &name, &description);
    ASSERT_EQ(parsed, c.name != nullptr) << c.line;
    if (!parsed) continue;
    EXPECT_EQ(name, c.name) << c.line;
    EXPECT_EQ(description, c.description) << c.line;
  }
}

// One leading dot is accepted for DESCRIPT.ION only; FILES.BBS has no hidden form, and a trailing
// dot makes another name.
TEST(DescriptionLists, KnowsTheListsByNameInAnyCase) {
  const struct {
    const char* name;
    int kind;  // -1: no list
  } cases[] = {
      {"FILES.BBS", 0},      {"files.bbs", 0},      {"Files.Bbs", 0},
      {"fILES.bbS", 0},      {"DESCRIPT.ION", 1},   {"descript.ion", 1},
      {"Descript.Ion", 1},   {".descript.ion", 1},  {".DESCRIPT.ION", 1},
      {".Descript.ion", 1},  {"FILES.BBSX", -1},    {"descript.io", -1},
      {".files.bbs", -1},    {"..descript.ion", -1}, {"DESCRIPT.ION.", -1},
      {"", -1},              {".", -1},
  };
  for (const auto& c : cases) {
    ListKind kind;
    const bool list = ListKindOfName(c.name, &kind);
    ASSERT_EQ(list, c.kind >= 0) << c.name;
    if (list) {
      EXPECT_EQ(kind, c.kind == 0 ? ListKind::kFilesBbs : ListKind::kDescriptIon) << c.name;
    }
  }
}

// Seal follows the last Add and precedes the look-ups. A name never added comes back as given,
// even from an empty object that was never sealed.
TEST(EntryHostNames, GivesTheHostNameSpelledOtherwiseElseTheDosName) {
  EntryHostNames names;
  names.Add("ZED.TXT", "zed.txt");
  names.Add("PLAIN.TXT", "PLAIN.TXT");  // spelled as its DOS name: nothing kept
  names.Add("LON~K3F0.ZIP", "Long name.zip");
  names.Add("\x86R.TXT", "\xC3\xA5r.txt");
  names.Seal();
  EXPECT_EQ(names.Of("ZED.TXT"), "zed.txt");
  EXPECT_EQ(names.Of("LON~K3F0.ZIP"), "Long name.zip");
  EXPECT_EQ(names.Of("\x86R.TXT"), "\xC3\xA5r.txt");
  EXPECT_EQ(names.Of("PLAIN.TXT"), "PLAIN.TXT");
  EXPECT_EQ(names.Of("OTHER.TXT"), "OTHER.TXT");
  EXPECT_EQ(EntryHostNames().Of("A.TXT"), "A.TXT");
}

TEST(ListBytes, ComparesAsTheBytesComeAndGivesThemWholeWhereTheyDiffer) {
  TempDir tmp;
  RealDisk disk({{'C', tmp.path}}, tmp.path);
  const std::string old_text = "A.ZIP one\nB.ZIP two\nC.ZIP three\n";
  tmp.Write("OLD", old_text);
  tmp.Write("MARKED", "\xEF\xBB\xBF" + old_text);
  // The result code is dropped: a failed open gives null, which ListBytes takes for no list, so
  // the rows expecting an unchanged list would fail.
  const auto open = [&](const char* name) {
    int result = kIoOk;
    return disk.OpenRead(name, &result);
  };
  // The second row splits the text in mid-line, since piece borders must not matter. In the
  // shorter row all 20 bytes made match the first 20 of 32, so only the end of the list tells them
  // apart. Where just the mark differs, the text matches throughout and the bom argument decides.
  const struct {
    const char* old;           // null: no list there
    std::vector<std::string> made;
    bool bom;
    bool unchanged;
  } cases[] = {
      {"OLD", {"A.ZIP one\n", "B.ZIP two\n", "C.ZIP three\n"}, false, true},
      {"OLD", {"A.ZIP one\nB.ZIP", " two\nC.ZIP three\n"}, false, true},
      {"OLD", {"A.ZIP one\n", "B.ZIP TWO\n", "C.ZIP three\n"}, false, false},
      {"OLD", {"A.ZIP one\n", "B.ZIP two\n"}, false, false},  // shorter
      {"OLD", {"A.ZIP one\n", "B.ZIP two\n", "C.ZIP three\n", "D.ZIP\n"}, false, false},
      {"OLD", {"A.ZIP one\n", "B.ZIP two\n", "C.ZIP three\n"}, true, false},  // a mark now
      {"MARKED", {"A.ZIP one\n", "B.ZIP two\n", "C.ZIP three\n"}, true, true},
      {"MARKED", {"A.ZIP one\n", "B.ZIP two\n", "C.ZIP three\n"}, false, false},
      {"MARKED", {"A.ZIP one\n", "X"}, true, false},
      {nullptr, {"A.ZIP one\n"}, false, false},
  };
  for (const auto& c : cases) {
    ListBytes bytes;
    bytes.Start(c.old ? open(c.old) : nullptr);
    std::string all;
    for (const std::string& piece : c.made) {
      bytes.Append(piece);
      all += piece;
    }
    SCOPED_TRACE(all);
    // Asked before Take, because a difference in length or mark shows only once the last piece is
    // in.
    EXPECT_EQ(bytes.Unchanged(c.bom), c.unchanged);
    if (c.unchanged) continue;
    std::string taken;
    ASSERT_TRUE(bytes.Take(&taken));
    EXPECT_EQ(taken, all);  // the part found equal read back, without the mark
  }
}

}  // namespace
