/*
 * Builds a static web site from the registers of an area, and leaves an existing site alone when
 * nothing it shows has changed. For each directory the caller runs RegisterBegun, Take and
 * NoteNewFile, then RegisterDone; Finish ends the run. While each register matches the old state
 * in order and hash, directories are just remembered. The first difference makes WriteFromHere
 * open the outputs and write the remembered directories, after which each one is written as it
 * arrives. Words collect in buckets, on disk when they grow large, and become search shards in
 * Finish. The state files are put in place last.
 */
#include "outputs/web_site.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <unistd.h>

#include "console/date_texts.h"
#include "core/run_context.h"
#include "core/run_events.h"
#include "outputs/news_file.h"
#include "outputs/web_assets.h"
#include "outputs/web_text.h"
#include "dos/clock.h"
#include "disk/disk_interface.h"
#include "outside/site_directory.h"
#include "trial/spill_file.h"
#include "register/register_format.h"

namespace {

/// Changed with every change of the pages' or scripts' layout that the assets do not show.
const char* const kSiteFormat = "quilldex-site 1";

/// The words wait in memory up to this many bytes before they go to the spill file.
constexpr size_t kWordsInMemory = size_t{32} << 20;

/// Reads a site file line by line, in blocks.
class LineReader {
 public:
  // Reads the bytes from `from` up to but not including `to`. The file is held by reference and
  // has to outlive the reader.
  LineReader(const SiteReader& file, int64_t from, int64_t to)
      : file_(file), at_(from), end_(to) {}
  // A last line without a newline is still returned; after it, or when a read fails, the result is
  // false. A line longer than a block is put together from several blocks.
  bool Next(std::string* line) {
    line->clear();
    for (;;) {
      if (pos_ == buffer_.size()) {
        if (at_ >= end_) return !line->empty();
        const size_t part = static_cast<size_t>(std::min<int64_t>(1 << 16, end_ - at_));
        buffer_.resize(part);
        if (!file_.ReadAt(at_, buffer_.data(), part)) return false;
        at_ += static_cast<int64_t>(part);
        pos_ = 0;
      }
      const size_t nl = buffer_.find('\n', pos_);
      if (nl == std::string::npos) {
        line->append(buffer_, pos_, std::string::npos);
        pos_ = buffer_.size();
        continue;
      }
      line->append(buffer_, pos_, nl - pos_);
      pos_ = nl + 1;
      return true;
    }
  }
  /// The offset of the byte after the line read last.
  int64_t offset() const { return at_ - static_cast<int64_t>(buffer_.size() - pos_); }

 private:
  const SiteReader& file_;
  // at_ is the offset of the next byte to fetch, so it runs ahead of the line last returned by
  // what is still in the buffer.
  int64_t at_, end_;
  std::string buffer_;
  size_t pos_ = 0;
};

// Turns %XX back into its byte: "A%20B" becomes "A B". A percent sign without two hex digits after
// it is kept as it stands, so text that was not escaped passes through.
std::string Unescape(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
      };
      const int high = hex(text[i + 1]), low = hex(text[i + 2]);
      if (high >= 0 && low >= 0) {
        out.push_back(static_cast<char>(high * 16 + low));
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

/// A name the site writes: the only kind an old state may have it remove.
bool IsSiteFileName(const std::string& name) {
  if (name == "index.html" || name == "new.html" || name == "site.css" || name == "search.js") {
    return true;
  }
  // At least one character has to stand between prefix and suffix, and each must be a digit.
  // "d/12.html" passes, while "d/.html" and "d/../x.html" do not, so a state line cannot lead a
  // removal elsewhere.
  auto digits_between = [&](const char* prefix, const char* suffix, bool hex) {
    const size_t p = std::strlen(prefix), s = std::strlen(suffix);
    if (name.size() <= p + s || name.compare(0, p, prefix) != 0 ||
        name.compare(name.size() - s, s, suffix) != 0) {
      return false;
    }
    for (size_t i = p; i < name.size() - s; ++i) {
      const char c = name[i];
      // Lower case is enough for the hex digits, since WriteShard names its files that way.
      if (!((c >= '0' && c <= '9') || (hex && c >= 'a' && c <= 'f'))) return false;
    }
    return true;
  };
  return digits_between("d/", ".html", false) || digits_between("s/r", ".js", false) ||
         digits_between("s/w", ".js", true) || name == "s/area.js";
}

// Gives 19950315 for 15 March 1995. Such numbers compare in calendar order, which the cutoff tests
// need, but their difference is not a count of days.
uint32_t DayNumber(int year, int month, int day) {
  return static_cast<uint32_t>(year * 10000 + month * 100 + day);
}

std::string IsoOf(uint32_t day) {
  // Takes a DayNumber apart again: 19950315 gives 1995, then 199503 % 100 = 3, then 15, so
  // "1995-03-15".
  char text[16];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u", day / 10000, day / 100 % 100, day % 100);
  return text;
}

/// The common head of every page; `root` leads from the page to the site's top.
std::string PageHead(const std::string& title, const std::string& root) {
  // The title goes into the page unchanged, twice, so the caller must have escaped it for HTML.
  // The root is empty for pages at the top and "../" for those in d.
  std::string out;
  out += "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n";
  out += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";
  // Under this policy inline scripts and styles do not run, so everything has to come from the
  // site's own files. The search gets its root through a data attribute for that reason.
  out += "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
         "script-src 'self'; style-src 'self'; img-src 'self'; base-uri 'none'; "
         "form-action 'none'\">\n";
  out += "<title>" + title + "</title>\n";
  out += "<link rel=\"stylesheet\" href=\"" + root + "site.css\">\n</head>\n";
  out += "<body data-root=\"" + root + "\">\n<header>\n<nav aria-label=\"Site\"><a href=\"" +
         root + "index.html\">All directories</a> <a href=\"" + root +
         "new.html\">New files</a></nav>\n";
  out += "<div role=\"search\" class=\"search\"><label for=\"q\">Search the whole area</label>"
         "<input type=\"search\" id=\"q\" autocomplete=\"off\" spellcheck=\"false\" "
         "placeholder=\"File name or description\" aria-describedby=\"count\">"
         "<p id=\"count\" aria-live=\"polite\"></p></div>\n</header>\n";
  out += "<section id=\"results\" aria-label=\"Search results\" hidden></section>\n";
  out += "<main id=\"page\">\n<h1>" + title + "</h1>\n";
  return out;
}

// search.js has to come first, because area.js calls the quilldexArea function that it defines.
// Both stand at the end of the body, where the elements the search looks up already exist.
std::string PageFoot(const std::string& root) {
  return "</main>\n<script src=\"" + root + "search.js\"></script>\n<script src=\"" + root +
         "s/area.js\"></script>\n</body>\n</html>\n";
}

/// The bytes of the first `characters` characters of a UTF-8 word; npos when it is shorter.
size_t PrefixBytes(const std::string& word, size_t characters) {
  size_t count = 0;
  for (size_t i = 0; i < word.size(); ++i) {
    // Bytes of the form 10xxxxxx continue a character and are not counted. For "aéb", with é in
    // two bytes, two characters end at byte 3; for "a" alone the answer to two characters is npos.
    if ((static_cast<unsigned char>(word[i]) & 0xC0) != 0x80 && count++ == characters) return i;
  }
  return count == characters ? word.size() : std::string::npos;
}

/// A prefix of more words than this gets the list of their files ready made, so that a
/// search for it need not gather them word by word.
constexpr size_t kHeavyPrefixWords = 200;

/// The heavy prefixes of the words entries[begin, end), which share their first
/// `characters` characters, and of their longer prefixes, as "prefix ids|...".
void AddHeavyPrefixes(const std::vector<std::pair<std::string, std::vector<uint64_t>>>& entries,
                      size_t begin, size_t end, size_t characters, std::string* out) {
  // The entries must be sorted, so that words with the same prefix lie next to each other and one
  // pass finds each group.
  for (size_t i = begin; i < end;) {
    const size_t bytes = PrefixBytes(entries[i].first, characters);
    // A word shorter than the prefix has no part in a group of this length.
    if (bytes == std::string::npos) {
      ++i;
      continue;
    }
    size_t j = i + 1;
    while (j < end && entries[j].first.compare(0, bytes, entries[i].first, 0, bytes) == 0 &&
           PrefixBytes(entries[j].first, characters) == bytes) {
      ++j;
    }
    // A group of exactly 200 words gets no list. Longer prefixes cannot cover more words than this
    // one, so nothing deeper needs a look once a group is small enough.
    if (j - i > kHeavyPrefixWords) {
      std::vector<uint64_t> ids;
      for (size_t k = i; k < j; ++k) ids.insert(ids.end(), entries[k].second.begin(), entries[k].second.end());
      // A file with several words of the group occurs several times. The list is stored as gaps
      // between ascending numbers, so it has to be sorted and free of repeats.
      std::sort(ids.begin(), ids.end());
      ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
      if (!out->empty()) out->push_back('|');
      out->append(entries[i].first, 0, bytes);
      out->push_back(' ');
      AppendNumberList(ids, out);
      AddHeavyPrefixes(entries, i, j, characters + 1, out);
    }
    i = j;
  }
}

/// A shard's words take at most about this many bytes before it is split.
constexpr size_t kShardBytes = size_t{256} << 10;

// The four columns must stay in step with the cells that WriteDirectory puts in each row.
const char* const kFileTableHead =
    "<table class=\"files\">\n<thead><tr><th scope=\"col\">Name</th><th scope=\"col\">Size</th>"
    "<th scope=\"col\">Date</th><th scope=\"col\">Description</th></tr></thead>\n<tbody>\n";

}  // namespace

// Nothing is read or written here; that begins with the first register or with Finish. The spill
// file may be null, in which case the words stay in memory whatever their size.
WebSite::WebSite(RunContext& run, SiteDirectory& directory, std::string host_path,
                 std::string area_path, std::string files_url, SpillFile* spill)
    : run_(run),
      directory_(directory),
      host_path_(std::move(host_path)),
      area_path_(std::move(area_path)),
      files_url_(std::move(files_url)),
      spill_(spill) {}

WebSite::~WebSite() = default;

// Only the first failure is reported, since later ones mostly follow from it. The open outputs are
// let go without a commit, and the pointers are null afterwards, so callers have to return at
// once.
void WebSite::Fail(const std::string& what, int error) {
  if (failed_) return;
  failed_ = true;
  RunWarning warning;
  warning.text = "Web site not written: " + what;
  warning.host_path = host_path_;
  warning.error = error;
  warning.output_lost = true;
  run_.events.Warning(warning);
  index_.reset();
  news_.reset();
  state_.reset();
  area_js_.reset();
  files_state_.reset();
}

// A null result has already been reported, or follows an earlier failure, so the caller just
// returns.
std::unique_ptr<SiteFile> WebSite::Begin(SiteDirectory* where, const std::string& name) {
  if (failed_) return nullptr;
  int error = 0;
  std::unique_ptr<SiteFile> file = where->Begin(name, &error);
  if (!file) Fail("cannot write a file", error);
  return file;
}

// The name is relative to the top of the site, with its "d/" or "s/", although Begin was given the
// name inside that directory. Finish compares these names with the old ones to decide what to
// remove.
bool WebSite::Commit(std::unique_ptr<SiteFile> file, const std::string& name) {
  if (failed_ || !file) return false;
  int error = 0;
  const SiteFile::Outcome outcome = file->Commit(&error);
  if (outcome == SiteFile::Outcome::kFailed) {
    Fail("cannot put " + name + " in place", error);
    return false;
  }
  if (outcome == SiteFile::Outcome::kReplaced) ++replaced_;
  // Recorded even when the file was not counted as replaced; otherwise Finish would take it for
  // one that this run no longer has.
  written_.push_back(name);
  return true;
}

// Without a state, or with one of another format, the old maps stay empty and the site is written
// as if for the first time.
void WebSite::ReadOldState() {
  int error = 0;
  old_state_ = directory_.Read(kSiteStateName, &error);
  if (!old_state_) return;
  LineReader reader(*old_state_, 0, old_state_->size());
  std::string line;
  if (!reader.Next(&line) || line != "quilldex-site 1") {
    old_state_.reset();
    return;
  }
  while (reader.Next(&line)) {
    if (line.size() < 2 || line[1] != ' ') continue;
    const std::string rest = line.substr(2);
    switch (line[0]) {
      case 'D': {  // D number hash offset length path; its files' lines in the files state
        // The four spaces end the number, hash, offset and length; the rest is the path. In "3
        // 00ff 120 45 C:%5CA" they are at 1, 6, 10 and 13.
        size_t at[4];
        size_t from = 0;
        bool whole = true;
        for (size_t& space : at) {
          space = rest.find(' ', from);
          whole = whole && space != std::string::npos;
          if (!whole) break;
          from = space + 1;
        }
        // Leaves the switch, not the loop: an incomplete line is skipped and the next one is read.
        if (!whole) break;
        const std::string path = Unescape(rest.substr(at[3] + 1));
        // The sequence keeps the order of the directories, which RegisterDone compares position by
        // position; the map below serves lookups by path.
        old_sequence_.emplace_back(path, std::strtoull(rest.c_str() + at[0] + 1, nullptr, 16));
        OldDirectory& dir = old_dirs_[path];
        dir.number = std::strtoull(rest.c_str(), nullptr, 10);
        dir.offset = std::strtoll(rest.c_str() + at[1] + 1, nullptr, 10);
        dir.length = std::strtoll(rest.c_str() + at[2] + 1, nullptr, 10);
        // Kept above each number seen, so that a new directory does not take over the page of
        // another.
        next_number_ = std::max(next_number_, dir.number + 1);
        break;
      }
      case 'W':
        // These names may later be removed from disk, so a name the site would not write itself is
        // dropped here.
        if (IsSiteFileName(rest)) old_written_.insert(rest);
        break;
      case 'P':
        old_params_ = rest;
        break;
      case 'G':
        old_generation_ = rest;
        break;
      case 'C':
        old_cutoff_ = static_cast<uint32_t>(std::strtoul(rest.c_str(), nullptr, 10));
        break;
      case 'X':
        old_first_new_ = static_cast<uint32_t>(std::strtoul(rest.c_str(), nullptr, 10));
        break;
      case 'N':
        // The N line also covers numbers whose directories have since gone, which the D lines no
        // longer show.
        next_number_ = std::max<uint64_t>(next_number_, std::strtoull(rest.c_str(), nullptr, 10));
        break;
      default: break;
    }
  }
}

// Returns the day on which each file of the directory was first seen. The result is empty when
// there is no matching files state or when the recorded range does not lie within it.
std::map<std::string, uint32_t> WebSite::OldFilesOf(const OldDirectory& old) {
  std::map<std::string, uint32_t> files;
  if (!old_files_ || old.length <= 0 || old.offset < 0 ||
      old.offset + old.length > old_files_->size()) {
    return files;
  }
  LineReader reader(*old_files_, old.offset, old.offset + old.length);
  std::string line;
  while (reader.Next(&line)) {
    if (line.size() < 13 || line[0] != 'F' || line[1] != ' ' || line[10] != ' ') continue;
    files[Unescape(line.substr(11))] =
        static_cast<uint32_t>(std::strtoul(line.substr(2, 8).c_str(), nullptr, 10));
  }
  return files;
}

// Runs once, at the first register or, with none, in Finish. It settles today's day, the news
// cutoff and the parameters before anything is compared with the old state.
void WebSite::Start() {
  started_ = true;
  const ClockReading now = run_.clock.Now();
  today_ = DayNumber(now.year, now.month, now.day);
  char date_text[16];
  std::snprintf(date_text, sizeof date_text, "%02d.%02d.%04d", now.day, now.month, now.year);
  const NewsCutoff cut = ComputeNewsCutoff(date_text, run_.settings.news_lifetime);
  cutoff_ = DayNumber(cut.year, cut.month, cut.day);
  // What the pages depend on beyond the registers: the list mode, the files' address and
  // this program's way of writing them (its scripts and style included), so that another
  // version rewrites the site.
  uint64_t assets = 1469598103934665603ull;
  // All bytes of the three texts run through one hash, so editing the style, the script or the
  // format name changes the parameters.
  for (const char* text : {kSiteCss, kSearchScript, kSiteFormat}) {
    for (const char* c = text; *c; ++c) assets = (assets ^ static_cast<unsigned char>(*c)) * 1099511628211ull;
  }
  char assets_text[24];
  std::snprintf(assets_text, sizeof assets_text, "%016llx", static_cast<unsigned long long>(assets));
  // Finish compares this text whole with the P line of the old state; any difference writes the
  // site anew.
  params_ = std::string(ListModeText(run_.settings.mode)) + " " + PercentEncodePath(files_url_) +
            " " + assets_text;
  ReadOldState();
}

void WebSite::StartWriting() {
  // From here on RegisterDone writes directories at once instead of comparing them.
  checking_ = false;
  int error = 0;
  pages_dir_ = directory_.Sub("d", &error);
  if (!pages_dir_) return Fail("cannot make its directory d", error);
  search_dir_ = directory_.Sub("s", &error);
  if (!search_dir_) return Fail("cannot make its directory s", error);
  // What a killed run left half written.
  for (SiteDirectory* where : {&directory_, pages_dir_.get(), search_dir_.get()}) where->RemoveLeftovers();
  // The host path of the area is needed just for building file links, so it stays empty when no
  // address is set.
  if (!files_url_.empty()) area_host_ = run_.disk.HostPathOf(area_path_);

  // The fixed files.
  for (const auto& [name, text] : {std::pair<const char*, const char*>{"site.css", kSiteCss},
                                   {"search.js", kSearchScript}}) {
    std::unique_ptr<SiteFile> file = Begin(&directory_, name);
    if (!file) return;
    file->Write(text);
    if (!Commit(std::move(file), name)) return;
  }
  // These outputs stay open until Finish, because each directory adds its lines to them. A failure
  // among them is caught by the one test of failed_ below, since Begin returns null from then on.
  index_ = Begin(&directory_, "index.html");
  news_ = Begin(&directory_, "new.html");
  state_ = Begin(&directory_, kSiteStateName);
  files_state_ = Begin(&directory_, kSiteFilesName);
  // Read while the new files state is begun but not yet committed, so the old contents can still
  // be used for the days first seen.
  if (old_state_) old_files_ = directory_.Read(kSiteFilesName, &error);
  if (old_files_) {
    LineReader reader(*old_files_, 0, old_files_->size());
    std::string first;
    // The two state files are put in place one after the other. If a run stops between them they
    // belong to different runs, and the offsets in one would not fit the other; the generation
    // line shows that.
    if (!reader.Next(&first) || first != "quilldex-files " + old_generation_ ||
        old_generation_.empty()) {
      old_files_.reset();  // of another generation: no day first registered is known
    }
  }
  {
    const ClockReading now = run_.clock.Now();
    char text[64];
    // Day, time and process number, such as "19950315143000-4711", so that two runs within one
    // second still differ.
    std::snprintf(text, sizeof text, "%08u%02d%02d%02d-%ld", today_, now.hour, now.minute,
                  now.second, static_cast<long>(getpid()));
    generation_ = text;
  }
  area_js_ = Begin(search_dir_.get(), "area.js");
  if (failed_) return;
  const std::string area = HtmlText(area_path_);
  index_->Write(PageHead("File area " + area, ""));
  index_->Write("<table class=\"dirs\">\n<thead><tr><th scope=\"col\">Directory</th>"
                "<th scope=\"col\">Files</th><th scope=\"col\">Size</th>"
                "<th scope=\"col\">Newest</th></tr></thead>\n<tbody>\n");
  news_->Write(PageHead("New files in " + area, ""));
  news_->Write("<table class=\"files\">\n<thead><tr><th scope=\"col\">Name</th>"
               "<th scope=\"col\">Size</th><th scope=\"col\">Date</th>"
               "<th scope=\"col\">Description</th><th scope=\"col\">Directory</th></tr></thead>"
               "\n<tbody>\n");
  state_->Write("quilldex-site 1\nG " + generation_ + "\nP " + params_ + "\nC " +
                std::to_string(cutoff_) + "\n");
  const std::string files_head = "quilldex-files " + generation_ + "\n";
  files_state_->Write(files_head);
  // The heading counts too, because the D lines give offsets from the start of the file.
  files_state_size_ = static_cast<int64_t>(files_head.size());
  // Opens an object and its list of directories; WriteDirectory adds the elements and WriteShards
  // closes both.
  area_js_->Write("quilldexArea({\"url\":" + JsonString(files_url_) + ",\"dirs\":[\n");
}

// Has effect between RegisterBegun and RegisterDone. A path that is not below the current
// directory is ignored: with C:\AREA, the path C:\AREA\A.ZIP gives A.ZIP and C:\AREA2\A.ZIP gives
// nothing.
void WebSite::NoteNewFile(const std::string& path) {
  if (!in_register_) return;
  if (path.size() > directory_path_.size() + 1 &&
      path.compare(0, directory_path_.size(), directory_path_) == 0 &&
      path[directory_path_.size()] == '\\') {
    new_names_.insert(path.substr(directory_path_.size() + 1));
  }
}

void WebSite::RegisterBegun(const std::string& directory) {
  // The start waits for the first register, so that the clock and the old state are read when
  // there is work.
  if (!started_) Start();
  directory_path_ = directory;
  hash_ = 14695981039346656037ull;
  pending_size_ = 0;
  register_size_ = 0;
  new_names_.clear();
  // After a failure the rest of the run still makes its calls, and they do nothing.
  in_register_ = !failed_;
}

// Adds register bytes to the hash in words of eight. Words begin at multiples of eight in the
// whole register, so pieces of 5 and 11 bytes give the same hash as one piece of 16. The bytes
// themselves are not kept.
void WebSite::Take(const std::string& bytes) {
  if (!in_register_) return;
  const char* p = bytes.data();
  size_t n = bytes.size();
  register_size_ += n;
  uint64_t word;
  while (n > 0) {
    if (pending_size_ == 0 && n >= 8) {
      // Copied because the data need not be aligned for an eight-byte read.
      std::memcpy(&word, p, 8);
      Mix(word);
      p += 8;
      n -= 8;
      continue;
    }
    pending_[pending_size_++] = *p++;
    --n;
    if (pending_size_ == 8) {
      std::memcpy(&word, pending_, 8);
      Mix(word);
      pending_size_ = 0;
    }
  }
}

void WebSite::RegisterDone() {
  if (!in_register_ || failed_) return;
  in_register_ = false;
  // The bytes that the last partial word does not fill stay zero. Mixing in the size afterwards
  // tells a register that ends in zero bytes from a shorter one.
  uint64_t word = 0;
  std::memcpy(&word, pending_, pending_size_);
  Mix(word);
  Mix(register_size_);
  if (checking_) {
    // The register has to be the next one of the old sequence, with the same path and hash. A
    // directory inserted, missing or moved therefore counts as a difference, and so does a newly
    // registered file.
    const size_t at = passed_.size();
    if (new_names_.empty() && at < old_sequence_.size() &&
        old_sequence_[at].first == directory_path_ && old_sequence_[at].second == hash_) {
      passed_.emplace_back(directory_path_, hash_);
      return;
    }
    // Writes the directories that had passed so far; the current one follows below, which keeps
    // the order.
    WriteFromHere();
  }
  WriteDirectory(directory_path_, hash_);
  new_names_.clear();
}

void WebSite::WriteFromHere() {
  // The names belong to the current directory. Left in place, they would mark files of the same
  // name in the earlier directories as new.
  const std::set<std::string> names = std::move(new_names_);
  new_names_.clear();
  StartWriting();
  for (const auto& [directory, hash] : passed_) {
    if (failed_) break;
    WriteDirectory(directory, hash);
  }
  passed_.clear();
  passed_.shrink_to_fit();
  new_names_ = names;
}

void WebSite::ParseBytes(const char* data, size_t size) {
  // Only CR LF ends a line; a lone LF stays in the text. The unfinished line is kept in line_
  // between calls, so a CR at the end of one block and its LF in the next still meet.
  for (size_t i = 0; i < size; ++i) {
    const char c = data[i];
    if (c == '\n' && !line_.empty() && line_.back() == '\r') {
      line_.pop_back();
      TakeLine(line_);
      line_.clear();
    } else {
      line_.push_back(c);
    }
  }
}

// An empty line ends the header and another ends the entries; whatever follows is ignored.
void WebSite::TakeLine(const std::string& line) {
  if (section_ == 0) {
    if (line.empty()) {
      section_ = 1;
      return;
    }
    // In this mode the second header line carries the directory's description from column 17 on,
    // filled up with spaces that are cut off here.
    if (++header_line_ == 2 && run_.settings.mode == ListMode::kBin && line.size() > 17) {
      std::string text = line.substr(17, kHeaderDescriptionWidth);
      const size_t end = text.find_last_not_of(' ');
      box_description_ = end == std::string::npos ? "" : text.substr(0, end + 1);
    }
    return;
  }
  if (section_ != 1) return;
  if (line.empty()) {
    section_ = 2;
    return;
  }
  Entry entry;
  // Without a space the whole line is the name, and the size stays empty.
  const size_t space = line.find(' ');
  entry.name = line.substr(0, space);
  size_t at = space == std::string::npos ? line.size() : space;
  while (at < line.size() && line[at] == ' ') ++at;
  const size_t digits = at;
  while (at < line.size() && line[at] >= '0' && line[at] <= '9') ++at;
  entry.size = line.substr(digits, at - digits);
  const size_t start = EntryDescriptionStart(line);
  if (start >= 9 && start <= line.size() + 0 && start - 9 + 8 <= line.size()) {
    // The date is the eight characters that end one place before the description: for a
    // description at column 40 it is in columns 31 to 38.
    entry.date = IsoDateOfRegisterDate(line.substr(start - 9, 8));
  }
  if (start < line.size()) entry.description = line.substr(start);
  entries_.push_back(std::move(entry));
}

void WebSite::AddWords(const std::string& cp437, uint64_t id) {
  for (const std::string& word : SearchWords(cp437)) {
    // A bucket is a run of word, zero byte, number, zero byte. WriteShards reads this same form
    // from memory and from the spill file.
    std::string& bucket = words_[ShardKeyOf(word)];
    bucket += word;
    bucket.push_back('\0');
    bucket += std::to_string(id);
    bucket.push_back('\0');
    // Twelve bytes allow for the number and the two zero bytes; the sum is an estimate that just
    // decides when to spill.
    words_bytes_ += word.size() + 12;
  }
  // Tested after all words of a file, so the bound can be passed by the words of one file.
  if (words_bytes_ > kWordsInMemory && spill_) SpillWords();
}

// The emptied buckets keep their keys in the map, because WriteShards walks the map to find the
// spilled parts as well.
void WebSite::SpillWords() {
  for (auto& [key, bucket] : words_) {
    if (bucket.empty()) continue;
    const int64_t at = spill_->Append(bucket.data(), bucket.size());
    // The buckets not yet written keep their words, and the byte count is not reset, so the next
    // file's words lead to another attempt.
    if (at < 0) return;  // kept in memory then
    spilled_[key].emplace_back(at, static_cast<int64_t>(bucket.size()));
    bucket.clear();
    bucket.shrink_to_fit();
  }
  words_bytes_ = 0;
}

// Runs when a chunk is full, and once more in Finish for the remainder. Chunks before the last are
// therefore full, and the search can find a record by dividing its file number by the chunk size.
void WebSite::FlushRecords() {
  if (records_in_chunk_ == 0 || failed_) return;
  const std::string name = "r" + std::to_string(chunk_) + ".js";
  std::unique_ptr<SiteFile> file = Begin(search_dir_.get(), name);
  if (!file) return;
  file->Write("quilldexRecords(" + std::to_string(chunk_) + ",[\n" + records_ + "]);\n");
  if (!Commit(std::move(file), "s/" + name)) return;
  records_.clear();
  records_in_chunk_ = 0;
  ++chunk_;
}

// Reads the register again from disk, since Take kept just its hash. Directory and file numbers
// are given in the order of these calls.
void WebSite::WriteDirectory(const std::string& directory, uint64_t hash) {
  if (failed_) return;
  // The register as it is in place now, line by line.
  line_.clear();
  section_ = 0;
  header_line_ = 0;
  box_description_.clear();
  entries_.clear();
  {
    int result = kIoOk;
    std::unique_ptr<InputFile> in = run_.disk.OpenRead(directory + "\\" + kRegisterFileName, &result);
    if (!in) return Fail("cannot read the register of " + WebUtf8(directory), 0);
    char buffer[1 << 16];
    while (const size_t got = in->ReadBytes(buffer, sizeof buffer)) ParseBytes(buffer, got);
    // A read that returns nothing means the end or an error, so the error is asked for after the
    // loop.
    if (in->Error() != 0) return Fail("cannot read the register of " + WebUtf8(directory), 0);
    if (!line_.empty()) TakeLine(line_);
  }
  uint64_t number;
  OldDirectory old;
  // A known directory keeps its number and with it the address of its page, so links to it go on
  // working.
  if (auto found = old_dirs_.find(directory); found != old_dirs_.end()) {
    old = found->second;
    number = old.number;
  } else {
    number = next_number_++;
  }
  const std::map<std::string, uint32_t> first_seen = OldFilesOf(old);
  const std::string page = DirectoryPageName(number);
  const std::string shown = HtmlText(directory);
  const bool is_main = directory == area_path_;
  std::string description = box_description_;
  if (run_.settings.mode == ListMode::kBin && is_main) {
    description = "This is the main directory for this area";
  }
  if (run_.settings.mode != ListMode::kBin) description.clear();

  // Where its files lie below the files' address.
  std::string url_prefix;
  if (!files_url_.empty()) {
    const std::string host = run_.disk.HostPathOf(directory);
    if (host == area_host_) {
      url_prefix = files_url_;
    } else if (!area_host_.empty() && host.size() > area_host_.size() &&
               host.compare(0, area_host_.size(), area_host_) == 0 &&
               host[area_host_.size()] == '/') {
      url_prefix = files_url_ + PercentEncodePath(host.substr(area_host_.size() + 1)) + "/";
    }
  }

  // The page name begins with "d/", which is cut off because this directory object already stands
  // for d.
  std::unique_ptr<SiteFile> file = Begin(pages_dir_.get(), page.substr(2));
  if (!file) return;
  std::string out = PageHead(shown, "../");
  if (!description.empty()) out += "<p class=\"about\">" + HtmlText(description) + "</p>\n";
  out += kFileTableHead;
  file->Write(out);

  // The search records refer to the directory by this number, which has to equal its place in the
  // list in area.js.
  const uint64_t dir_index = directories_++;
  std::string seen_lines;
  uint64_t total = 0;
  std::string newest;
  for (const Entry& entry : entries_) {
    // Zero means that the day is unknown, and such a file does not count as new. A day from the
    // old state goes before today's, so a file registered again does not return to the news.
    uint32_t seen = 0;
    if (auto it = first_seen.find(entry.name); it != first_seen.end()) {
      seen = it->second;
    } else if (new_names_.count(entry.name)) {
      seen = today_;
    }
    const bool is_new = seen != 0 && seen >= cutoff_;
    char seen_text[16];
    std::snprintf(seen_text, sizeof seen_text, "%08u", seen);
    seen_lines += std::string("F ") + seen_text + " " + PercentEncodePath(entry.name) + "\n";
    total += std::strtoull(entry.size.c_str(), nullptr, 10);
    // ISO dates sort as text in calendar order, and an empty date is below all others.
    if (entry.date > newest) newest = entry.date;

    std::string host_name;
    std::string link;
    if (!url_prefix.empty()) {
      // The link uses the name the file has on the host, which need not be spelled as in the
      // register.
      const std::string host = run_.disk.HostPathOf(directory + "\\" + entry.name);
      const size_t slash = host.rfind('/');
      if (!host.empty()) {
        host_name = PercentEncodePath(slash == std::string::npos ? host : host.substr(slash + 1));
        link = url_prefix + host_name;
      }
    }
    const std::string name = HtmlText(entry.name);
    std::string row = is_new ? "<tr class=\"new\">" : "<tr>";
    row += "<td class=\"n\">";
    row += link.empty() ? name : "<a href=\"" + HtmlEscape(link) + "\">" + name + "</a>";
    if (is_new) row += " <span class=\"mark\">new</span>";
    row += "</td><td class=\"s\">" + entry.size + "</td><td class=\"t\">";
    if (!entry.date.empty()) row += "<time datetime=\"" + entry.date + "\">" + entry.date + "</time>";
    row += "</td><td class=\"c\">" + HtmlText(entry.description) + "</td></tr>\n";
    file->Write(row);
    if (is_new) {
      // The earliest day still in the news. Finish of a later run needs it to tell whether the
      // cutoff has passed a file.
      if (first_new_ == 0 || seen < first_new_) first_new_ = seen;
      ++new_files_;
      // Takes off the six characters that end the row, so that the news table can get a fifth cell
      // with the directory.
      row.erase(row.size() - 6);  // "</tr>\n"
      row += "<td class=\"p\"><a href=\"" + page + "\">" + shown + "</a></td></tr>\n";
      news_->Write(row);
    }

    const uint64_t id = files_++;
    records_ += records_in_chunk_ ? ",[" : "[";
    // The order of the seven fields is fixed by the script, which reads them by position:
    // directory, name, size, date, description, host name and the new mark.
    records_ += std::to_string(dir_index) + "," + JsonString(WebUtf8(entry.name)) + "," +
                (entry.size.empty() ? "0" : entry.size) + "," + JsonString(entry.date) + "," +
                JsonString(WebUtf8(entry.description)) + "," + JsonString(host_name) + "," +
                (is_new ? "1" : "0") + "]\n";
    AddWords(entry.name + " " + entry.description, id);
    if (++records_in_chunk_ == kSiteRecordsPerChunk) FlushRecords();
  }
  char hash_text[24];
  std::snprintf(hash_text, sizeof hash_text, "%016llx", static_cast<unsigned long long>(hash));
  // Written before the size grows, so that the offset points to the first of this directory's
  // lines.
  state_->Write("D " + std::to_string(number) + " " + hash_text + " " +
                std::to_string(files_state_size_) + " " + std::to_string(seen_lines.size()) + " " +
                PercentEncodePath(directory) + "\n");
  files_state_->Write(seen_lines);
  files_state_size_ += static_cast<int64_t>(seen_lines.size());
  bytes_ += total;
  if (newest > newest_) newest_ = newest;
  file->Write("</tbody>\n</table>\n<p class=\"total\">" + std::to_string(entries_.size()) +
              " files, " + std::to_string(total) + " bytes.</p>\n" + PageFoot("../"));
  // After a failure the shared outputs are gone, so the lines below must not be reached.
  if (!Commit(std::move(file), page)) return;

  std::string row = "<tr><td class=\"p\"><a href=\"" + page + "\">" + shown + "</a>";
  if (!description.empty()) row += "<br><span class=\"about\">" + HtmlText(description) + "</span>";
  row += "</td><td class=\"s\">" + std::to_string(entries_.size()) + "</td><td class=\"s\">" +
         std::to_string(total) + "</td><td class=\"t\">" +
         (newest.empty() ? "" : "<time datetime=\"" + newest + "\">" + newest + "</time>") +
         "</td></tr>\n";
  index_->Write(row);
  area_js_->Write(std::string(first_dir_in_area_js_ ? "" : ",") + "[" + JsonString(page) + "," +
                  JsonString(WebUtf8(directory)) + "," + JsonString(url_prefix) + "]\n");
  first_dir_in_area_js_ = false;
  entries_.clear();
  entries_.shrink_to_fit();
}

// The entries from begin to end must be sorted, not empty and alike in their first `characters`
// characters. Keys are added in the order the shards are written, a split one before its parts.
bool WebSite::WriteShard(const std::vector<std::pair<std::string, std::vector<uint64_t>>>& entries,
                         size_t begin, size_t end, size_t characters,
                         std::vector<std::string>* keys) {
  static const char kHex[] = "0123456789abcdef";
  const std::string& first = entries[begin].first;
  const std::string prefix = first.substr(0, PrefixBytes(first, characters));
  std::string key;
  // The same lower case hex that the script computes from the typed characters: "ab" gives 6162,
  // so the file is w6162.js.
  for (char c : prefix) {
    key.push_back(kHex[static_cast<unsigned char>(c) >> 4]);
    key.push_back(kHex[static_cast<unsigned char>(c) & 15]);
  }
  std::string payload, heavy;
  size_t bytes = 0;
  // Counts about one byte for each file number, so the size is an estimate of the payload.
  for (size_t i = begin; i < end; ++i) bytes += entries[i].first.size() + entries[i].second.size() + 2;
  // Past its bound a shard is split by the next character: it keeps only the list of all its
  // files, for a search of just its characters, and each longer prefix has a shard of its own.
  bool split = false;
  if (bytes > kShardBytes) {
    for (size_t i = begin; i < end && !split; ++i) {
      // A split helps only if some word goes on beyond the prefix. A single word with very many
      // files stays whole, however large it is.
      split = PrefixBytes(entries[i].first, characters + 1) != std::string::npos;
    }
  }
  if (split) {
    std::vector<uint64_t> ids;
    for (size_t i = begin; i < end; ++i) {
      ids.insert(ids.end(), entries[i].second.begin(), entries[i].second.end());
    }
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    heavy = prefix + " ";
    AppendNumberList(ids, &heavy);
  } else {
    for (size_t i = begin; i < end; ++i) {
      if (!payload.empty()) payload.push_back('|');
      payload += entries[i].first;
      payload.push_back(' ');
      AppendNumberList(entries[i].second, &payload);
    }
    AddHeavyPrefixes(entries, begin, end, characters, &heavy);
  }
  const std::string name = "w" + key + ".js";
  std::unique_ptr<SiteFile> file = Begin(search_dir_.get(), name);
  if (!file) return false;
  file->Write("quilldexWords(\"" + key + "\"," + JsonString(payload) + "," + JsonString(heavy) +
              ");\n");
  if (!Commit(std::move(file), "s/" + name)) return false;
  // The sign ">" tells the script to go on to a longer key when more characters were typed.
  keys->push_back(split ? key + ">" : key);
  if (!split) return true;
  for (size_t i = begin; i < end;) {
    const size_t longer = PrefixBytes(entries[i].first, characters + 1);
    // The word equal to the prefix has no shard of its own, as its files are in the list written
    // above.
    if (longer == std::string::npos) {  // the word that is the prefix itself
      ++i;
      continue;
    }
    size_t j = i + 1;
    while (j < end && PrefixBytes(entries[j].first, characters + 1) == longer &&
           entries[j].first.compare(0, longer, entries[i].first, 0, longer) == 0) {
      ++j;
    }
    // Each level shares one more character, so the recursion ends at the latest with the length of
    // the longest word.
    if (!WriteShard(entries, i, j, characters + 1, keys)) return false;
    i = j;
  }
  return true;
}

// Relies on each bucket holding words that share their first two characters, since WriteShard
// names the shard after the first one.
void WebSite::WriteShards() {
  std::vector<std::string> keys;
  for (auto& [key, bucket] : words_) {
    std::vector<std::pair<std::string, uint64_t>> pairs;
    auto parse = [&](const char* data, size_t size) {
      size_t at = 0;
      while (at < size) {
        const char* word = data + at;
        // Bounded by the end of the data, so a pair cut short ends the loop instead of reading
        // past it.
        const size_t word_size = strnlen(word, size - at);
        at += word_size + 1;
        if (at > size) break;
        const size_t number_size = strnlen(data + at, size - at);
        pairs.emplace_back(std::string(word, word_size),
                           std::strtoull(std::string(data + at, number_size).c_str(), nullptr, 10));
        at += number_size + 1;
      }
    };
    // The parts can be read in any order, because all pairs of the key are sorted afterwards.
    if (auto found = spilled_.find(key); found != spilled_.end()) {
      std::string part;
      for (const auto& [at, size] : found->second) {
        part.resize(static_cast<size_t>(size));
        if (!spill_->ReadAt(at, part.data(), part.size())) {
          return Fail("cannot read back its spill file", errno);
        }
        parse(part.data(), part.size());
      }
    }
    parse(bucket.data(), bucket.size());
    bucket.clear();
    bucket.shrink_to_fit();
    if (pairs.empty()) continue;
    std::sort(pairs.begin(), pairs.end());
    // The words with their files, each word once.
    std::vector<std::pair<std::string, std::vector<uint64_t>>> entries;
    for (size_t i = 0; i < pairs.size();) {
      size_t j = i;
      std::vector<uint64_t> ids;
      while (j < pairs.size() && pairs[j].first == pairs[i].first) {
        // A word found twice in a file's name and description gives two equal pairs. They are
        // neighbours after the sort, so a look at the last number is enough.
        if (ids.empty() || ids.back() != pairs[j].second) ids.push_back(pairs[j].second);
        ++j;
      }
      // The word is moved out only after the group has been compared with it.
      entries.emplace_back(std::move(pairs[i].first), std::move(ids));
      i = j;
    }
    pairs.clear();
    pairs.shrink_to_fit();
    if (!WriteShard(entries, 0, entries.size(), 2, &keys)) return;
  }
  std::string list;
  for (const std::string& key : keys) list += (list.empty() ? "" : " ") + key;
  // Closes the list of directories, so no directory may be written after this.
  area_js_->Write("],\"keys\":\"" + list + "\",\"files\":" + std::to_string(files_) +
                  ",\"chunk\":" + std::to_string(kSiteRecordsPerChunk) + "});\n");
}

// Tries to open each file that the old state lists and compares no contents; one that is missing
// makes the site be written again.
bool WebSite::OldFilesExist() {
  int error = 0;
  std::unique_ptr<SiteDirectory> pages = directory_.Sub("d", &error);
  std::unique_ptr<SiteDirectory> search = directory_.Sub("s", &error);
  if (!pages || !search || !directory_.Read(kSiteFilesName, &error)) return false;
  for (const std::string& name : old_written_) {
    const size_t slash = name.find('/');
    SiteDirectory* where =
        slash == std::string::npos ? &directory_ : name[0] == 'd' ? pages.get() : search.get();
    if (!where->Read(name.substr(slash + 1), &error)) return false;
  }
  return true;
}

void WebSite::Finish() {
  // A run without registers still needs the old state, so that an emptied area gets its pages
  // rewritten.
  if (!started_) Start();
  if (failed_) return;
  if (checking_) {
    // Every register as before: the site stands as it is unless the days moved a file out
    // of the news (or one in, when the lifetime grew), or a file of it is gone.
    const bool same_news = cutoff_ >= old_cutoff_ && (old_first_new_ == 0 || cutoff_ <= old_first_new_);
    // Equal counts matter because directories missing at the end of the old sequence cause no
    // mismatch in RegisterDone.
    if (old_state_ && passed_.size() == old_sequence_.size() && params_ == old_params_ &&
        same_news && OldFilesExist()) {
      return;
    }
    WriteFromHere();
    if (failed_) return;
  }
  FlushRecords();
  // Has to come before area.js is committed, since it writes the end of that file.
  WriteShards();
  if (failed_) return;
  index_->Write("</tbody>\n</table>\n<p class=\"total\">" + std::to_string(directories_) +
                " directories, " + std::to_string(files_) + " files, " + std::to_string(bytes_) +
                " bytes" + (newest_.empty() ? "" : ", newest " + newest_) +
                ".</p>\n<p><a href=\"new.html\">" + std::to_string(new_files_) +
                " new files</a></p>\n" + PageFoot(""));
  news_->Write("</tbody>\n</table>\n<p class=\"total\">" + std::to_string(new_files_) +
               " new files, registered since " + IsoOf(cutoff_) + ".</p>\n" + PageFoot(""));
  // The new index and news are in place before old pages are removed, so the index does not point
  // to pages that are gone.
  if (!Commit(std::move(index_), "index.html") || !Commit(std::move(news_), "new.html") ||
      !Commit(std::move(area_js_), "s/area.js")) {
    return;
  }
  // What an earlier run wrote and this one did not: the pages of directories that are gone,
  // the scripts of words no file has now.
  const std::set<std::string> written(written_.begin(), written_.end());
  for (const std::string& name : old_written_) {
    if (written.count(name)) continue;
    int error = 0;
    const size_t slash = name.find('/');
    if (slash == std::string::npos) {
      error = directory_.Remove(name);
    } else {
      SiteDirectory* sub = name[0] == 'd' ? pages_dir_.get() : search_dir_.get();
      error = sub->Remove(name.substr(slash + 1));
    }
    if (error == 0) ++removed_;
  }
  // The list that the next run uses for its check of existing files and for its removals. The two
  // state files are not in it, as they are committed without WebSite::Commit.
  for (const std::string& name : written_) state_->Write("W " + name + "\n");
  state_->Write("X " + std::to_string(first_new_) + "\nN " + std::to_string(next_number_) + "\n");
  int error = 0;
  std::unique_ptr<SiteFile> files_state = std::move(files_state_);
  if (files_state->Commit(&error) == SiteFile::Outcome::kFailed) {
    return Fail("cannot put its state in place", error);
  }
  // The state goes in place last. A run that stops earlier leaves the old one, whose hashes still
  // describe the registers as they were before.
  std::unique_ptr<SiteFile> state = std::move(state_);
  if (state->Commit(&error) == SiteFile::Outcome::kFailed) {
    Fail("cannot put its state in place", error);
  }
}
