#ifndef QUILLDEX_DOS_INDEX_TABLE_H_
#define QUILLDEX_DOS_INDEX_TABLE_H_

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

/// A hash set of indices into the caller's own table, each found by a text key that the
/// caller derives from the index (`key_of(index)`, the same function on every call): some six
/// bytes an entry, the keys themselves never copied. Open addressing with linear probing,
/// kept at most two thirds full.
class IndexTable {
 public:
  static constexpr uint32_t kNone = UINT32_MAX;

  /// The index whose key is `key`, or kNone.
  template <class KeyOf>
  uint32_t Find(std::string_view key, const KeyOf& key_of) const {
    const size_t at = Position(key, key_of);
    return at == kNowhere ? kNone : slots_[at] - 1;
  }

  /// Adds an index whose key is not in the table yet.
  template <class KeyOf>
  void Insert(uint32_t index, const KeyOf& key_of) {
    if ((count_ + 1) * 3 > slots_.size() * 2) {
      Rebuild(std::max<size_t>(16, slots_.size() + slots_.size() / 2), key_of);
    }
    Place(index, key_of(index));
    ++count_;
  }

  /// Adds `index` unless an index with its key is in the table already; gives that one, or
  /// kNone when `index` went in.
  template <class KeyOf>
  uint32_t FindOrInsert(uint32_t index, const KeyOf& key_of) {
    if ((count_ + 1) * 3 > slots_.size() * 2) {
      Rebuild(std::max<size_t>(16, slots_.size() + slots_.size() / 2), key_of);
    }
    const std::string_view key = key_of(index);
    size_t at = Home(key);
    for (; slots_[at] != 0; at = Next(at)) {
      if (key_of(slots_[at] - 1) == key) return slots_[at] - 1;
    }
    slots_[at] = index + 1;
    ++count_;
    return kNone;
  }

  /// Asks the processor to fetch where a search for `key` begins, so that a loop over many
  /// keys can ask a few keys ahead and not wait for memory at each one.
  void Prefetch(std::string_view key) const {
    if (!slots_.empty()) __builtin_prefetch(&slots_[Home(key)], 1);
  }

  /// Makes the entry whose key is `key` hold `index` (whose key is the same).
  template <class KeyOf>
  void Replace(std::string_view key, uint32_t index, const KeyOf& key_of) {
    const size_t at = Position(key, key_of);
    if (at != kNowhere) slots_[at] = index + 1;
  }

  /// Removes the index whose key is `key`, when there is one.
  template <class KeyOf>
  void Erase(std::string_view key, const KeyOf& key_of) {
    size_t hole = Position(key, key_of);
    if (hole == kNowhere) return;
    const size_t size = slots_.size();
    const auto distance = [size](size_t from, size_t to) {
      return to >= from ? to - from : to + size - from;
    };
    // Entries after the hole that would no longer be found move up into it.
    for (size_t next = Next(hole); slots_[next] != 0; next = Next(next)) {
      const size_t home = Home(key_of(slots_[next] - 1));
      if (distance(home, next) >= distance(hole, next)) {
        slots_[hole] = slots_[next];
        hole = next;
      }
    }
    slots_[hole] = 0;
    --count_;
  }

  /// Room for `count` indices, and some more, without growing.
  template <class KeyOf>
  void Reserve(size_t count, const KeyOf& key_of) {
    count += count / 16 + 8;
    const size_t size = std::max<size_t>(16, count + count / 2 + 1);
    if (size > slots_.size()) Rebuild(size, key_of);
  }

  void Clear() {
    std::vector<uint32_t>().swap(slots_);
    count_ = 0;
  }

  size_t size() const { return count_; }

 private:
  static constexpr size_t kNowhere = SIZE_MAX;

  /// Where a key's search begins: its hash spread over the table.
  size_t Home(std::string_view key) const {
    const uint64_t hash = std::hash<std::string_view>()(key);
    return static_cast<size_t>((static_cast<unsigned __int128>(hash) * slots_.size()) >> 64);
  }
  size_t Next(size_t at) const { return at + 1 == slots_.size() ? 0 : at + 1; }

  template <class KeyOf>
  size_t Position(std::string_view key, const KeyOf& key_of) const {
    if (slots_.empty()) return kNowhere;
    for (size_t at = Home(key);; at = Next(at)) {
      const uint32_t held = slots_[at];
      if (held == 0) return kNowhere;
      if (key_of(held - 1) == key) return at;
    }
  }

  void Place(uint32_t index, std::string_view key) {
    size_t at = Home(key);
    while (slots_[at] != 0) at = Next(at);
    slots_[at] = index + 1;
  }

  template <class KeyOf>
  void Rebuild(size_t size, const KeyOf& key_of) {
    std::vector<uint32_t> old(size, 0);
    old.swap(slots_);
    for (uint32_t held : old) {
      if (held != 0) Place(held - 1, key_of(held - 1));
    }
  }

  std::vector<uint32_t> slots_;  // index + 1; 0 for a free place
  size_t count_ = 0;
};

#endif  // QUILLDEX_DOS_INDEX_TABLE_H_
