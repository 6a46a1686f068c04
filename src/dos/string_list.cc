/*
 * Appends texts after two memory checks, turning failure into result codes.
 */
#include "dos/string_list.h"

#include <new>

#include "dos/memory.h"

int StringList::Add(const std::string& text) {
  if (!MemoryAvailable(sizeof(std::string))) return kNoMemoryForElement;
  if (!MemoryAvailable(text.size() + 1)) return kNoMemoryForText;
  try {
    items_.push_back(text);
  } catch (const std::bad_alloc&) {
    return kNoMemoryForText;
  }
  return kAdded;
}

void StringList::Destroy() {
  // The swap gives back the capacity too, which clear() would keep.
  std::vector<std::string>().swap(items_);
}
