// The one owner of every StringNode. Nodes are carved out of large blocks,
// so creating one costs no allocation of its own, and they all stay valid
// until the process ends, when the blocks are released together.

#ifndef REVIEWS_CORE_NODE_POOL_H_
#define REVIEWS_CORE_NODE_POOL_H_

#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

#include "core/string_node.h"

class NodePool {
 public:
  // A fresh node holding a copy of `value`, with both links null.
  StringNode* make(std::string_view value);

 private:
  static constexpr std::size_t kBlockNodes = 4096;
  std::vector<std::unique_ptr<StringNode[]>> blocks_;
  std::size_t usedInLastBlock_ = kBlockNodes;
};

// The process-wide pool every list appends from.
NodePool& nodePool();

#endif  // REVIEWS_CORE_NODE_POOL_H_
