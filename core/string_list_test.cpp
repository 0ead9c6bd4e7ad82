/*
 * Checks where a list's links point after appends, splices and a reset. An append moves `tail` to
 * the new node, while a splice into a filled list leaves `tail` behind and grows the chain at its
 * true end. Nodes are compared by address where they must be linked in place, not copied.
 */
#include "core/string_list.h"

#include <gtest/gtest.h>

#include "testing/session.h"

TEST(StringListTest, AppendLinksEachNodeAfterTheTail) {
  StringList list;
  list.append("a");
  StringNode* first = list.head;
  EXPECT_EQ(list.tail, first);
  EXPECT_EQ(first->next(), nullptr);
  EXPECT_EQ(first->prev(), nullptr);

  // An empty value still gets a node of its own, so the walk below finds three.
  list.append("");
  list.append("c");
  EXPECT_EQ(valuesOf(list.getHead()), (Values{"a", "", "c"}));
  EXPECT_EQ(list.tail->value(), "c");
  EXPECT_EQ(list.tail->prev(), first->next());
  EXPECT_EQ(first->next()->prev(), first);
  EXPECT_EQ(list.cursor, nullptr);
}

// b takes the array slot between a and c, so neither link can be read off the neighbouring slot:
// c's prev has to come from what the append recorded.
TEST(StringListTest, AppendAwayFromTheTailKeepsTheTailAsPrev) {
  StringList list;
  list.append("a");
  StringList other;
  other.append("b");  // made between the two, first of its own list
  list.append("c");
  EXPECT_EQ(valuesOf(list.head), (Values{"a", "c"}));
  EXPECT_EQ(list.tail->prev(), list.head);
  EXPECT_EQ(other.head->prev(), nullptr);
}

TEST(StringListTest, SpliceOfNothingChangesNothing) {
  StringList empty;
  empty.splice(nullptr);
  EXPECT_EQ(empty.head, nullptr);
  EXPECT_EQ(empty.tail, nullptr);

  StringList full = listOf({"a", "b"});
  StringNode* tail = full.tail;
  full.splice(nullptr);
  EXPECT_EQ(valuesOf(full.head), (Values{"a", "b"}));
  EXPECT_EQ(full.tail, tail);
}

TEST(StringListTest, SpliceIntoEmptyListTakesTheChainInPlace) {
  StringList chain = listOf({"a", "b", "c"});
  StringList list;
  list.splice(chain.head);
  EXPECT_EQ(list.head, chain.head);
  EXPECT_EQ(list.tail, chain.head);  // the chain's first node, not its last
  EXPECT_EQ(valuesOf(list.head), (Values{"a", "b", "c"}));
}

TEST(StringListTest, SecondSpliceAttachesAfterTheRealEndNotAfterTail) {
  StringList first = listOf({"a", "b", "c"});
  StringList second = listOf({"d", "e"});
  StringList list;
  list.splice(first.head);
  // `tail` is still a, and linking there would drop b and c; splice uses `last`, which the first
  // call left on c.
  list.splice(second.head);
  EXPECT_EQ(valuesOf(list.head), (Values{"a", "b", "c", "d", "e"}));
  // The link is written into c itself, so a walk of `first` now runs on through d and e.
  EXPECT_EQ(first.tail->next(), second.head);
  EXPECT_EQ(list.tail, first.head);
}

TEST(StringListTest, SpliceIntoFilledListKeepsTail) {
  StringList list = listOf({"x", "y"});
  StringNode* tail = list.tail;
  StringList chain = listOf({"z"});
  list.splice(chain.head);
  EXPECT_EQ(valuesOf(list.head), (Values{"x", "y", "z"}));
  EXPECT_EQ(list.tail, tail);
}

TEST(StringListTest, ResetEmptiesTheListButKeepsTheNodes) {
  StringList list = listOf({"a", "b"});
  StringNode* head = list.head;
  list.reset();
  EXPECT_EQ(list.head, nullptr);
  EXPECT_EQ(list.tail, nullptr);
  // reset clears only the list's own pointers, so the saved head still leads through both nodes.
  EXPECT_EQ(valuesOf(head), (Values{"a", "b"}));
}
