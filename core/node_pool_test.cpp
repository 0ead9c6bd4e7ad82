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

// A pool may take over the reservation of one gone before it: whether the
// last one handed out a little (zeroed) or much (given back to the system),
// the next finds its room as a fresh one has it, zeros.
TEST(NodePoolTest, APoolAfterAnotherFindsItsRoomEmpty) {
  for (std::size_t size : {std::size_t{100}, std::size_t{3} << 20}) {
    std::size_t nodes = size / sizeof(StringNode);
    {
      NodePool before;
      std::memset(before.reserveText(size), 'x', size);
      std::memset(static_cast<void*>(before.reserveNodes(nodes)), 'x',
                  nodes * sizeof(StringNode));
    }
    NodePool after;
    const char* text = after.reserveText(size);
    const char* room = reinterpret_cast<const char*>(after.reserveNodes(nodes));
    EXPECT_EQ(std::string(text, size), std::string(size, '\0')) << size;
    EXPECT_EQ(std::string(room, nodes * sizeof(StringNode)),
              std::string(nodes * sizeof(StringNode), '\0'))
        << size;
  }
}

#if defined(__SANITIZE_ADDRESS__)
// What the pool before handed out is poisoned again for the next.
TEST(NodePoolTest, APoolAfterAnotherHasItsRoomPoisonedInCheckedBuilds) {
  {
    NodePool before;
    before.reserveText(100);
  }
  NodePool after;
  char* text = after.reserveText(5);
  EXPECT_DEATH(
      {
        volatile char past = text[50];
        (void)past;
      },
      "use-after-poison");
}
#endif
