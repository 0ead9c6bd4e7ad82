// How a chain index files a node: the seeded hash, the slot a hash owns,
// the slot's encoding and the bounded probe, shared by the index's
// operations (chain_index.cpp) and its threaded build (index_build.cpp).

#ifndef REVIEWS_CORE_INDEX_SLOTS_H_
#define REVIEWS_CORE_INDEX_SLOTS_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/chain_index.h"
#include "core/string_node.h"

// The hash is compiled in from the library's header, so that hashing a
// short value is not a call into the shared library.
#define XXH_INLINE_ALL
#include <xxhash.h>

namespace index_slots {

// Probes any index may spend beyond its share per operation: a small
// chain's first clusters are no sign of anything.
constexpr std::uint64_t kProbeSlack = std::uint64_t{1} << 16;

inline std::uint64_t seededHash(std::string_view value, std::uint64_t seed) {
  return XXH3_64bits_withSeed(value.data(), value.size(), seed);
}

// Probes beyond what a table of honest values needs: given up, as a table
// a crafted file has filled.
inline bool overBudget(std::uint64_t probes, std::uint64_t operations) {
  return probes > ChainIndex::kProbesPerOperation * operations + kProbeSlack;
}

// Made of the two values' hashes; the second is turned before it joins,
// so that ("a", "b") and ("b", "a") land apart.
inline std::uint64_t pairHashOf(std::uint64_t first, std::uint64_t second) {
  second = (second << 29 | second >> 35) * 0x9E3779B97F4A7C15ULL;
  return first ^ second;
}

// The hash's own slot, from its high bits scaled to the table's size; slots
// are then probed one after another.
__extension__ typedef unsigned __int128 Wide;

inline std::size_t slotOf(std::uint64_t hash, std::size_t size) {
  return static_cast<std::size_t>((static_cast<Wide>(hash) * size) >> 64);
}

// A slot keeps the node's address in its low 48 bits and 16 bits of the
// hash above them, so that most probes that do not match are told apart
// without reading the node.
constexpr std::uint64_t kAddressBits = 48;
constexpr std::uint64_t kAddressMask = (std::uint64_t{1} << kAddressBits) - 1;

// From the hash's low bits: the high ones chose the slot.
inline std::uint64_t tagOf(std::uint64_t hash) { return hash << kAddressBits; }

inline const StringNode* nodeIn(std::uint64_t slot) {
  return reinterpret_cast<const StringNode*>(slot & kAddressMask);
}

inline std::uint64_t entryOf(const StringNode* node, std::uint64_t hash) {
  return tagOf(hash) | reinterpret_cast<std::uint64_t>(node);
}

// What a probe looks for: the value or pair of a node being added, read
// only when a slot's tag matches (most probes end at an empty slot, and
// the node need never be fetched), or the texts a check asks about.
struct Key {
  const StringNode* node = nullptr;
  std::string_view first;
  std::string_view second;
  bool pair = false;
};

inline Key keyOf(const StringNode* node, bool pair) {
  return {node, {}, {}, pair};
}

inline bool holds(const StringNode* kept, const Key& key) {
  if (key.node != nullptr) {
    if (kept->value() != key.node->value()) return false;
    return !key.pair || kept->next()->value() == key.node->next()->value();
  }
  if (kept->value() != key.first) return false;
  return !key.pair || kept->next()->value() == key.second;
}

enum class Kind { kFound, kEmpty, kOutside, kTooLong };

struct Probe {
  Kind kind;
  std::size_t slot;
};

constexpr std::size_t kWrap = static_cast<std::size_t>(-1);

// Probes from the hash's own slot for a node holding `key`, up to the
// first empty slot. Stops at `end`, a region's end (kWrap: the table's end
// wraps round to its start), and after kMaxRun slots.
inline Probe probe(const std::uint64_t* slots, std::size_t size,
                   std::size_t end, std::uint64_t hash, const Key& key,
                   std::uint64_t& probes) {
  std::size_t slot = slotOf(hash, size);
  for (std::size_t run = 1;; ++run) {
    ++probes;
    std::uint64_t kept = slots[slot];
    if (kept == 0) return {Kind::kEmpty, slot};
    if ((kept & ~kAddressMask) == tagOf(hash) && holds(nodeIn(kept), key)) {
      return {Kind::kFound, slot};
    }
    if (run == ChainIndex::kMaxRun) return {Kind::kTooLong, slot};
    if (++slot == end) return {Kind::kOutside, slot};
    if (slot == size) slot = 0;
  }
}

}  // namespace index_slots

#endif  // REVIEWS_CORE_INDEX_SLOTS_H_
