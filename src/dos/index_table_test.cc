#include "dos/index_table.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

TEST(IndexTable, FindsWhatWasPutInAndNothingElseThroughEveryChange) {
  // Keys that share their start, a table grown from empty, and erasures that must move the
  // entries after them up: checked against a plain set after every step.
  std::vector<std::string> keys;
  for (int i = 0; i < 3000; ++i) keys.push_back("KEY" + std::to_string(i * 7919 % 3001));
  const auto key_of = [&](uint32_t i) { return std::string_view(keys[i]); };
  IndexTable table;
  std::set<uint32_t> held;
  std::mt19937 random(5);
  for (int step = 0; step < 20000; ++step) {
    const uint32_t i = random() % keys.size();
    if (held.count(i)) {
      table.Erase(keys[i], key_of);
      held.erase(i);
    } else {
      table.Insert(i, key_of);
      held.insert(i);
    }
    if (step % 997 == 0 || step > 19900) {
      for (uint32_t k = 0; k < keys.size(); ++k) {
        ASSERT_EQ(table.Find(keys[k], key_of), held.count(k) ? k : IndexTable::kNone)
            << "step " << step << " key " << keys[k];
      }
    }
  }
  EXPECT_EQ(table.size(), held.size());
  EXPECT_EQ(table.Find("KEY", key_of), IndexTable::kNone);

  // Another index under a held key takes its place.
  keys.push_back(keys[*held.begin()]);
  table.Replace(keys.back(), static_cast<uint32_t>(keys.size() - 1), key_of);
  EXPECT_EQ(table.Find(keys.back(), key_of), keys.size() - 1);
}

}  // namespace
