/*
 * Runs WebSite against a site directory held in memory and checks which pages it leaves, what it
 * marks as new and what it warns of. RunSite plays one whole run: it builds each register's text,
 * puts it on the fake host's disk, hands the same bytes to the site and closes with Finish. The
 * site writes through FakeDirectory, whose files reach the FakeStore when they are committed. A
 * test keeps one TestHost and one FakeStore over several RunSite calls, so a later run finds what
 * the earlier one stored.
 */
#include "outputs/web_site.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <map>
#include <memory>

#include "outside/site_directory.h"
#include "register/register_format.h"
#include "support/test_host.h"

namespace {

/// A site directory in memory: files by their path ("d/1.html"), and how many writes may
/// still succeed.
struct FakeStore {
  std::map<std::string, std::string> files;
  int64_t writes_left = -1;  // -1: no end
  int replaced = 0;
};

class FakeFile : public SiteFile {
 public:
  FakeFile(FakeStore& store, std::string path) : store_(store), path_(std::move(path)) {}
  bool Write(const std::string& bytes) override {
    // The failure latches: ok_ is not raised again, so Commit refuses the file. The budget belongs
    // to the store and runs down over all files together: with 3 left, three writes succeed in
    // whichever files they fall, and the fourth fails.
    if (store_.writes_left == 0) return ok_ = false;
    if (store_.writes_left > 0) --store_.writes_left;
    // Held here until Commit, so a file begun and then dropped leaves the store as it was.
    bytes_ += bytes;
    return ok_;
  }
  Outcome Commit(int* error) override {
    *error = ok_ ? 0 : ENOSPC;
    if (!ok_) return Outcome::kFailed;
    auto it = store_.files.find(path_);
    // Equal bytes leave the store and its count alone, which lets a test see by `replaced` whether
    // a second run rewrote anything.
    if (it != store_.files.end() && it->second == bytes_) return Outcome::kUnchanged;
    store_.files[path_] = bytes_;
    ++store_.replaced;
    return Outcome::kReplaced;
  }

 private:
  FakeStore& store_;
  std::string path_;
  std::string bytes_;
  bool ok_ = true;
};

class FakeReader : public SiteReader {
 public:
  explicit FakeReader(std::string bytes) : bytes_(std::move(bytes)) {}
  int64_t size() const override { return static_cast<int64_t>(bytes_.size()); }
  bool ReadAt(int64_t at, char* data, size_t size) const override {
    // A read is whole or refused: of 10 bytes, 4 at offset 6 succeed and 4 at offset 7 fail with
    // nothing copied. The sign is tested first, since the cast would turn a negative offset into a
    // huge one.
    if (at < 0 || static_cast<size_t>(at) + size > bytes_.size()) return false;
    bytes_.copy(data, size, static_cast<size_t>(at));
    return true;
  }

 private:
  std::string bytes_;
};

class FakeDirectory : public SiteDirectory {
 public:
  FakeDirectory(FakeStore& store, std::string prefix) : store_(store), prefix_(std::move(prefix)) {}
  std::unique_ptr<SiteFile> Begin(const std::string& name, int*) override {
    return std::make_unique<FakeFile>(store_, prefix_ + name);
  }
  std::unique_ptr<SiteReader> Read(const std::string& name, int* error) override {
    auto it = store_.files.find(prefix_ + name);
    if (it == store_.files.end()) {
      *error = ENOENT;
      return nullptr;
    }
    return std::make_unique<FakeReader>(it->second);
  }
  int Remove(const std::string& name) override {
    return store_.files.erase(prefix_ + name) ? 0 : ENOENT;
  }
  std::unique_ptr<SiteDirectory> Sub(const std::string& name, int*) override {
    // A subdirectory is only a longer prefix on the same store, so nothing has to be made:
    // Sub("d") from the root, then Begin("1.html"), commits to "d/1.html".
    return std::make_unique<FakeDirectory>(store_, prefix_ + name + "/");
  }

 private:
  FakeStore& store_;
  std::string prefix_;
};

class Warnings : public RunEvents {
 public:
  void Warning(const RunWarning& warning) override { seen.push_back(warning); }
  std::vector<RunWarning> seen;
};

/// One directory's register: entries of name and description, all of 1 March 1995.
struct Directory {
  std::string path;
  std::vector<std::pair<std::string, std::string>> files;
  std::vector<std::string> told_new;  // names the run tells as new files
};

/// One run of the site over `directories`, on the day `day` of March 1995.
std::vector<RunWarning> RunSite(TestHost& host, FakeStore& store,
                                const std::vector<Directory>& directories, int day) {
  host.clock.reading = ClockReading{1995, 3, day, 12, 0, 0};
  host.settings.area_path = "C:\\AREA";
  host.settings.news_lifetime = 5;
  Warnings warnings;
  RunContext run = host.Context();
  // The host's own context with its events replaced, so that the site's warnings land in the list
  // returned.
  RunContext with_events{run.settings, run.counters, run.disk,  run.screen,
                         run.keyboard, run.sound,    run.clock, warnings};
  FakeDirectory root(store, "");
  WebSite site(with_events, root, "/srv/www", "C:\\AREA", "", nullptr);
  for (const Directory& dir : directories) {
    site.RegisterBegun(dir.path);
    std::string text = AscPathLine(dir.path) + "\r\n" + AscLifetimeLine("99") + "\r\n\r\n";
    for (const auto& [name, description] : dir.files) {
      // Each entry is given a size of 100, so the footer's total below is 100 times the number of
      // files.
      text += FormatEntryPrefix(name, 100, 1995, 3, 1) + description + "\r\n";
    }
    text += "\r\n" + FormatFooter(100 * static_cast<int64_t>(dir.files.size()),
                                  static_cast<int64_t>(dir.files.size())) + "\r\n";
    // The register is in place before the site reads it back.
    std::string relative = dir.path.substr(3);
    // The host path has no drive and uses "/": "C:\AREA\GAMES" loses its first three characters
    // and becomes "AREA/GAMES".
    for (char& c : relative) c = c == '\\' ? '/' : c;
    host.MakeDir(relative);
    host.WriteFile(relative + "/" + kRegisterFileName, text);
    // New files are told between RegisterBegun and RegisterDone, by their full DOS path.
    for (const std::string& name : dir.told_new) site.NoteNewFile(dir.path + "\\" + name);
    site.Take(text.substr(0, 7));  // bytes come in pieces of any size
    site.Take(text.substr(7));
    site.RegisterDone();
  }
  site.Finish();
  return warnings.seen;
}

bool MarkedNew(const FakeStore& store, const std::string& page, const std::string& name) {
  // A missing page makes at() throw, which fails the test instead of passing for "not new".
  const std::string& text = store.files.at(page);
  // The match runs from the cell's start to the blank before the span, so the whole name must
  // agree, not a part of it.
  return text.find("<tr class=\"new\"><td class=\"n\">" + name + " <span") != std::string::npos;
}

// The entries are dated 1 March, nine days before the first run, so with a lifetime of 5 the mark
// cannot come from an entry's date. NEW.ZIP comes on the 10th: on the 14th it is 4 days old and
// still new, on the 20th it is 10 days old and no longer so.
TEST(WebSite, AFileIsNewFromTheRunThatFirstRegisteredItUntilTheNewsLifetimeEnds) {
  TestHost host;
  FakeStore store;
  Directory main{"C:\\AREA", {{"OLD.ZIP", "Was there before"}, {"NEW.ZIP", "Just came"}}, {"NEW.ZIP"}};
  ASSERT_TRUE(RunSite(host, store, {main}, 10).empty());
  EXPECT_TRUE(MarkedNew(store, "d/1.html", "NEW.ZIP"));
  EXPECT_FALSE(MarkedNew(store, "d/1.html", "OLD.ZIP"));
  EXPECT_NE(store.files.at("new.html").find("NEW.ZIP"), std::string::npos);
  EXPECT_EQ(store.files.at("new.html").find("OLD.ZIP"), std::string::npos);

  // Days later the site still knows the day NEW.ZIP came, not by its file's date; a file
  // registered in between by a run without the site has no known day and is not new.
  main.told_new.clear();
  main.files.push_back({"UNSEEN.ZIP", "Registered without the site"});
  ASSERT_TRUE(RunSite(host, store, {main}, 14).empty());
  EXPECT_TRUE(MarkedNew(store, "d/1.html", "NEW.ZIP"));
  EXPECT_FALSE(MarkedNew(store, "d/1.html", "UNSEEN.ZIP"));
  ASSERT_TRUE(RunSite(host, store, {main}, 20).empty());
  EXPECT_FALSE(MarkedNew(store, "d/1.html", "NEW.ZIP"));
  EXPECT_EQ(store.files.at("new.html").find("NEW.ZIP"), std::string::npos);
}

TEST(WebSite, DirectoriesKeepTheirPagesAndOnlyTheSitesOwnFilesGo) {
  TestHost host;
  FakeStore store;
  const Directory main{"C:\\AREA", {{"A.ZIP", "a"}}, {}};
  const Directory games{"C:\\AREA\\GAMES", {{"DOOM.ZIP", "doom"}}, {}};
  const Directory tools{"C:\\AREA\\TOOLS", {{"PKZIP.EXE", "zip it"}}, {}};
  ASSERT_TRUE(RunSite(host, store, {main, games, tools}, 10).empty());
  // Pages are numbered from 1 in the order of the directories: AREA 1, GAMES 2, TOOLS 3.
  ASSERT_EQ(store.files.count("d/3.html"), 1u);
  EXPECT_NE(store.files.at("d/3.html").find("C:\\AREA\\TOOLS"), std::string::npos);
  // One foreign file sits in "d/" among the site's pages and one at the top, so a clean-up that
  // went by folder or ending would be caught.
  store.files["d/keep.html"] = "someone else's";
  store.files["notes.txt"] = "someone else's";

  // GAMES goes: its page goes; TOOLS keeps its page; a new directory gets a number never
  // given before.
  const Directory utils{"C:\\AREA\\UTILS", {{"LIST.COM", "lister"}}, {}};
  ASSERT_TRUE(RunSite(host, store, {main, tools, utils}, 10).empty());
  EXPECT_EQ(store.files.count("d/2.html"), 0u);
  EXPECT_NE(store.files.at("d/3.html").find("C:\\AREA\\TOOLS"), std::string::npos);
  EXPECT_NE(store.files.at("d/4.html").find("C:\\AREA\\UTILS"), std::string::npos);
  EXPECT_EQ(store.files.at("d/keep.html"), "someone else's");
  EXPECT_EQ(store.files.at("notes.txt"), "someone else's");

  // Nothing changed: nothing is written again.
  store.replaced = 0;
  // The day is the same too, so the pages come out byte for byte as before and Commit answers
  // kUnchanged.
  ASSERT_TRUE(RunSite(host, store, {main, tools, utils}, 10).empty());
  EXPECT_EQ(store.replaced, 0);
}

TEST(WebSite, AFailedWriteIsOneWarningOfLostOutput) {
  // The writes run out at the very first one, after 3 or after 12, each time over an empty store.
  for (int64_t writes : {0, 3, 12}) {
    TestHost host;
    FakeStore store;
    store.writes_left = writes;
    const Directory main{"C:\\AREA", {{"A.ZIP", "a"}, {"B.ZIP", "b"}}, {}};
    const Directory sub{"C:\\AREA\\SUB", {{"C.ZIP", "c"}}, {}};
    // SUB is handed in twice, and the site is still fed after the failure: one warning must come
    // for the run, not one for each file or register.
    const std::vector<RunWarning> warnings = RunSite(host, store, {main, sub, sub}, 10);
    ASSERT_EQ(warnings.size(), 1u) << writes;
    EXPECT_TRUE(warnings[0].output_lost);
    EXPECT_EQ(warnings[0].host_path, "/srv/www");
    // A run that lost output must not leave a state file behind.
    EXPECT_EQ(store.files.count(kSiteStateName), 0u) << writes;
  }
}

}  // namespace
