/*
 * Answers whether a chain holds a value or two neighbouring values: the contains functions hand a
 * non-empty chain to the current arena's indexes, while the walks read the nodes themselves and
 * need no arena.
 */
#include "core/chain_search.h"

#include "core/list_arena.h"

bool containsValue(std::string_view text, const StringNode* head) {
  // An empty chain holds nothing, so this answer needs no current arena.
  if (head == nullptr) return false;
  return ListArena::current().indexes.hasValue(head, text);
}

bool containsPair(std::string_view first, std::string_view second,
                  const StringNode* head) {
  if (head == nullptr) return false;
  return ListArena::current().indexes.hasPair(head, first, second);
}
bool walkContainsValue(std::string_view text, const StringNode* head) {
  for (const StringNode* node = head; node != nullptr; node = node->next()) {
    if (node->value() == text) return true;
  }
  return false;
}

const StringNode* findPair(std::string_view first, std::string_view second,
                           const StringNode* from) {
  const StringNode* following = nullptr;
  // Moves on by one node, not two, so that pairs may overlap: in Alton, Inn, Alton, 5 the pair
  // Inn, Alton is found at the second node.
  for (const StringNode* node = from; node != nullptr; node = following) {
    following = node->next();
    // Both sizes first: they sit in the nodes, the texts elsewhere.
    if (following != nullptr && node->value().size() == first.size() &&
        following->value().size() == second.size() && node->value() == first &&
        following->value() == second) {
      return node;
    }
  }
  return nullptr;
}

bool walkContainsPair(std::string_view first, std::string_view second,
                      const StringNode* head) {
  return findPair(first, second, head) != nullptr;
}
