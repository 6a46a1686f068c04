#include "register/description_lists.h"

#include <gtest/gtest.h>

namespace {

struct LineCase {
  const char* line;
  const char* name;         // null: the line describes nothing
  const char* description;
};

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
    ASSERT_EQ(parsed, c.name != nullptr) << c.line;
    if (!parsed) continue;
    EXPECT_EQ(name, c.name) << c.line;
    EXPECT_EQ(description, c.description) << c.line;
  }
}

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

TEST(DescriptionLists, KnowsTheListsByNameInAnyCase) {
  ListKind kind;
  EXPECT_TRUE(ListKindOfName("files.bbs", &kind));
  EXPECT_EQ(kind, ListKind::kFilesBbs);
  EXPECT_TRUE(ListKindOfName("Descript.Ion", &kind));
  EXPECT_EQ(kind, ListKind::kDescriptIon);
  EXPECT_TRUE(ListKindOfName(".DESCRIPT.ION", &kind));
  EXPECT_FALSE(ListKindOfName("FILES.BBSX", &kind));
  EXPECT_FALSE(ListKindOfName("descript.io", &kind));
}

}  // namespace
