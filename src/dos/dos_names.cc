#include "dos/dos_names.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <unordered_map>

#include "dos/cp437.h"
#include "dos/index_table.h"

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
  static const auto kAllowed = [] {
    std::array<bool, 256> allowed{};
    for (int i = 128; i < 256; ++i) allowed[i] = true;
    for (int i = 'A'; i <= 'Z'; ++i) allowed[i] = allowed[i - 'A' + 'a'] = true;
    for (int i = '0'; i <= '9'; ++i) allowed[i] = true;
    for (const char* p = "!#$%&'()-@^_`{}~"; *p; ++p) allowed[static_cast<uint8_t>(*p)] = true;
    return allowed;
  }();
  return kAllowed[c];
}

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
  if (host_name.size() <= 12 &&
      std::all_of(host_name.begin(), host_name.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);  // char is unsigned on some hosts
        return byte > 0 && byte < 0x80;
      })) {
    // Plain ASCII is CP437 as it stands.
    std::string upper = DosUpCaseText(host_name);
    return IsValidDosName(upper) ? upper : "";
  }
  if (host_name.size() > 12 * 4) return "";  // no 8.3 name takes so many UTF-8 bytes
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

void DosName::Set(std::string_view name) {
  size = static_cast<uint8_t>(std::min(name.size(), sizeof text));
  std::memcpy(text, name.data(), size);
}

std::vector<DosName> AssignDosNames(size_t count, const HostNameAt& host_at,
                                    const ArrivalOf& arrival) {
  std::vector<DosName> names(count);
  // Every name given so far, found by the name: plain names first, then first aliases.
  IndexTable given;
  const auto name_of = [&](uint32_t i) { return names[i].view(); };
  given.Reserve(count, name_of);
  // The entries that hold a plain name (an alias may be spelled like one).
  std::vector<bool> holds_plain(count, false);

  bool all_own = true;  // every host name is already its own DOS name
  for (size_t i = 0; i < count; ++i) {
    const std::string_view host = host_at(i);
    names[i].Set(PlainDosName(std::string(host)));
    all_own = all_own && names[i].view() == host;
  }
  // Host names differ from each other: then so do the names, and no alias is wanted.
  if (all_own) return names;
  constexpr size_t kAhead = 8;  // how far the table is fetched ahead of its use
  for (size_t i = 0; i < count; ++i) {
    if (i + kAhead < count && names[i + kAhead].size > 0) given.Prefetch(name_of(i + kAhead));
    if (names[i].size == 0) continue;
    const std::string plain(names[i].view());
    const uint32_t holder = given.FindOrInsert(static_cast<uint32_t>(i), name_of);
    if (holder == IndexTable::kNone) {
      holds_plain[i] = true;
    } else if (host_at(i) == Cp437ToUtf8(plain, false)) {
      // The entry spelled exactly as its DOS name wins over an earlier one.
      holds_plain[i] = true;
      given.Replace(plain, static_cast<uint32_t>(i), name_of);
      names[holder].size = 0;
      holds_plain[holder] = false;
    } else {
      names[i].size = 0;
    }
  }

  // Who came first, asked once per entry and only on a clash.
  std::unordered_map<size_t, std::pair<int64_t, int64_t>> arrived;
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
  std::vector<uint32_t> later;
  for (size_t i = 0; i < count; ++i) {
    if (holds_plain[i]) continue;
    const std::string alias = DosAlias(std::string(host_at(i)), 0);
    names[i].Set(alias);
    const uint32_t holder = given.FindOrInsert(static_cast<uint32_t>(i), name_of);
    if (holder == IndexTable::kNone) continue;
    if (holds_plain[holder] || !earlier(i, holder)) {
      names[i].size = 0;
      later.push_back(static_cast<uint32_t>(i));
    } else {
      given.Replace(alias, static_cast<uint32_t>(i), name_of);
      names[holder].size = 0;
      later.push_back(holder);
    }
  }
  std::sort(later.begin(), later.end(), earlier);
  for (uint32_t i : later) {
    const std::string host(host_at(i));
    for (int attempt = 1;; ++attempt) {
      const std::string alias = DosAlias(host, attempt);
      if (given.Find(alias, name_of) != IndexTable::kNone) continue;
      names[i].Set(alias);
      given.Insert(i, name_of);
      break;
    }
  }
  return names;
}

std::vector<std::string> AssignDosNames(const std::vector<std::string>& sorted_host_names,
                                        const ArrivalOf& arrival) {
  std::vector<DosName> names = AssignDosNames(
      sorted_host_names.size(), [&](size_t i) { return std::string_view(sorted_host_names[i]); },
      arrival);
  std::vector<std::string> out;
  out.reserve(names.size());
  for (const DosName& name : names) out.emplace_back(name.view());
  return out;
}

bool HasWildcards(const std::string& mask) {
  return mask.find_first_of("*?") != std::string::npos;
}

namespace {

// Spreads a name or mask over 8 + 3 places, blank-filled; "*" fills the rest of its part
// with "?". "." and ".." stand in the name places as they are.
void SpreadName(const std::string& text, char out[11]) {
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
