// The one owner of every StringNode and of the text of every value. Nodes and
// text are carved out of large regions of memory, so a new node costs no
// allocation of its own and a million values stay compact; everything stays
// valid until the process ends, when the regions are released together.

#ifndef REVIEWS_CORE_NODE_POOL_H_
#define REVIEWS_CORE_NODE_POOL_H_

#include <cstddef>
#include <string_view>
#include <vector>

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
  // loader can read a whole file straight into the pool.
  char* reserveText(std::size_t size);

  // Room for `count` nodes side by side, for a loader to fill in (several
  // at once, each its own room: the pool itself is for one thread only).
  // Null for no nodes.
  StringNode* reserveNodes(std::size_t count);

  // Frees every node and text at once, for a harness that runs one session
  // after another in one process. Only when no list reaches any of them.
  void releaseAll();

 private:
  struct Region {
    char* start;
    std::size_t size;
  };
  static constexpr std::size_t kHugePage = std::size_t{2} << 20;
  static constexpr std::size_t kFirstRegion = kHugePage;
  static constexpr std::size_t kLargestRegion = std::size_t{64} << 20;

  static char* mapRegion(std::size_t size);
  void unmapRegions();
  // A new region of at least `size` bytes.
  char* newRegion(std::size_t size);

  std::vector<Region> regions_;
  StringNode* freeNode_ = nullptr;
  StringNode* nodesEnd_ = nullptr;
  char* freeText_ = nullptr;
  char* textEnd_ = nullptr;
  std::size_t nextRegionSize_ = kFirstRegion;
};

// The process-wide pool every list appends from.
NodePool& nodePool();

#endif  // REVIEWS_CORE_NODE_POOL_H_
