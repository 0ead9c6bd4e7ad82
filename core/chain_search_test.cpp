#include "core/chain_search.h"

#include <gtest/gtest.h>

#include "testing/session.h"

TEST(ChainSearchTest, ContainsValueComparesWholeValuesExactly) {
  StringList list = listOf({"ana", "", "Lisboa"});
  struct Case {
    const char* text;
    bool found;
  } cases[] = {
      {"ana", true},   {"", true},       {"Lisboa", true},  // last node too
      {"Ana", false},  {"ana ", false},  {"an", false},
      {"lisboa", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(containsValue(c.text, list.head), c.found) << c.text;
  }
  EXPECT_FALSE(containsValue("", nullptr));
}

TEST(ChainSearchTest, ContainsPairMatchesAnyTwoNeighbours) {
  StringList list = listOf({"Lisboa", "Tivoli", "Lisboa", "5", "100"});
  struct Case {
    const char* first;
    const char* second;
    bool found;
  } cases[] = {
      {"Lisboa", "Tivoli", true},
      {"Lisboa", "5", true},   // the second Lisboa
      {"5", "100", true},      // a pair inside a record
      {"Tivoli", "Lisboa", true},
      {"Lisboa", "100", false},  // not neighbours
      {"100", "", false},        // the last node begins no pair
      {"lisboa", "Tivoli", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(containsPair(c.first, c.second, list.head), c.found)
        << c.first << " / " << c.second;
  }
  EXPECT_FALSE(containsPair("", "", nullptr));
}
