// A flat chain of text values, walked forwards from `head`. A list does not
// own its nodes: copying it copies its links, several lists may reach the
// same nodes, and every chain ends at a null link.

#ifndef REVIEWS_CORE_STRING_LIST_H_
#define REVIEWS_CORE_STRING_LIST_H_

#include <string_view>

#include "core/string_node.h"

struct StringList {
  StringNode* head = nullptr;
  // The node appended last. After a splice it is an earlier node than the
  // chain's end (each node's `prev` records it as it was).
  StringNode* tail = nullptr;
  // The chain's true last node, where a splice links: so that handing a
  // command's records over costs the same however long the list is.
  StringNode* last = nullptr;
  // Where a walk that resumes would go on from. Every walk here starts at
  // head, so it stays null; append clears it.
  StringNode* cursor = nullptr;

  // Adds a new node holding a copy of `value` after `tail`. Constant time.
  void append(std::string_view value);

  // Links the fresh nodes `first` through `through`, already chained one
  // to the next, after `tail`, as appending them one by one would have:
  // the first's `prev` becomes `tail`, and `tail` becomes `through`.
  void appendChain(StringNode* first, StringNode* through);

  StringNode* getHead() const { return head; }

  // Links `chain` in place after the last node; only `chain` itself is
  // walked, to find the new last node. A null chain changes nothing; into
  // an empty list, head and tail both become the chain's first node.
  void splice(StringNode* chain);

  // Back to empty, as new, without touching any node.
  void reset() { head = tail = last = cursor = nullptr; }
};

#endif  // REVIEWS_CORE_STRING_LIST_H_
