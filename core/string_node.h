// One value of a list and its links. Nodes are shared freely between lists
// and are never freed while the program runs (see node_pool.h).

#ifndef REVIEWS_CORE_STRING_NODE_H_
#define REVIEWS_CORE_STRING_NODE_H_

#include <string>

struct StringNode {
  std::string value;           // never holds a line end
  StringNode* next = nullptr;  // null on the last node of a chain
  StringNode* prev = nullptr;  // the list's tail when this node was appended
};

#endif  // REVIEWS_CORE_STRING_NODE_H_
