#include "core/node_pool.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(NodePoolTest, TextAndNodesStayWhereTheyWereMade) {
  StringNode* first = nodePool().make("Alton");
  char* room = nodePool().reserveText(3);
  std::memcpy(room, "abc", 3);
  StringNode* second = nodePool().makeStored({room, 3});
  EXPECT_EQ(first->value(), "Alton");
  EXPECT_EQ(second->value(), "abc");
  EXPECT_EQ(second->value().data(), room);  // stored text is not copied
  EXPECT_EQ(nodePool().make("")->value(), "");
}

#if defined(__SANITIZE_ADDRESS__)
// Checked builds use the release build's pool, with the room not yet
// handed out poisoned: a read just past the last text is caught.
TEST(NodePoolTest, RoomNotYetHandedOutIsPoisonedInCheckedBuilds) {
  char* text = nodePool().reserveText(5);
  EXPECT_DEATH(
      {
        volatile char past = text[5];
        (void)past;
      },
      "use-after-poison");
}
#endif
