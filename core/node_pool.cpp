#include "core/node_pool.h"

StringNode* NodePool::make(std::string_view value) {
  if (usedInLastBlock_ == kBlockNodes) {
    blocks_.push_back(std::make_unique<StringNode[]>(kBlockNodes));
    usedInLastBlock_ = 0;
  }
  StringNode* node = &blocks_.back()[usedInLastBlock_++];
  node->value.assign(value);
  return node;
}

NodePool& nodePool() {
  static NodePool pool;
  return pool;
}
