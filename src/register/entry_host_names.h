#ifndef QUILLDEX_REGISTER_ENTRY_HOST_NAMES_H_
#define QUILLDEX_REGISTER_ENTRY_HOST_NAMES_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

/// The host names of a directory's entries that are spelled otherwise than their DOS names,
/// taken from one listing of the directory (DiskInterface::VisitHostNames), so that a
/// directory's files need no look-up each. An entry spelled as its DOS name costs nothing.
class EntryHostNames {
 public:
  /// Records an entry's names; nothing when the host name is the DOS name. Then Seal.
  void Add(std::string_view dos, std::string_view host);
  /// Makes the names ready for Of, once all are added.
  void Seal();

  /// The host name of the entry of DOS name `dos`: its DOS name when it is spelled so, or
  /// when the listing did not hold it.
  std::string_view Of(std::string_view dos) const;

 private:
  struct Pair {
    uint32_t dos_at = 0;
    uint32_t host_at = 0;
    uint16_t host_size = 0;
    uint8_t dos_size = 0;
  };
  std::string_view Dos(const Pair& pair) const { return {text_.data() + pair.dos_at, pair.dos_size}; }

  std::string text_;  // the names, one after another
  std::vector<Pair> pairs_;  // by DOS name once sealed
};

#endif  // QUILLDEX_REGISTER_ENTRY_HOST_NAMES_H_
