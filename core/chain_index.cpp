#include "core/chain_index.h"

#include <functional>
#include <memory>
#include <unordered_map>

namespace {

constexpr std::size_t kFirstSlots = 64;

uint64_t hashOf(std::string_view value) {
  return std::hash<std::string_view>{}(value);
}

uint64_t pairHashOf(std::string_view first, std::string_view second) {
  // The second hash is turned before it joins, so that ("a", "b") and
  // ("b", "a") land apart.
  uint64_t h = hashOf(second);
  h = (h << 29 | h >> 35) * 0x9E3779B97F4A7C15ULL;
  return hashOf(first) ^ h;
}

uint64_t hashOfNode(const StringNode* node, bool pairs) {
  return pairs ? pairHashOf(node->value, node->next->value)
               : hashOf(node->value);
}

// Slots are probed one after another from the hash's own slot.
std::size_t slotOf(uint64_t hash, std::size_t size) {
  return static_cast<std::size_t>(hash) & (size - 1);
}

struct Indexes {
  std::unordered_map<const StringNode*, std::unique_ptr<ChainIndex>> byHead;
};

Indexes& indexes() {
  static Indexes all;
  return all;
}

}  // namespace

ChainIndex::ChainIndex(const StringNode* head) {
  values_.slots.assign(kFirstSlots, nullptr);
  pairs_.slots.assign(kFirstSlots, nullptr);
  linked(head);
}

void ChainIndex::linked(const StringNode* from) {
  if (from == nullptr) return;
  if (last_ != nullptr) add(last_);  // it now begins a pair
  for (const StringNode* node = from; node != nullptr; node = node->next) {
    last_ = node;
    if (!hasValue(node->value)) {
      if ((values_.used + 1) * 4 > values_.slots.size() * 3) grow(values_, false);
      place(values_, node, hashOf(node->value));
    }
    if (node->next != nullptr) add(node);
  }
}

// Keeps the pair `node` begins, unless an equal pair is kept already.
void ChainIndex::add(const StringNode* node) {
  if (hasPair(node->value, node->next->value)) return;
  if ((pairs_.used + 1) * 4 > pairs_.slots.size() * 3) grow(pairs_, true);
  place(pairs_, node, hashOfNode(node, true));
}

void ChainIndex::place(Table& table, const StringNode* node, uint64_t hash) {
  std::size_t size = table.slots.size();
  std::size_t slot = slotOf(hash, size);
  while (table.slots[slot] != nullptr) slot = (slot + 1) & (size - 1);
  table.slots[slot] = node;
  ++table.used;
}

void ChainIndex::grow(Table& table, bool pairs) {
  std::vector<const StringNode*> old = std::move(table.slots);
  table.slots.assign(old.size() * 2, nullptr);
  table.used = 0;
  for (const StringNode* node : old) {
    if (node != nullptr) place(table, node, hashOfNode(node, pairs));
  }
}

bool ChainIndex::hasValue(std::string_view value) const {
  std::size_t size = values_.slots.size();
  for (std::size_t slot = slotOf(hashOf(value), size);
       values_.slots[slot] != nullptr; slot = (slot + 1) & (size - 1)) {
    if (values_.slots[slot]->value == value) return true;
  }
  return false;
}

bool ChainIndex::hasPair(std::string_view first, std::string_view second) const {
  std::size_t size = pairs_.slots.size();
  for (std::size_t slot = slotOf(pairHashOf(first, second), size);
       pairs_.slots[slot] != nullptr; slot = (slot + 1) & (size - 1)) {
    const StringNode* node = pairs_.slots[slot];
    if (node->value == first && node->next->value == second) return true;
  }
  return false;
}

std::size_t ChainIndex::bytes() const {
  return (values_.slots.capacity() + pairs_.slots.capacity()) *
         sizeof(const StringNode*);
}

ChainIndex& chainIndexFor(const StringNode* head) {
  std::unique_ptr<ChainIndex>& index = indexes().byHead[head];
  if (!index) index = std::make_unique<ChainIndex>(head);
  return *index;
}

void noteLinked(const StringNode* head, const StringNode* from) {
  auto& byHead = indexes().byHead;
  if (byHead.empty()) return;
  auto found = byHead.find(head);
  if (found != byHead.end()) found->second->linked(from);
}

void forgetChainIndex(const StringNode* head) { indexes().byHead.erase(head); }

void forgetChainIndexes() { indexes().byHead.clear(); }
