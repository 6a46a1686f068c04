#include "dos/dos_names.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <unordered_map>

#include "dos/cp437.h"
#include "dos/fnv_hash.h"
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
                                    const ArrivalOf& arrival, const HeldNameAt& held_at) {
  std::vector<DosName> names(count);
  // Every name given so far, found by the name.
  IndexTable given;
  const auto name_of = [&](uint32_t i) { return names[i].view(); };
  given.Reserve(count, name_of);

  // The names held since the last run come first, and stay: a second entry holding the same
  // one (a store that went wrong) is new to the directory after all.
  std::vector<bool> held(count, false);
  size_t held_count = 0;
  if (held_at) {
    // Mostly every entry holds its own host name, as the run before found it: host names
    // differ from each other, and so do the names, with no table to tell.
    bool all_own = true;
    for (size_t i = 0; all_own && i < count; ++i) {
      const std::string_view name = held_at(i);
      all_own = !name.empty() && name == host_at(i) && name.size() <= sizeof names[i].text;
    }
    if (all_own) {
      for (size_t i = 0; i < count; ++i) names[i].Set(host_at(i));
      return names;
    }
    for (size_t i = 0; i < count; ++i) {
      const std::string_view name = held_at(i);
      if (name.empty() || name.size() > sizeof names[i].text ||
          !IsValidDosName(std::string(name))) {
        continue;
      }
      names[i].Set(name);
      if (given.FindOrInsert(static_cast<uint32_t>(i), name_of) != IndexTable::kNone) {
        names[i].size = 0;
        continue;
      }
      held[i] = true;
      ++held_count;
    }
    if (held_count == count) return names;
  }

  // Each new entry wants its plain name, when it has one, then its aliases in turn.
  // attempt[i]: -1 for the plain name, else the alias candidate it stands at.
  std::vector<int> attempt(count, 0);
  bool all_own = held_count == 0;  // every host name is already its own DOS name
  for (size_t i = 0; i < count; ++i) {
    if (held[i]) continue;
    const std::string_view host = host_at(i);
    names[i].Set(PlainDosName(std::string(host)));
    if (names[i].size > 0) attempt[i] = -1;
    all_own = all_own && names[i].view() == host;
  }
  // Host names differ from each other: then so do the names, and no alias is wanted.
  if (all_own) return names;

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

  // Each new entry asks for its candidates in turn; a name asked for twice goes to the one
  // that came first, and the other goes on to its next candidate. A name held since the last
  // run is never given up. So the names come out as if the new entries had chosen one after
  // another in the order they came, each its first free candidate, however long the chains
  // of clashes are; and arrival times are read only for the entries that clash.
  std::vector<uint32_t> asking;
  constexpr size_t kAhead = 8;  // how far the table is fetched ahead of its use
  for (size_t start = 0; start < count; ++start) {
    if (held[start]) continue;
    if (start + kAhead < count && names[start + kAhead].size > 0) {
      given.Prefetch(name_of(static_cast<uint32_t>(start + kAhead)));
    }
    asking.push_back(static_cast<uint32_t>(start));
    while (!asking.empty()) {
      const uint32_t i = asking.back();
      asking.pop_back();
      if (names[i].size == 0) names[i].Set(DosAlias(std::string(host_at(i)), attempt[i]));
      const uint32_t holder = given.FindOrInsert(i, name_of);
      if (holder == IndexTable::kNone) continue;
      uint32_t loser = i;
      if (!held[holder] && earlier(i, holder)) {
        given.Replace(names[i].view(), i, name_of);
        loser = holder;
      }
      names[loser].size = 0;
      ++attempt[loser];
      asking.push_back(loser);
    }
  }
  return names;
}

std::vector<std::string> AssignDosNames(const std::vector<std::string>& sorted_host_names,
                                        const ArrivalOf& arrival,
                                        const std::vector<std::string>& held) {
  HeldNameAt held_at = nullptr;
  if (!held.empty()) held_at = [&](size_t i) { return std::string_view(held[i]); };
  std::vector<DosName> names = AssignDosNames(
      sorted_host_names.size(), [&](size_t i) { return std::string_view(sorted_host_names[i]); },
      arrival, held_at);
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
