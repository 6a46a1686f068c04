/*
 * Packs the DOS and host names of entries where the two differ end to end into one string and
 * finds a host name by binary search over offsets into it, so Seal has to come after the last Add
 * and before the first Of.
 */
#include "register/entry_host_names.h"

#include <algorithm>
#include <limits>

void EntryHostNames::Add(std::string_view dos, std::string_view host) {
  if (host == dos || dos.size() > std::numeric_limits<uint8_t>::max() ||
      host.size() > std::numeric_limits<uint16_t>::max() ||
      text_.size() + dos.size() + host.size() > std::numeric_limits<uint32_t>::max()) {
    return;
  }
  Pair pair;
  pair.dos_at = static_cast<uint32_t>(text_.size());
  pair.dos_size = static_cast<uint8_t>(dos.size());
  text_.append(dos);
  pair.host_at = static_cast<uint32_t>(text_.size());
  pair.host_size = static_cast<uint16_t>(host.size());
  text_.append(host);
  pairs_.push_back(pair);
}

void EntryHostNames::Seal() {
  const auto by_dos = [&](const Pair& a, const Pair& b) { return Dos(a) < Dos(b); };
  // A listing in host name order mostly is in DOS name order already.
  if (!std::is_sorted(pairs_.begin(), pairs_.end(), by_dos)) {
    std::sort(pairs_.begin(), pairs_.end(), by_dos);
  }
}

std::string_view EntryHostNames::Of(std::string_view dos) const {
  const auto at = std::lower_bound(pairs_.begin(), pairs_.end(), dos,
                                   [&](const Pair& pair, std::string_view name) {
                                     return Dos(pair) < name;
                                   });
  // lower_bound gives the first pair not below the name, which may be another entry's, so equality
  // is tested too. A miss hands back the caller's own view.
  if (at == pairs_.end() || Dos(*at) != dos) return dos;
  return {text_.data() + at->host_at, at->host_size};
}
