// The owner of every StringNode of an arena and of the text of every value:
// one node array and one text block, each reserved whole at first use, so a
// node costs no allocation and names its text and next node in 32 bits.
// When the pool goes, the next one may take over its emptied reservation.

#ifndef REVIEWS_CORE_NODE_POOL_H_
#define REVIEWS_CORE_NODE_POOL_H_

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <unordered_map>

#include "core/string_node.h"

class NodePool {
 public:
  NodePool() = default;
  NodePool(const NodePool&) = delete;
  NodePool& operator=(const NodePool&) = delete;
  ~NodePool();

  // A fresh node holding a copy of `value`, with both links null.
  StringNode* make(std::string_view value);

  // A fresh node holding `stored`, text the pool already keeps: no copy.
  StringNode* makeStored(std::string_view stored);

  // Room for `size` bytes of text that stays valid for the run, so that a
  // loader can read a whole file straight into the pool. Throws bad_alloc
  // when the block has no such room left.
  char* reserveText(std::size_t size);

  // How much text the block can still take.
  std::size_t textRoomLeft();

  // How many more nodes the array can take.
  std::size_t nodeRoomLeft();

  // How many nodes the array has handed out: no chain is longer.
  std::size_t nodesMade() const { return nodes_.used / sizeof(StringNode); }

  // Room for `count` nodes side by side, for a loader to make its nodes in
  // (several at once, each its own room: the pool itself is for one thread
  // only). Null for no nodes.
  StringNode* reserveNodes(std::size_t count);

  // Records `prev` as the prev of `node`, the first node of a chain just
  // appended; every other node's is the node before it in the array.
  void setPrev(const StringNode* node, StringNode* prev);
  StringNode* prevOf(const StringNode* node) const;

  // Where the node array and the text block start, once reserved.
  NodeBases& bases() { return bases_; }

 private:
  // One reserved stretch of address space, handed out from its start.
  struct Arena {
    char* start = nullptr;
    std::size_t asked = 0;        // what the memory limit let it ask for
    std::size_t size = 0;         // what is reserved
    std::size_t used = 0;         // what is handed out
    std::size_t poisoned = 0;     // checked builds: poisoned up to here
    std::uintptr_t hugeUpTo = 0;  // huge pages asked for up to this address

    char* take(std::size_t bytes);
    // Nothing handed out any more, and the room as a fresh mapping has it:
    // zeros, and in checked builds poisoned.
    void empty();
    void release();
  };
  // The reservation of the last pool gone, kept for the next one.
  struct Spare;
  static constexpr std::size_t kHugePage = std::size_t{2} << 20;

  static Spare spare_;

  void reserve();

  Arena nodes_;
  Arena text_;
  NodeBases bases_;
  // The prev of each chain's first node, by node: one per append.
  std::unordered_map<const StringNode*, StringNode*> chainPrev_;
};

// The pool of the current arena, which every list appends from.
NodePool& nodePool();

#endif  // REVIEWS_CORE_NODE_POOL_H_
