// dirimport's finder of entries that may hold a text: what it finds is what the
// caller confirms, asked in tag order, whatever the hashes do.
#include "duplicate_finder.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

// Every text has the same hash: each lookup meets every entry noted.
std::uint64_t one_hash_for_all(std::string_view) { return 0x0123456789ABCDEFu; }

// Texts by tag, as the caller knows them, and the tags asked about.
struct Texts {
  std::map<DuplicateFinder::Tag, std::string> by_tag;
  // Holds the questions of the latest lookup only; mutable because find is const and is also
  // called on const Texts.
  mutable std::vector<DuplicateFinder::Tag> asked;

  // The map hands out its tags in ascending order, whatever order a test lists them in. Sorting
  // comes after the last note and before any lookup.
  void note_all(DuplicateFinder& finder) const {
    for (const auto& [tag, text] : by_tag) finder.note(text, tag);
    finder.sort();
  }
  std::optional<DuplicateFinder::Tag> find(const DuplicateFinder& finder,
                                           const std::string& text) const {
    asked.clear();
    // The finder proposes a tag and this callback confirms it by comparing whole texts; at()
    // throws if the tag was never noted.
    return finder.find(text, [&](DuplicateFinder::Tag tag) {
      asked.push_back(tag);
      return by_tag.at(tag) == text;
    });
  }
};

TEST(DuplicateFinder, CollidingHashesAreToldApartByTheirBytes) {
  constexpr DuplicateFinder::Tag kLast = DuplicateFinder::kTagLimit - 1;
  const Texts texts{{{7, "Smith"}, {3, "Jones"}, {5, "Smith"}, {kLast, "Lee"}}, {}};
  DuplicateFinder finder(one_hash_for_all);
  texts.note_all(finder);

  // Tags 5 and 7 both hold Smith. With one hash for all, tag 3 is asked and denied, 5 is
  // confirmed, and 7 is never reached.
  EXPECT_EQ(texts.find(finder, "Smith"), 5u);
  EXPECT_EQ(texts.asked, (std::vector<DuplicateFinder::Tag>{3, 5}));
  EXPECT_EQ(texts.find(finder, "Lee"), kLast);
  EXPECT_EQ(texts.find(finder, "Brown"), std::nullopt);
  // A text that no entry holds is denied by all four, up to the highest tag below the limit.
  EXPECT_EQ(texts.asked, (std::vector<DuplicateFinder::Tag>{3, 5, 7, kLast}));
}

TEST(DuplicateFinder, TheRealHashAsksOnlyAboutEqualTexts) {
  Texts texts;
  for (DuplicateFinder::Tag tag = 0; tag < 20000; ++tag) {
    texts.by_tag[tag] = "L" + std::to_string(tag) + std::string(130, ' ');
  }
  DuplicateFinder finder;
  texts.note_all(finder);
  for (DuplicateFinder::Tag tag = 0; tag < 20000; tag += 97) {
    EXPECT_EQ(texts.find(finder, texts.by_tag[tag]), tag);
    // A single question means that none of the other 19,999 texts was taken for a candidate.
    EXPECT_EQ(texts.asked, std::vector<DuplicateFinder::Tag>{tag});
  }
  for (int other = 20000; other < 40000; ++other) {
    EXPECT_EQ(texts.find(finder, "L" + std::to_string(other) + std::string(130, ' ')),
              std::nullopt);
    ASSERT_EQ(texts.asked, std::vector<DuplicateFinder::Tag>{});
  }
}

TEST(DuplicateFinder, TextsThatDifferInOneByteOrInLengthHashApart) {
  const std::string text(140, ' ');
  // 140 spaces, 139 spaces and 140 one-byte changes make 142 hashes; sorting puts equal ones side
  // by side for adjacent_find.
  std::vector<std::uint64_t> hashes{text_hash(text), text_hash(text.substr(1))};
  for (std::size_t at = 0; at < text.size(); ++at) {
    std::string changed = text;
    changed[at] = '!';
    hashes.push_back(text_hash(changed));
  }
  std::ranges::sort(hashes);
  EXPECT_EQ(std::ranges::adjacent_find(hashes), hashes.end());
}

TEST(DuplicateFinder, AClearedFinderFindsNothing) {
  DuplicateFinder finder(one_hash_for_all);
  finder.note("Smith", 1);
  finder.sort();
  finder.clear();
  // The callback accepts any tag, so an entry that outlived clear would be returned.
  EXPECT_EQ(finder.find("Smith", [](DuplicateFinder::Tag) { return true; }), std::nullopt);
}

}  // namespace
