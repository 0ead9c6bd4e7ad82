#include "core/chain_search.h"

#include "core/chain_index.h"

bool containsValue(std::string_view text, const StringNode* head) {
  return head != nullptr && chainIndexFor(head).hasValue(text);
}

bool containsPair(std::string_view first, std::string_view second,
                  const StringNode* head) {
  return head != nullptr && chainIndexFor(head).hasPair(first, second);
}

bool walkContainsValue(std::string_view text, const StringNode* head) {
  for (const StringNode* node = head; node != nullptr; node = node->next) {
    if (node->value == text) return true;
  }
  return false;
}

bool walkContainsPair(std::string_view first, std::string_view second,
                      const StringNode* head) {
  for (const StringNode* node = head; node != nullptr; node = node->next) {
    if (node->next != nullptr && node->value == first &&
        node->next->value == second) {
      return true;
    }
  }
  return false;
}
