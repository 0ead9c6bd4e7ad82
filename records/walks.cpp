#include "records/walks.h"

#include <limits>

#include "core/chain_search.h"
#include "records/record_layouts.h"

namespace {

// Asks memory for the texts a walk will soon compare, some nodes ahead of
// it: each compare of a text not in the cache would otherwise wait for
// memory on its own. Only texts as long as the one sought are compared.
class TextsAhead {
 public:
  TextsAhead(const StringNode* head, std::size_t size)
      : ahead_(head), size_(size) {
    step(kDistance);
  }

  // The walk went `steps` nodes on.
  void step(int steps = 1) {
    for (; ahead_ != nullptr && steps > 0; --steps) {
      std::string_view value = ahead_->value();
      if (value.size() == size_) __builtin_prefetch(value.data());
      ahead_ = ahead_->next();
    }
  }

 private:
  static constexpr int kDistance = 128;

  const StringNode* ahead_;
  std::size_t size_;
};

void printValues(const StringNode* from, int count, std::ostream& out) {
  for (; from != nullptr && count > 0; --count, from = from->next()) {
    out << from->value() << '\n';
  }
}

}  // namespace

const StringNode* advance(const StringNode* node, int steps) {
  for (; node != nullptr && steps > 0; --steps) node = node->next();
  return node;
}

bool printCandidates(const StringNode* head, std::string_view city, int offset,
                     const std::function<bool(std::string_view)>& hit,
                     std::ostream& out) {
  bool printed = false;
  TextsAhead ahead(head, city.size());
  for (const StringNode* node = head; node != nullptr;
       node = node->next(), ahead.step()) {
    if (node->value() != city) continue;
    const StringNode* compared = advance(node, offset);
    if (compared == nullptr) break;
    if (hit(compared->value())) {
      printed = true;
      printValues(node, kPlaceRecord.values, out);
    }
    ahead.step(offset);
    node = compared;
  }
  return printed;
}

bool printPairBlocks(const StringNode* head, std::string_view first,
                     std::string_view second, std::ostream& out) {
  bool printed = false;
  for (const StringNode* node = findPair(first, second, head); node != nullptr;
       node = findPair(first, second, node->next())) {
    printed = true;
    printValues(node, kReviewRecord.values, out);
  }
  return printed;
}

int32_t priceValue(std::string_view text) {
  std::size_t i = 0;
  auto at = [&](std::size_t k) { return k < text.size() ? text[k] : '\0'; };
  while (at(i) == ' ' || (at(i) >= '\t' && at(i) <= '\r')) ++i;
  bool negative = at(i) == '-';
  if (at(i) == '+' || at(i) == '-') ++i;

  constexpr int64_t kMax = std::numeric_limits<int32_t>::max();
  int64_t value = 0;
  for (; at(i) >= '0' && at(i) <= '9'; ++i) {
    value = value * 10 + (at(i) - '0');
    if (value > kMax + 1) value = kMax + 1;  // saturate; keeps the sum small
  }
  if (negative) return static_cast<int32_t>(-value);  // at least kMin
  return static_cast<int32_t>(value > kMax ? kMax : value);
}
