#include "dircore/sorted_runs.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "harness.h"
#include "process.h"

namespace {

using dircore::SortedRuns;

// Large enough that a few hundred fill memory and go to the file as runs.
struct Item {
  std::uint32_t key;
  std::array<char, 1020> rest;
};
bool key_before(const Item& left, const Item& right) { return left.key < right.key; }
using Sorter = SortedRuns<Item, key_before>;
constexpr std::size_t kInMemory = Sorter::kItemsInMemory;

// `count` distinct keys in no order, each item's bytes telling its key.
std::vector<std::uint32_t> shuffled_keys(std::size_t count) {
  std::vector<std::uint32_t> keys(count);
  std::iota(keys.begin(), keys.end(), 0);
  std::shuffle(keys.begin(), keys.end(), std::mt19937(7));
  return keys;
}

Item item_of(std::uint32_t key) {
  Item item{key, {}};
  item.rest.fill(static_cast<char>(key % 251));
  return item;
}

// Adds `keys`, takes them back, and returns the keys taken (items whose bytes do
// not match their key are left out).
std::vector<std::uint32_t> sorted_by(Sorter& sorter, const std::vector<std::uint32_t>& keys,
                                     Sorter::Taken expected = Sorter::Taken::all) {
  for (const std::uint32_t key : keys) EXPECT_TRUE(sorter.add(item_of(key))) << key;
  std::vector<std::uint32_t> taken;
  EXPECT_EQ(sorter.take_in_order([&](const Item& item) {
    if (item.rest == item_of(item.key).rest) taken.push_back(item.key);
    return true;
  }), expected);
  EXPECT_TRUE(sorter.empty());
  return taken;
}

std::vector<std::uint32_t> ascending(std::size_t count) {
  std::vector<std::uint32_t> keys(count);
  std::iota(keys.begin(), keys.end(), 0);
  return keys;
}

class SortedRunsTest : public ::testing::TestWithParam<std::size_t> {};

// In memory alone, exactly filling it, and in several runs with the rest in
// memory; the same sorter a second time, after its file was emptied.
TEST_P(SortedRunsTest, TakesEveryItemBackInOrderAndAgainAfterwards) {
  const std::size_t count = GetParam();
  Sorter sorter;
  EXPECT_EQ(sorted_by(sorter, shuffled_keys(count)), ascending(count));
  EXPECT_EQ(sorted_by(sorter, shuffled_keys(count / 2)), ascending(count / 2));
}

INSTANTIATE_TEST_SUITE_P(Counts, SortedRunsTest,
                         ::testing::Values(0, 10, kInMemory, kInMemory + 1, 3 * kInMemory + 17));

TEST(SortedRuns, WithoutATemporaryFileKeepsWhatMemoryHoldsAndRefusesTheRest) {
  test_support::TempDir dir;
  const std::string folder = dircore::temporary_folder();
  ::setenv("TMPDIR", (dir.path() / "missing").c_str(), 1);
  Sorter sorter;
  const std::vector<std::uint32_t> keys = shuffled_keys(kInMemory + 2);
  for (std::size_t i = 0; i < kInMemory; ++i) ASSERT_TRUE(sorter.add(item_of(keys[i])));
  EXPECT_FALSE(sorter.add(item_of(keys[kInMemory])));
  EXPECT_FALSE(sorter.add(item_of(keys[kInMemory + 1])));  // nor any after it
  ::setenv("TMPDIR", folder.c_str(), 1);
  std::vector<std::uint32_t> kept(keys.begin(), keys.begin() + kInMemory);
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(sorted_by(sorter, {}), kept);
}

TEST(SortedRuns, StopsWhereToldAndLetsTheRestGo) {
  Sorter sorter;
  for (const std::uint32_t key : shuffled_keys(2 * kInMemory + 5)) sorter.add(item_of(key));
  std::vector<std::uint32_t> taken;
  EXPECT_EQ(sorter.take_in_order([&](const Item& item) {
    taken.push_back(item.key);
    return taken.size() < 100;
  }), Sorter::Taken::stopped);
  EXPECT_EQ(taken, ascending(100));
  EXPECT_TRUE(sorter.empty());
}

ssize_t failing_pread(int, void*, std::size_t, off_t) {
  errno = EIO;
  return -1;
}

TEST(SortedRuns, RunThatCannotBeReadBackIsToldAndNothingIsGiven) {
  Sorter sorter;
  for (const std::uint32_t key : shuffled_keys(kInMemory + 5)) sorter.add(item_of(key));
  // The tables the run uses stay for the rest of it.
  static const dircore::SystemCalls real = dircore::system_calls();
  static dircore::SystemCalls failing = real;
  failing.pread = failing_pread;
  dircore::set_system_calls(failing);
  int given = 0;
  const Sorter::Taken taken = sorter.take_in_order([&](const Item&) { return ++given > 0; });
  dircore::set_system_calls(real);
  EXPECT_EQ(taken, Sorter::Taken::unreadable);
  EXPECT_EQ(given, 0);
  EXPECT_TRUE(sorter.empty());
}

}  // namespace
