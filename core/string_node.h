// One value of a list and its links. Nodes and the text they hold belong to
// the node pool (node_pool.h): they are shared freely between lists and are
// never freed while the program runs, so a value stays valid for the run.

#ifndef REVIEWS_CORE_STRING_NODE_H_
#define REVIEWS_CORE_STRING_NODE_H_

#include <string_view>

struct StringNode {
  std::string_view value;      // never holds a line end
  StringNode* next = nullptr;  // null on the last node of a chain
  StringNode* prev = nullptr;  // the list's tail when this node was appended
};

#endif  // REVIEWS_CORE_STRING_NODE_H_
