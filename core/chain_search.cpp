#include "core/chain_search.h"

bool containsValue(std::string_view text, const StringNode* head) {
  for (const StringNode* node = head; node != nullptr; node = node->next) {
    if (node->value == text) return true;
  }
  return false;
}

bool containsPair(std::string_view first, std::string_view second,
                  const StringNode* head) {
  for (const StringNode* node = head; node != nullptr; node = node->next) {
    if (node->next != nullptr && node->value == first &&
        node->next->value == second) {
      return true;
    }
  }
  return false;
}
