#ifndef QUILLDEX_DOS_DOS_NAMES_H_
#define QUILLDEX_DOS_DOS_NAMES_H_

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

/// Upper-cases one CP437 character as the program does: a-z and the three national letters
/// (134 -> 143, 145 -> 146, 155 -> 157); every other code is kept.
uint8_t DosUpCase(uint8_t c);

/// Every character through DosUpCase.
std::string DosUpCaseText(const std::string& text);

/// True for a character allowed in a DOS name: a letter, a digit, a code from 128 to 255 or
/// one of ! # $ % & ' ( ) - @ ^ _ ` { } ~.
bool IsDosNameChar(uint8_t c);

/// True for a valid upper-case 8.3 name: 1 to 8 name characters, optionally a dot and 1 to
/// 3 more.
bool IsValidDosName(const std::string& name);

/// The DOS name a host name (UTF-8 bytes) has when it can stand for itself: converted to
/// CP437 and upper-cased, when that is a valid 8.3 name. Empty when it needs an alias.
std::string PlainDosName(const std::string& host_name);

/// Alias candidate `attempt` (0 first, then 1, 2, ... on a clash) of a host name.
///
/// An alias is up to 3 name characters from the start of the host name's base, a "~", and
/// base-36 characters of a 64-bit FNV-1a hash of the host name's bytes filling the base to
/// 8 characters; then a dot and up to 3 name characters from the start of the host name's
/// last extension, when it has one. Characters that are not valid in DOS names are skipped;
/// leading dots are not taken as an extension separator. Attempts after the first hash the
/// host name followed by "#" and the attempt number. So ".register.new" gives
/// "REG~xxxx.NEW", and the alias depends on nothing but the host name.
std::string DosAlias(const std::string& host_name, int attempt);

/// When entry i came into its directory, as a sortable pair (seconds, nanoseconds); earlier
/// is smaller.
using ArrivalOf = std::function<std::pair<int64_t, int64_t>(size_t i)>;

/// A DOS name held in place: up to 12 characters, no more memory.
struct DosName {
  char text[12];
  uint8_t size = 0;
  std::string_view view() const { return std::string_view(text, size); }
  /// `name` must have at most 12 characters.
  void Set(std::string_view name);
};

/// Host name i of a directory's entries.
using HostNameAt = std::function<std::string_view(size_t i)>;

/// The DOS name entry i held at the last run, kept in the run's own store; empty when it
/// held none (it is new to the directory, or no store is kept).
using HeldNameAt = std::function<std::string_view(size_t i)>;

/// DOS names for all `count` entries of one directory, given their host names in ascending
/// byte order; result i belongs to host name i.
///
/// An entry keeps the name it held at the last run (`held_at`), whatever else the directory
/// holds now; a held name given twice stays with the first in byte order, and the other is
/// new. Every new entry takes, of its candidates (its plain name when that is valid, then
/// its aliases in turn), the first that no entry holds and no new entry that came earlier
/// wants: the one that came first (by `arrival`, then byte order; byte order alone without
/// `arrival`) keeps a contested name, also against an entry spelled as that name, and the
/// others go on to their next candidate. So an entry that arrives later never takes a name
/// that an earlier one holds, however the clashes chain. `arrival` is asked only about
/// entries that clash. Besides the result, it takes a few bytes an entry.
std::vector<DosName> AssignDosNames(size_t count, const HostNameAt& host_at,
                                    const ArrivalOf& arrival = nullptr,
                                    const HeldNameAt& held_at = nullptr);

/// The same over a list of host names; `held`, when not empty, has one name a host name.
std::vector<std::string> AssignDosNames(const std::vector<std::string>& sorted_host_names,
                                        const ArrivalOf& arrival = nullptr,
                                        const std::vector<std::string>& held = {});

/// True when the mask holds "*" or "?".
bool HasWildcards(const std::string& mask);

/// Matches a DOS name (8.3, or "." / "..") against a DOS wildcard mask as DOS does: both
/// are spread over 8 name and 3 extension places, "*" fills the rest of its part with "?",
/// and "?" matches any character or none. "*.*" matches every name; "*" only names without
/// an extension. The mask is compared in upper case.
bool MatchesDosMask(const std::string& name, const std::string& mask);

#endif  // QUILLDEX_DOS_DOS_NAMES_H_
