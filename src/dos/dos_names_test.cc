#include "dos/dos_names.h"

#include <set>

#include "gtest/gtest.h"

namespace {

TEST(DosNames, ValidNamesAndPlainNames) {
  struct Case {
    const char* host;
    const char* dos;  // "" when the name needs an alias
  } cases[] = {
      {"REGISTER.DIR", "REGISTER.DIR"},
      {"readme.txt", "README.TXT"},
      {"tempfile.$$$", "TEMPFILE.$$$"},
      {"a", "A"},
      {"{x}~#'`@.^!%", "{X}~#'`@.^!%"},
      {"(&)-_$.$", "(&)-_$.$"},
      {"\xC3\xA5l.txt", "\x8FL.TXT"},      // å upper-cases to Å
      {"\xC3\xA9t\xC3\xA9", "\x82T\x82"},  // é has no upper case of its own here
      {"NEWSFILE.TEXT", ""},
      {"ninechars", ""},
      {".hidden", ""},
      {"a.b.c", ""},
      {"name.", ""},
      {"has space", ""},
      {"semi;colon", ""},
      {"plus+", ""},
      {"\xE2\x82\xAC.txt", ""},  // the euro sign has no CP437 code
      {"bad\xFF.txt", ""},       // not UTF-8
  };
  for (const Case& c : cases) EXPECT_EQ(PlainDosName(c.host), c.dos) << c.host;
  EXPECT_EQ(DosUpCase(134), 143);
  EXPECT_EQ(DosUpCase(145), 146);
  EXPECT_EQ(DosUpCase(155), 157);
  EXPECT_EQ(DosUpCase(132), 132);  // ä stays
}

TEST(DosNames, AliasesAreValidStableAndShaped) {
  for (const char* host : {".register.new", "NEWSFILE.TEXT", "a very long name.tar.gz",
                           "\xE2\x82\xAC", "bad\xFF", "....", "x.y.zzzzz"}) {
    std::string alias = DosAlias(host, 0);
    EXPECT_TRUE(IsValidDosName(alias)) << host << " -> " << alias;
    EXPECT_NE(alias.find('~'), std::string::npos);
    EXPECT_EQ(alias, DosAlias(host, 0));
    EXPECT_NE(alias, DosAlias(host, 1));
  }
  EXPECT_EQ(DosAlias(".register.new", 0).substr(0, 4), "REG~");
  EXPECT_EQ(DosAlias(".register.new", 0).substr(8), ".NEW");
  EXPECT_EQ(DosAlias("a very long name.tar.gz", 0).substr(0, 4), "AVE~");
  EXPECT_EQ(DosAlias("a very long name.tar.gz", 0).substr(8), ".GZ");
}

TEST(DosNames, AssignKeepsExactSpellingAndMakesNamesDistinct) {
  // Sorted in byte order, as a directory read gives them.
  std::vector<std::string> hosts = {"A.TXT", "B.TXT", "NEWSFILE.TEXT", "a.txt", "b.txt"};
  std::vector<std::string> names = AssignDosNames(hosts);
  EXPECT_EQ(names[0], "A.TXT");  // spelled exactly as its DOS name
  EXPECT_EQ(names[1], "B.TXT");
  EXPECT_NE(names[3].find('~'), std::string::npos);
  EXPECT_NE(names[4].find('~'), std::string::npos);
  // Neither spelled exactly: the first in byte order keeps the name.
  EXPECT_EQ(AssignDosNames({"Readme", "rEADME"})[0], "README");

  // Alias clashes inside one directory still give distinct names, including a host name
  // that happens to be spelled like another entry's first alias.
  std::string first = DosAlias("long file name", 0);
  std::vector<std::string> clash = {first, "long file name"};
  std::sort(clash.begin(), clash.end());
  std::vector<std::string> assigned = AssignDosNames(clash);
  EXPECT_EQ(std::set<std::string>(assigned.begin(), assigned.end()).size(), 2u);
  size_t plain = clash[0] == first ? 0 : 1;
  EXPECT_EQ(assigned[plain], first);
  EXPECT_EQ(assigned[1 - plain], DosAlias("long file name", 1));
}

TEST(DosNames, AnAliasStaysWithTheEntryThatCameFirst) {
  // Two host names that share their first alias; the later one in byte order came first.
  const std::vector<std::string> hosts = {"upload-04103.zip", "upload-17608.zip"};
  ASSERT_EQ(DosAlias(hosts[0], 0), DosAlias(hosts[1], 0));
  const std::string held = DosAlias(hosts[0], 0);
  struct Case {
    std::pair<int64_t, int64_t> arrived[2];
    size_t keeper;
  } cases[] = {
      {{{200, 0}, {100, 0}}, 1},  // the later name arrived first
      {{{100, 5}, {100, 9}}, 0},  // nanoseconds count
      {{{100, 0}, {100, 0}}, 0},  // a tie goes by byte order
  };
  for (const Case& c : cases) {
    std::vector<std::string> names =
        AssignDosNames(hosts, [&](size_t i) { return c.arrived[i]; });
    EXPECT_EQ(names[c.keeper], held);
    EXPECT_EQ(names[1 - c.keeper], DosAlias(hosts[1 - c.keeper], 1));
  }
  EXPECT_EQ(AssignDosNames(hosts)[0], held);  // without arrival times: byte order
}

TEST(DosNames, WildcardMasks) {
  struct Case {
    const char* name;
    const char* mask;
    bool match;
  } cases[] = {
      {"README.TXT", "*.*", true},
      {"README", "*.*", true},
      {".", "*.*", true},
      {"..", "*.*", true},
      {"README", "*", true},
      {"README.TXT", "*", false},
      {"A.TXT", "?.TXT", true},
      {"AB.TXT", "?.TXT", false},
      {"A.TXT", "??.TXT", true},
      {"README.TXT", "r*.t?t", true},
      {"README.TXT", "*.DOC", false},
      {"FILE.TXT", "FILE.TXT", true},
      {"FILE.TXT", "FILE", false},
      {"FILE", "FILE.*", true},
      {"README.TXT", "RE*ME.*", true},
      {"README.TXT", "", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MatchesDosMask(c.name, c.mask), c.match) << c.name << " ~ " << c.mask;
  }
}

}  // namespace
