#ifndef QUILLDEX_DOS_STRING_LIST_H_
#define QUILLDEX_DOS_STRING_LIST_H_

#include <string>
#include <vector>

/// An ordered in-memory list of texts.
class StringList {
 public:
  enum AddResult { kAdded = 0, kNoMemoryForElement = 1, kNoMemoryForText = 2 };

  /// Appends the text at the end; kAdded, or one of the want-of-memory results.
  int Add(const std::string& text);
  /// The number of elements.
  size_t Count() const { return items_.size(); }
  /// Element i, counted from 1.
  const std::string& Element(size_t i) const { return items_[i - 1]; }
  /// Frees every element; the list is empty afterwards.
  void Destroy();

 private:
  std::vector<std::string> items_;
};

#endif  // QUILLDEX_DOS_STRING_LIST_H_
