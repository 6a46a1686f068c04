/*
 * Gives host files 8.3 names and matches such names against DOS masks. A host name that fits once
 * converted to CP437 and upper-cased keeps that plain name; one that does not fit, or loses it to
 * another entry, gets an alias built from its first characters and a hash. AssignDosNames does
 * this for a whole directory in three rounds: plain names, first aliases, then retries for those
 * that clashed. Each round adds to one set of used names, so no two entries share one.
 */
#include "platform/dos_names.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <unordered_set>

#include "platform/cp437.h"

// Besides a to z only three codes above 127 change; other bytes come back as they are.
uint8_t DosUpCase(uint8_t c) {
  if (c >= 'a' && c <= 'z') return static_cast<uint8_t>(c - 'a' + 'A');
  switch (c) {
    case 134: return 143;
    case 145: return 146;
    case 155: return 157;
    default: return c;
  }
}

std::string DosUpCaseText(const std::string& text) {
  std::string out = text;
  for (char& c : out) c = static_cast<char>(DosUpCase(static_cast<uint8_t>(c)));
  return out;
}

bool IsDosNameChar(uint8_t c) {
  if (c >= 128) return true;
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  // strchr also finds the ending NUL, so 0 has to be ruled out first.
  return c != 0 && std::strchr("!#$%&'()-@^_`{}~", c) != nullptr;
}

// Takes 1 to 8 characters, then optionally a dot and 1 to 3 more, with no small a to z. A second
// dot fails as a character: "A.B.C" passes the length checks with "B.C" as its extension, but not
// the loop.
bool IsValidDosName(const std::string& name) {
  size_t dot = name.find('.');
  size_t base = dot == std::string::npos ? name.size() : dot;
  if (base < 1 || base > 8) return false;
  if (dot != std::string::npos) {
    size_t ext = name.size() - dot - 1;
    if (ext < 1 || ext > 3) return false;
  }
  for (size_t i = 0; i < name.size(); ++i) {
    if (i == dot) continue;
    uint8_t c = static_cast<uint8_t>(name[i]);
    if (!IsDosNameChar(c) || (c >= 'a' && c <= 'z')) return false;
  }
  return true;
}

std::string PlainDosName(const std::string& host_name) {
  std::string cp;
  if (!Utf8ToCp437(host_name, &cp)) return "";
  std::string upper = DosUpCaseText(cp);
  return IsValidDosName(upper) ? upper : "";
}

namespace {

uint64_t Fnv1a(const std::string& bytes, uint64_t hash = 14695981039346656037ull) {
  for (char c : bytes) {
    hash ^= static_cast<uint8_t>(c);
    hash *= 1099511628211ull;
  }
  return hash;
}

// Up to `count` valid name characters of `text`, upper-cased.
std::string NameCharacters(const std::string& text, size_t count) {
  std::string out;
  for (char c : text) {
    if (out.size() == count) break;
    uint8_t u = DosUpCase(static_cast<uint8_t>(c));
    if (u != '?' && IsDosNameChar(u)) out.push_back(static_cast<char>(u));
  }
  return out;
}

}  // namespace

// Up to three usable characters, "~", hash digits up to eight places, then up to three characters
// of extension: "My Report.html" gives "MYR~", four digits and ".HTM". Leading dots are skipped,
// so ".bashrc" has the base "bashrc" and no extension.
std::string DosAlias(const std::string& host_name, int attempt) {
  std::string cp;
  Utf8ToCp437(host_name, &cp);  // characters CP437 lacks become "?", which is skipped
  size_t start = cp.find_first_not_of('.');
  if (start == std::string::npos) start = cp.size();
  size_t dot = cp.rfind('.');
  std::string base, ext;
  if (dot != std::string::npos && dot > start) {
    base = cp.substr(start, dot - start);
    ext = cp.substr(dot + 1);
  } else {
    base = cp.substr(start);
  }
  std::string alias = NameCharacters(base, 3) + "~";
  // Hashed from the host bytes, not the CP437 text, where different characters may all have become
  // "?". Attempt 0 depends on the name alone; later attempts carry the hash on over "#1", "#2" and
  // so on.
  uint64_t hash = Fnv1a(host_name);
  if (attempt > 0) hash = Fnv1a("#" + std::to_string(attempt), hash);
  static const char kDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  while (alias.size() < 8) {
    alias.push_back(kDigits[hash % 36]);
    hash /= 36;
  }
  std::string extension = NameCharacters(ext, 3);
  if (!extension.empty()) alias += "." + extension;
  return alias;
}

std::vector<std::string> AssignDosNames(const std::vector<std::string>& sorted_host_names,
                                        const ArrivalOf& arrival) {
  const size_t n = sorted_host_names.size();
  std::vector<std::string> names(n);
  std::vector<std::string> plain(n);
  std::unordered_map<std::string, size_t> owner;
  owner.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    plain[i] = PlainDosName(sorted_host_names[i]);
    if (plain[i].empty()) continue;
    auto [it, inserted] = owner.emplace(plain[i], i);
    // The entry spelled exactly as its DOS name wins over an earlier one.
    if (!inserted && sorted_host_names[i] == Cp437ToUtf8(plain[i], false)) it->second = i;
  }
  std::unordered_set<std::string> used;
  used.reserve(n);
  for (const auto& [name, i] : owner) {
    names[i] = name;
    used.insert(name);
  }

  // Who came first, asked once per entry and only on a clash.
  std::unordered_map<size_t, std::pair<int64_t, int64_t>> arrived;
  // Orders by arrival time, then by index, so equal times still give a strict order for the sort
  // below; without an arrival function the index alone decides.
  const auto earlier = [&](size_t a, size_t b) {
    if (arrival) {
      auto when = [&](size_t i) {
        auto it = arrived.find(i);
        if (it == arrived.end()) it = arrived.emplace(i, arrival(i)).first;
        return it->second;
      };
      auto wa = when(a), wb = when(b);
      if (wa != wb) return wa < wb;
    }
    return a < b;
  };

  // First candidates: an entry keeps its own unless a plain name or an earlier entry has it.
  std::unordered_map<std::string, size_t> first_owner;
  std::vector<size_t> later;
  for (size_t i = 0; i < n; ++i) {
    if (!names[i].empty()) continue;
    std::string alias = DosAlias(sorted_host_names[i], 0);
    if (used.count(alias)) {
      later.push_back(i);
      continue;
    }
    // When two entries want the same alias, the earlier arrival holds it and the other waits in
    // `later`, even if it was entered first.
    auto [it, inserted] = first_owner.emplace(std::move(alias), i);
    if (inserted) continue;
    size_t loser = i;
    if (earlier(i, it->second)) std::swap(loser, it->second);
    later.push_back(loser);
  }
  for (auto& [alias, i] : first_owner) {
    used.insert(alias);
    names[i] = std::move(alias);
  }
  // Retries go in order of arrival, so which entry gets which attempt does not hang on the listing
  // order when times differ.
  std::sort(later.begin(), later.end(), earlier);
  for (size_t i : later) {
    for (int attempt = 1;; ++attempt) {
      std::string alias = DosAlias(sorted_host_names[i], attempt);
      if (used.insert(alias).second) {
        names[i] = std::move(alias);
        break;
      }
    }
  }
  return names;
}

bool HasWildcards(const std::string& mask) {
  return mask.find_first_of("*?") != std::string::npos;
}

namespace {

// Spreads a name or mask over 8 + 3 places, blank-filled; "*" fills the rest of its part
// with "?". "." and ".." stand in the name places as they are.
void SpreadName(const std::string& text, char out[11]) {
  // Places left blank count in the comparison: "A.TXT" becomes "A", seven blanks and "TXT".
  // Characters past the eighth or third place are dropped.
  std::memset(out, ' ', 11);
  if (text == "." || text == "..") {
    std::memcpy(out, text.data(), text.size());
    return;
  }
  size_t dot = text.find('.');
  std::string base = text.substr(0, dot);
  std::string ext = dot == std::string::npos ? "" : text.substr(dot + 1);
  const auto fill = [](const std::string& part, char* places, size_t count) {
    for (size_t i = 0; i < part.size() && i < count; ++i) {
      if (part[i] == '*') {
        for (size_t k = i; k < count; ++k) places[k] = '?';
        return;
      }
      places[i] = static_cast<char>(DosUpCase(static_cast<uint8_t>(part[i])));
    }
  };
  fill(base, out, 8);
  fill(ext, out + 8, 3);
}

}  // namespace

// Compares place by place; "?" in the mask also matches a blank, so "A?" matches "A". "*" without
// a dot leaves the extension blank and matches only names that have none, while "*.*" matches
// every name.
bool MatchesDosMask(const std::string& name, const std::string& mask) {
  if (mask.empty()) return false;
  char n[11], m[11];
  SpreadName(name, n);
  SpreadName(mask, m);
  for (int i = 0; i < 11; ++i) {
    if (m[i] != '?' && m[i] != n[i]) return false;
  }
  return true;
}
