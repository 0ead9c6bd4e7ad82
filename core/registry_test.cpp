#include "core/registry.h"

#include <gtest/gtest.h>

#include "hotels/hotel.h"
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
  copy.hotels.append("Lisboa");
  EXPECT_EQ(original.hotels.getHead(), nullptr);
  EXPECT_EQ(valuesOf(copy.hotels.getHead()), Values{"Lisboa"});
}

TEST(RegistryTest, CopiesShareNodes) {
  Registry original;
  original.accounts.append("ana");
  original.accounts.append("ana@x.pt");
  {
    Registry copy = original;
    EXPECT_EQ(copy.accounts.getHead(), original.accounts.getHead());
    EXPECT_EQ(valuesOf(copy.accounts.getHead()), (Values{"ana", "ana@x.pt"}));
  }
  EXPECT_EQ(valuesOf(original.accounts.getHead()), (Values{"ana", "ana@x.pt"}));
}

TEST(RegistryTest, ChainHandedOverOutlivesTheHotelCopyThatMadeIt) {
  StringList global = listOf({"Porto"});
  {
    Hotel copy;
    copy.hotels.append("Lisboa");
    copy.hotels.append("Tivoli");
    global.splice(copy.hotels.getHead());
  }
  EXPECT_EQ(valuesOf(global.getHead()), (Values{"Porto", "Lisboa", "Tivoli"}));
}
