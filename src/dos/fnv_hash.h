#ifndef QUILLDEX_DOS_FNV_HASH_H_
#define QUILLDEX_DOS_FNV_HASH_H_

#include <cstdint>
#include <string_view>

/// The 64-bit FNV-1a hash's starting value.
inline constexpr uint64_t kFnvOffsetBasis = 14695981039346656037ull;

/// `hash` (a hash so far, or the starting value) carried on over `bytes` by FNV-1a: a hash
/// of text written to files and compared between runs, the same on every host.
inline uint64_t Fnv1a(std::string_view bytes, uint64_t hash = kFnvOffsetBasis) {
  for (char c : bytes) {
    hash ^= static_cast<uint8_t>(c);
    hash *= 1099511628211ull;
  }
  return hash;
}

#endif  // QUILLDEX_DOS_FNV_HASH_H_
