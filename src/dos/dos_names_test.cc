#include "dos/dos_names.h"

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <tuple>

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

TEST(DosNames, AssignMakesNamesDistinct) {
  // Sorted in byte order, as a directory read gives them.
  std::vector<std::string> hosts = {"A.TXT", "B.TXT", "NEWSFILE.TEXT", "a.txt", "b.txt"};
  std::vector<std::string> names = AssignDosNames(hosts);
  EXPECT_EQ(names[0], "A.TXT");  // without arrival times: the first in byte order
  EXPECT_EQ(names[1], "B.TXT");
  EXPECT_NE(names[3].find('~'), std::string::npos);
  EXPECT_NE(names[4].find('~'), std::string::npos);
  // Neither spelled exactly: the first in byte order keeps the name too.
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

// What the rule promises, spelled out the slow way: entries that held a name keep it; the
// others choose one after another in the order they came, each its first free candidate.
std::vector<std::string> ChosenInTurn(const std::vector<std::string>& hosts,
                                      const std::vector<std::pair<int64_t, int64_t>>& arrived,
                                      const std::vector<std::string>& held) {
  std::vector<std::string> names(hosts.size());
  std::set<std::string> taken;
  for (size_t i = 0; i < hosts.size(); ++i) {
    if (!held[i].empty() && taken.insert(held[i]).second) names[i] = held[i];
  }
  std::vector<size_t> order;
  for (size_t i = 0; i < hosts.size(); ++i) {
    if (names[i].empty()) order.push_back(i);
  }
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    return std::tie(arrived[a], a) < std::tie(arrived[b], b);
  });
  for (size_t i : order) {
    std::string name = PlainDosName(hosts[i]);
    for (int attempt = 0; name.empty() || taken.count(name); ++attempt) {
      name = DosAlias(hosts[i], attempt);
    }
    taken.insert(name);
    names[i] = name;
  }
  return names;
}

TEST(DosNames, HeldNamesStayAndNewcomersChooseInTheOrderTheyCame) {
  const std::string driver = "driver.txt";
  const std::string system = "system configuration.txt";
  const std::string system_alias = DosAlias(system, 0);
  const std::string other = "sys other file.txt";
  // A name held last time, wanted now first by an entry spelled exactly as it, or by one
  // spelled like a held alias; a chain where the first new entry loses its first alias to a
  // held name and takes its second from a later one, which goes on to its own alias.
  struct Case {
    const char* what;
    std::vector<std::string> hosts;                    // in byte order
    std::vector<std::pair<int64_t, int64_t>> arrived;  // by host
    std::vector<std::string> held;                     // by host, "" for a new entry
  } cases[] = {
      {"spelled as a held plain name", {"DRIVER.TXT", driver}, {{1, 0}, {9, 0}},
       {"", "DRIVER.TXT"}},
      {"spelled as a held alias", {system_alias, system}, {{1, 0}, {9, 0}}, {"", system_alias}},
      {"plain name, no store: the first to come", {"DRIVER.TXT", driver},
       {{9, 0}, {1, 0}}, {"", ""}},
      {"plain name, no store, a tie: byte order", {"DRIVER.TXT", driver},
       {{5, 0}, {5, 0}}, {"", ""}},
      {"a held name given twice", {"AAA.TXT", "BBB.TXT"}, {{1, 0}, {2, 0}}, {"X.TXT", "X.TXT"}},
      {"chain, the earlier one first", {DosAlias(other, 1), "holder", other},
       {{5, 0}, {1, 0}, {3, 0}}, {"", DosAlias(other, 0), ""}},
      {"chain, the later one first", {DosAlias(other, 1), "holder", other},
       {{2, 0}, {1, 0}, {3, 0}}, {"", DosAlias(other, 0), ""}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> hosts = c.hosts;
    ASSERT_TRUE(std::is_sorted(hosts.begin(), hosts.end())) << c.what;
    const std::vector<std::string> names =
        AssignDosNames(hosts, [&](size_t i) { return c.arrived[i]; }, c.held);
    EXPECT_EQ(names, ChosenInTurn(hosts, c.arrived, c.held)) << c.what;
  }
  // The cases mean what they say.
  EXPECT_EQ(AssignDosNames({"DRIVER.TXT", driver}, [](size_t i) {
              return std::pair<int64_t, int64_t>(i == 0 ? 1 : 9, 0);
            }, {"", "DRIVER.TXT"})[1], "DRIVER.TXT");
  const std::vector<std::string> chain = AssignDosNames(
      {DosAlias(other, 1), "holder", other},
      [](size_t i) { return std::pair<int64_t, int64_t>(std::vector<int64_t>{5, 1, 3}[i], 0); },
      {"", DosAlias(other, 0), ""});
  EXPECT_EQ(chain[2], DosAlias(other, 1));  // came before the entry spelled so
  EXPECT_EQ(chain[0], DosAlias(DosAlias(other, 1), 0));
}

TEST(DosNames, ClashesChainedAtRandomComeOutAsChosenInTurn) {
  // Long names sharing a prefix, entries spelled like their aliases (first to fourth) and
  // case twins, some holding names from last time, arriving in a random order.
  std::mt19937 random(11);
  for (int round = 0; round < 30; ++round) {
    std::set<std::string> pool;
    std::vector<std::string> longs;
    for (int i = 0; i < 40; ++i) longs.push_back("shared prefix " + std::to_string(random() % 60));
    for (const std::string& name : longs) {
      pool.insert(name);
      if (random() % 3 == 0) pool.insert(DosAlias(name, static_cast<int>(random() % 4)));
      if (random() % 5 == 0) pool.insert("Case" + std::to_string(random() % 4) + ".TXT");
      if (random() % 5 == 0) pool.insert("case" + std::to_string(random() % 4) + ".txt");
    }
    const std::vector<std::string> hosts(pool.begin(), pool.end());
    std::vector<std::pair<int64_t, int64_t>> arrived;
    std::vector<std::string> held(hosts.size());
    for (size_t i = 0; i < hosts.size(); ++i) {
      arrived.emplace_back(random() % 8, random() % 3);
      if (random() % 4 == 0) held[i] = DosAlias(hosts[random() % hosts.size()], 0);
    }
    size_t asked = 0;
    const std::vector<std::string> names = AssignDosNames(
        hosts,
        [&](size_t i) {
          ++asked;
          return arrived[i];
        },
        held);
    ASSERT_EQ(names, ChosenInTurn(hosts, arrived, held)) << "round " << round;
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), hosts.size());
    EXPECT_LT(asked, hosts.size() * 2);  // each entry's arrival read once at most
  }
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
