#ifndef QUILLDEX_PLATFORM_INDEX_TABLE_H_
#define QUILLDEX_PLATFORM_INDEX_TABLE_H_

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

/// A hash set of indices into the caller's own table, each found by a text key that the
/// caller derives from the index (`key_of(index)`, the same function on every call): four
/// bytes an entry, the keys themselves never copied. Open addressing with linear probing,
/// kept at most half full.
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
    if ((count_ + 1) * 2 > slots_.size()) Rebuild(slots_.empty() ? 16 : slots_.size() * 2, key_of);
    Place(index, key_of(index));
    ++count_;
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
    const size_t mask = slots_.size() - 1;
    // Entries after the hole that would no longer be found move up into it.
    for (size_t next = (hole + 1) & mask; slots_[next] != 0; next = (next + 1) & mask) {
      const size_t home = Hash(key_of(slots_[next] - 1)) & mask;
      if (((next - home) & mask) >= ((next - hole) & mask)) {
        slots_[hole] = slots_[next];
        hole = next;
      }
    }
    slots_[hole] = 0;
    --count_;
  }

  /// Room for `count` indices without growing.
  template <class KeyOf>
  void Reserve(size_t count, const KeyOf& key_of) {
    size_t size = 16;
    while (size < count * 2) size *= 2;
    if (size > slots_.size()) Rebuild(size, key_of);
  }

  void Clear() {
    std::vector<uint32_t>().swap(slots_);
    count_ = 0;
  }

  size_t size() const { return count_; }

 private:
  static constexpr size_t kNowhere = SIZE_MAX;

  static size_t Hash(std::string_view key) { return std::hash<std::string_view>()(key); }

  template <class KeyOf>
  size_t Position(std::string_view key, const KeyOf& key_of) const {
    if (slots_.empty()) return kNowhere;
    const size_t mask = slots_.size() - 1;
    for (size_t at = Hash(key) & mask;; at = (at + 1) & mask) {
      const uint32_t held = slots_[at];
      if (held == 0) return kNowhere;
      if (key_of(held - 1) == key) return at;
    }
  }

  void Place(uint32_t index, std::string_view key) {
    const size_t mask = slots_.size() - 1;
    size_t at = Hash(key) & mask;
    while (slots_[at] != 0) at = (at + 1) & mask;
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

#endif  // QUILLDEX_PLATFORM_INDEX_TABLE_H_
