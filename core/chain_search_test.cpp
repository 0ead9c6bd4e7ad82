#include "core/chain_search.h"

#include <gtest/gtest.h>

#include "core/list_arena.h"
#include "testing/session.h"

TEST(ChainSearchTest, ContainsValueComparesWholeValuesExactly) {
  ListArena arena;
  StringList list = listOf({"ana", "", "Alton"});
  arena.indexes.watch(&list);
  struct Case {
    const char* text;
    bool found;
  } cases[] = {
      {"ana", true},  {"", true},      {"Alton", true},  // last node too
      {"Ana", false}, {"ana ", false}, {"an", false},   {"alton", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(containsValue(c.text, list.head), c.found) << c.text;
  }
  EXPECT_FALSE(containsValue("", nullptr));
}

TEST(ChainSearchTest, ContainsPairMatchesAnyTwoNeighbours) {
  ListArena arena;
  StringList list = listOf({"Alton", "Inn", "Alton", "5", "100"});
  arena.indexes.watch(&list);
  struct Case {
    const char* first;
    const char* second;
    bool found;
  } cases[] = {
      {"Alton", "Inn", true},   {"Alton", "5", true},  // the second Alton
      {"5", "100", true},                              // a pair inside a record
      {"Inn", "Alton", true},   {"Alton", "100", false},  // not neighbours
      {"100", "", false},  // the last node begins no pair
      {"lisboa", "Inn", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(containsPair(c.first, c.second, list.head), c.found)
        << c.first << " / " << c.second;
  }
  EXPECT_FALSE(containsPair("", "", nullptr));
}

// The index must keep answering as the walk does while the list grows by
// appends and by splices of chains, with repeated, empty and near-equal
// values, and pairs that straddle a splice.
TEST(ChainSearchTest, TheIndexAnswersAsTheWalkWhileTheListGrows) {
  const std::vector<std::string> words = {"",  "a",  "b",     "ab",
                                          "A", "a ", "Alton", "5"};
  auto checkAll = [&](const StringList& list, const std::string& when) {
    for (const std::string& first : words) {
      EXPECT_EQ(containsValue(first, list.head),
                walkContainsValue(first, list.head))
          << when << ": value '" << first << "'";
      for (const std::string& second : words) {
        EXPECT_EQ(containsPair(first, second, list.head),
                  walkContainsPair(first, second, list.head))
            << when << ": pair '" << first << "' '" << second << "'";
      }
    }
  };
  uint64_t seed = 7;
  auto draw = [&seed, &words] {
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    return words[(seed >> 33) % words.size()];
  };
  ListArena arena;
  StringList list;
  arena.indexes.watch(&list);
  list.append(draw());
  checkAll(list, "one value");  // builds the index
  for (int round = 0; round < 200; ++round) {
    if (round % 3 == 0) {
      list.append(draw());
    } else {
      StringList chain;
      for (int i = round % 5; i >= 0; --i) chain.append(draw());
      list.splice(chain.head);
    }
    checkAll(list, "round " + std::to_string(round));
  }
}
