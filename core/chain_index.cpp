#include "core/chain_index.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <memory>
#include <unordered_map>

namespace {

constexpr std::size_t kFirstSlots = 64;

// Slots enough for `entries` at most three quarters full.
std::size_t slotsFor(std::size_t entries) {
  return std::max(kFirstSlots, entries / 3 * 4 + 4);
}

// A hash for short texts, eight bytes at a time, with a final mix so that
// the low bits, which pick the slot, depend on every byte.
uint64_t hashOf(std::string_view value) {
  constexpr uint64_t kMultiplier = 0x9E3779B97F4A7C15ULL;
  uint64_t hash = value.size() * kMultiplier;
  const char* data = value.data();
  std::size_t left = value.size();
  for (; left >= 8; data += 8, left -= 8) {
    uint64_t word;
    std::memcpy(&word, data, 8);
    hash = (hash ^ word) * 0xFF51AFD7ED558CCDULL;
    hash ^= hash >> 32;
  }
  if (left > 0) {
    uint64_t word = 0;
    std::memcpy(&word, data, left);
    hash = (hash ^ word) * 0xC4CEB9FE1A85EC53ULL;
  }
  hash ^= hash >> 33;
  hash *= kMultiplier;
  hash ^= hash >> 29;
  return hash;
}

// Made of the two values' hashes; the second is turned before it joins,
// so that ("a", "b") and ("b", "a") land apart.
uint64_t pairHashOf(uint64_t first, uint64_t second) {
  second = (second << 29 | second >> 35) * 0x9E3779B97F4A7C15ULL;
  return first ^ second;
}

uint64_t hashOfNode(const StringNode* node, bool pairs) {
  return pairs ? pairHashOf(hashOf(node->value()), hashOf(node->next()->value()))
               : hashOf(node->value());
}

// The hash's own slot, from its high bits scaled to the table's size; slots
// are then probed one after another.
__extension__ typedef unsigned __int128 Wide;

std::size_t slotOf(uint64_t hash, std::size_t size) {
  return static_cast<std::size_t>((static_cast<Wide>(hash) * size) >> 64);
}

std::size_t nextSlot(std::size_t slot, std::size_t size) {
  return slot + 1 == size ? 0 : slot + 1;
}

constexpr uint64_t kAddressBits = 48;
constexpr uint64_t kAddressMask = (uint64_t{1} << kAddressBits) - 1;

// From the hash's low bits: the high ones chose the slot.
uint64_t tagOf(uint64_t hash) { return hash << kAddressBits; }

const StringNode* nodeIn(uint64_t slot) {
  return reinterpret_cast<const StringNode*>(slot & kAddressMask);
}

// Building an index costs about as much as thirty walks of its chain, so
// the first checks of a chain walk it, and the index is built only once a
// chain has been checked this often: a session of a few creating commands
// never pays for one, and a batch of them soon runs in constant time.
constexpr int kWalksBeforeIndex = 16;

struct Entry {
  int walks = 0;
  std::unique_ptr<ChainIndex> index;
};

struct Indexes {
  std::unordered_map<const StringNode*, Entry> byHead;
};

Indexes& indexes() {
  static Indexes all;
  return all;
}

}  // namespace

ChainIndex::ChainIndex(const StringNode* head) {
  // Sized ahead for the chain as it is: nearly every pair of neighbours is
  // new, while values repeat (cities, classes, prices), so the values table
  // starts smaller and may still grow.
  std::size_t nodes = 0;
  for (const StringNode* node = head; node != nullptr; node = node->next()) {
    ++nodes;
  }
  values_.reset(slotsFor(nodes / 2));
  pairs_.reset(slotsFor(nodes));
  linked(head);
}

void ChainIndex::linked(const StringNode* from) {
  // Nodes are taken a batch at a time: first each value is hashed once
  // (its pair's hash is made of the two values') and the slots it will
  // probe are fetched ahead, then the batch goes in. A long chain's build
  // then waits on memory for a batch at once rather than for every node.
  constexpr std::size_t kBatch = 128;
  const StringNode* nodes[kBatch];
  uint64_t hashes[kBatch];
  uint64_t pairHashes[kBatch];
  uint64_t previous = last_ != nullptr ? hashOf(last_->value()) : 0;
  const StringNode* node = from;
  while (node != nullptr) {
    std::size_t count = 0;
    for (; node != nullptr && count < kBatch; node = node->next(), ++count) {
      nodes[count] = node;
      hashes[count] = hashOf(node->value());
      pairHashes[count] = pairHashOf(previous, hashes[count]);
      previous = hashes[count];
      __builtin_prefetch(&values_.slots[slotOf(hashes[count], values_.size)]);
      __builtin_prefetch(&pairs_.slots[slotOf(pairHashes[count], pairs_.size)]);
    }
    for (std::size_t i = 0; i < count; ++i) {
      if (last_ != nullptr) addPair(last_, pairHashes[i]);
      addValue(nodes[i], hashes[i]);
      last_ = nodes[i];
    }
  }
}

void ChainIndex::addValue(const StringNode* node, uint64_t hash) {
  if (findValue(node->value(), hash)) return;
  if ((values_.used + 1) * 4 > values_.size * 3) grow(values_, false);
  place(values_, node, hash);
}

// Keeps the pair `node` begins, unless an equal pair is kept already.
void ChainIndex::addPair(const StringNode* node, uint64_t hash) {
  if (findPair(node->value(), node->next()->value(), hash)) return;
  if ((pairs_.used + 1) * 4 > pairs_.size * 3) grow(pairs_, true);
  place(pairs_, node, hash);
}

void ChainIndex::place(Table& table, const StringNode* node, uint64_t hash) {
  std::size_t slot = slotOf(hash, table.size);
  while (table.slots[slot] != 0) slot = nextSlot(slot, table.size);
  table.slots[slot] = tagOf(hash) | reinterpret_cast<uint64_t>(node);
  ++table.used;
}

void ChainIndex::grow(Table& table, bool pairs) {
  uint64_t* old = table.slots;
  std::size_t oldSize = table.size;
  table.slots = nullptr;
  table.reset(oldSize * 2);
  for (std::size_t i = 0; i < oldSize; ++i) {
    if (old[i] != 0) place(table, nodeIn(old[i]), hashOfNode(nodeIn(old[i]), pairs));
  }
  std::free(old);
}

ChainIndex::Table::~Table() { std::free(slots); }

void ChainIndex::Table::reset(std::size_t count) {
  std::free(slots);
  slots = static_cast<uint64_t*>(std::calloc(count, sizeof(uint64_t)));
  if (slots == nullptr) throw std::bad_alloc();
  size = count;
  used = 0;
}

bool ChainIndex::hasValue(std::string_view value) const {
  return findValue(value, hashOf(value));
}

bool ChainIndex::hasPair(std::string_view first, std::string_view second) const {
  return findPair(first, second, pairHashOf(hashOf(first), hashOf(second)));
}

bool ChainIndex::findValue(std::string_view value, uint64_t hash) const {
  for (std::size_t slot = slotOf(hash, values_.size); values_.slots[slot] != 0;
       slot = nextSlot(slot, values_.size)) {
    uint64_t kept = values_.slots[slot];
    if ((kept & ~kAddressMask) == tagOf(hash) && nodeIn(kept)->value() == value) {
      return true;
    }
  }
  return false;
}

bool ChainIndex::findPair(std::string_view first, std::string_view second,
                          uint64_t hash) const {
  for (std::size_t slot = slotOf(hash, pairs_.size); pairs_.slots[slot] != 0;
       slot = nextSlot(slot, pairs_.size)) {
    uint64_t kept = pairs_.slots[slot];
    if ((kept & ~kAddressMask) != tagOf(hash)) continue;
    const StringNode* node = nodeIn(kept);
    if (node->value() == first && node->next()->value() == second) return true;
  }
  return false;
}

std::size_t ChainIndex::bytes() const {
  return (values_.size + pairs_.size) * sizeof(uint64_t);
}

ChainIndex& chainIndexFor(const StringNode* head) {
  std::unique_ptr<ChainIndex>& index = indexes().byHead[head].index;
  if (!index) index = std::make_unique<ChainIndex>(head);
  return *index;
}

const ChainIndex* indexForCheck(const StringNode* head) {
  Entry& entry = indexes().byHead[head];
  if (!entry.index && ++entry.walks > kWalksBeforeIndex) {
    entry.index = std::make_unique<ChainIndex>(head);
  }
  return entry.index.get();
}

void noteLinked(const StringNode* head, const StringNode* from) {
  auto& byHead = indexes().byHead;
  if (byHead.empty()) return;
  auto found = byHead.find(head);
  if (found != byHead.end() && found->second.index) {
    found->second.index->linked(from);
  }
}

void forgetChainIndex(const StringNode* head) { indexes().byHead.erase(head); }

void forgetChainIndexes() { indexes().byHead.clear(); }
