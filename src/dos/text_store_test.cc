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


// Room kept after a text and written later holds what was written, in whichever block the
// text went, and nothing around it changes.
TEST(TextStore, RoomWrittenLaterHoldsWhatWasWritten) {
  TextStore store;
  std::vector<std::pair<uint32_t, std::string>> kept;
  for (int i = 0; i < 5000; ++i) {
    const std::string host = "name " + std::to_string(i);
    const uint32_t at = store.Add(host + std::string(12, '\0'));
    const std::string dos = "N~" + std::to_string(i);
    store.Write(at + static_cast<uint32_t>(host.size()), dos);
    kept.emplace_back(at, host + dos);
  }
  for (const auto& [at, both] : kept) ASSERT_EQ(store.At(at, both.size()), both);
}
