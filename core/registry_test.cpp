/*
 * Checks that a registry starts empty and that a copy of one has links of its own to shared nodes.
 * Changing the copy's empty lists leaves the original's null, and nodes stay readable once the
 * registry that appended them is gone.
 */
#include "core/registry.h"

#include <gtest/gtest.h>

#include "testing/session.h"

TEST(RegistryTest, NewRegistryHasSixEmptyLists) {
  Registry registry;
  for (const StringList* list :
       {&registry.profiles, &registry.accounts, &registry.hotels,
        &registry.hotelReviews, &registry.restaurants,
        &registry.restaurantReviews}) {
    EXPECT_EQ(list->getHead(), nullptr);
    EXPECT_EQ(list->tail, nullptr);
    EXPECT_EQ(list->cursor, nullptr);
  }
}

TEST(RegistryTest, AppendingToACopyOfAnEmptyRegistryLeavesTheOriginalEmpty) {
  const Registry original;
  Registry copy = original;
  copy.hotels.append("Alton");
  // The append set `head` in the copy alone; the original's is a separate pointer.
  EXPECT_EQ(original.hotels.getHead(), nullptr);
  EXPECT_EQ(valuesOf(copy.hotels.getHead()), Values{"Alton"});
}

TEST(RegistryTest, CopiesShareNodes) {
  Registry original;
  original.accounts.append("ann");
  original.accounts.append("ann@example");
  {
    Registry copy = original;
    EXPECT_EQ(copy.accounts.getHead(), original.accounts.getHead());
    EXPECT_EQ(valuesOf(copy.accounts.getHead()),
              (Values{"ann", "ann@example"}));
  }
  // Read again after the copy is gone, as its end must free no node.
  EXPECT_EQ(valuesOf(original.accounts.getHead()),
            (Values{"ann", "ann@example"}));
}

TEST(RegistryTest, ChainHandedOverOutlivesTheCopyThatMadeIt) {
  StringList global = listOf({"Bury"});
  {
    const Registry prototype;
    Registry copy = prototype;
    copy.hotels.append("Alton");
    copy.hotels.append("Inn");
    global.splice(copy.hotels.getHead());
  }
  // splice linked the nodes in place, so Bury leads on to them though `copy` has ended.
  EXPECT_EQ(valuesOf(global.getHead()), (Values{"Bury", "Alton", "Inn"}));
}
