#include "dos/text_store.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

// Readers on other threads keep views into a directory's names: whatever the store does
// while they hold it, the bytes they see stay as they were.
TEST(TextStore, HeldTextsStayAsTheyWere) {
  TextStore store;
  const std::string first(300, 'a');
  const uint32_t at_first = store.Add(first);
  const uint32_t at_last = store.Add("last");
  const std::string_view first_view = store.At(at_first, first.size());
  const std::string_view last_view = store.At(at_last, 4);
  TextStore::Hold hold = store.HoldTexts();

  // Dropped and written over: not while held.
  store.DropFrom(at_last);
  store.Add("over");
  EXPECT_EQ(last_view, "last");
  // A store that grows by many blocks, then is cleared.
  for (int i = 0; i < 2000; ++i) store.Add(std::string(1000, 'x'));
  store.Clear();
  EXPECT_EQ(first_view, first);
  EXPECT_EQ(last_view, "last");

  // Without a hold, a dropped text makes room for the next.
  TextStore unheld;
  unheld.Add("keep");
  const uint32_t dropped = unheld.Add("gone");
  unheld.DropFrom(dropped);
  EXPECT_EQ(unheld.Add("next"), dropped);
}

// A reserved store keeps every text as given, past its first block too, with room asked
// beyond the largest block cut to it; reserving a store that holds texts changes nothing.
TEST(TextStore, ReservedStoreKeepsEveryText) {
  for (const size_t reserve : {size_t{1}, size_t{37}, size_t{5000}, TextStore::kMaxBlock * 3}) {
    TextStore store;
    store.Reserve(reserve);
    std::vector<std::pair<uint32_t, std::string>> kept;
    for (int i = 0; i < 3000; ++i) {
      std::string text = std::to_string(i) + std::string(static_cast<size_t>(i % 50), 'n');
      kept.emplace_back(store.Add(text), text);
      if (i == 10) store.Reserve(1 << 16);
    }
    for (const auto& [at, text] : kept) ASSERT_EQ(store.At(at, text.size()), text) << reserve;
  }
}
