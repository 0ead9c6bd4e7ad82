// ChainIndex::buildTables: a whole chain indexed at once, on several
// threads (chain_index.cpp keeps the tables and their one-by-one updates).

#include <algorithm>
#include <atomic>
#include <bit>
#include <functional>
#include <vector>

#include "core/chain_index.h"
#include "core/index_memory.h"
#include "core/index_slots.h"
#include "core/node_pool.h"
#include "core/on_threads.h"

using index_slots::entryOf;
using index_slots::keyOf;
using index_slots::Kind;
using index_slots::pairHashOf;
using index_slots::Probe;
using index_slots::probe;
using index_slots::seededHash;
using index_slots::slotOf;

namespace {

constexpr std::size_t kFirstSlots = 64;
// A build lists the chain into room for this many places at first: a list
// of a few dozen values then costs a page or two, not the first huge page
// of room for the whole pool.
constexpr std::size_t kFirstPlaces = std::size_t{1} << 14;
// Below this many nodes for each, more threads cost more than they save: a
// thread starts in some tens of microseconds, while its share of 65,536
// nodes takes a few milliseconds to hash and file.
constexpr std::size_t kNodesPerThread = std::size_t{1} << 16;

// The places in the node array of the chain from `head`, in chain order,
// in `places`; how many there are. A chain that outgrows the first room is
// given room for as many places as the pool has nodes, since none is
// longer: left unset, it costs only the pages the places fill, and the
// places are copied once, not at every doubling.
std::size_t listChain(const StringNode* head, Room<std::uint32_t>& places) {
  std::size_t count = 0;
  for (const StringNode* node = head; node != nullptr; node = node->next()) {
    if (count == places.size()) {
      places.grow(std::max(2 * count, nodePool().nodesMade()));
    }
    places[count++] =
        static_cast<std::uint32_t>(node - NodeBases::current->nodes);
  }
  return count;
}

// Slots enough for `entries` at most three quarters full.
std::size_t slotsFor(std::size_t entries) {
  return std::max(kFirstSlots, entries / 3 * 4 + 4);
}

}  // namespace

// A whole chain indexed at once. The nodes are listed, then hashed on
// several threads, each its share of the positions, which it hands to the
// stretch of each table that the value's (pair's) own slot lies in. Then
// each thread fills its own stretch of a table with what it was handed, so
// that no two threads write one slot. A probe that would run past its
// stretch's end is left for afterwards, when the nodes so left are added
// one by one.
class ChainIndex::Build {
 public:
  Build(ChainIndex& index, const StringNode* head, int threads)
      : index_(index),
        places_(kFirstPlaces),
        count_(listChain(head, places_)),
        hashes_(count_) {
    threads_ = static_cast<int>(std::clamp<std::size_t>(
        count_ / kNodesPerThread, 1, static_cast<std::size_t>(threads)));
    onThreads(threads_, [this](int t) {
      for (std::size_t i = begin(t); i < end(t); ++i) {
        hashes_[i] = seededHash(node(i)->value(), index_.seed_);
      }
    });
    std::vector<Positions> none(static_cast<std::size_t>(threads_));
    valuesFor_.assign(none.size(), none);
    pairsFor_.assign(none.size(), none);
  }

  // Fills the tables of `tables`. False when probing passed its bound.
  bool run(Tables tables) {
    // Nearly every pair of neighbours is new, while values repeat (cities,
    // classes, prices), so the values table starts smaller; when a chain's
    // values turn out to be mostly distinct, it is filled again larger.
    if (tables.pairs) reset(index_.pairs_, slotsFor(count_));
    if (tables.values) reset(index_.values_, slotsFor(count_ / 2));
    onThreads(threads_, [this, tables](int t) { markRepeats(t, tables); });
    if (tables.pairs && fill(index_.pairs_, true) != kGoOn) return false;
    while (tables.values) {
      Stop stop = fill(index_.values_, false);
      if (stop == kGoOn) break;
      if (stop == kTooLong || index_.values_.size >= slotsFor(count_))
        return false;
      reset(index_.values_, slotsFor(count_));
      onThreads(threads_, [this](int t) { placeValuesAgain(t); });
    }
    index_.last_ = node(count_ - 1);
    return true;
  }

 private:
  enum Stop { kGoOn, kFull, kTooLong };

  // The positions thread `t` hashes and looks over for repeats.
  std::size_t begin(int t) const { return count_ * t / threads_; }
  std::size_t end(int t) const { return count_ * (t + 1) / threads_; }

  // The stretch a slot of a table of `size` slots lies in, and where
  // stretch `t` begins: slot s lies in stretch s * threads / size.
  std::size_t stretchOf(std::uint64_t hash, std::size_t size) const {
    return slotOf(hash, size) * static_cast<std::size_t>(threads_) / size;
  }
  std::size_t stretchBegin(int t, std::size_t size) const {
    std::size_t threads = static_cast<std::size_t>(threads_);
    return (static_cast<std::size_t>(t) * size + threads - 1) / threads;
  }

  const StringNode* node(std::size_t i) const {
    return NodeBases::current->nodes + places_[i];
  }

  std::uint64_t hashAt(std::size_t i, bool pairs) const {
    return pairs ? pairHashOf(hashes_[i], hashes_[i + 1]) : hashes_[i];
  }

  // Shares thread t's positions out to the stretches their slots lie in,
  // but for the values and pairs that repeat one seen shortly before there:
  // they need no place of their own. A chain's few common values (cities,
  // classes, prices) then stop crowding the threads whose stretches hold
  // their slots.
  void markRepeats(int t, Tables tables) {
    // What was last seen under each of a few thousand hashes: the hash
    // itself, so that most positions are told apart without reading an
    // earlier node, and its position + 1. A short share needs no more
    // than twice its length.
    struct Seen {
      std::uint64_t hash = 0;
      std::size_t position = 0;
    };
    constexpr std::size_t kSeen = 8192;
    const std::size_t seen = std::min(
        kSeen,
        std::bit_ceil(std::max<std::size_t>(2 * (end(t) - begin(t)), 64)));
    // Only for the tables being built: each is a few pages to zero.
    std::vector<Seen> seenValue(tables.values ? seen : 0);
    std::vector<Seen> seenPair(tables.pairs ? seen : 0);
    std::vector<Positions>& values = valuesFor_[static_cast<std::size_t>(t)];
    std::vector<Positions>& pairs = pairsFor_[static_cast<std::size_t>(t)];
    // Room for a fair share of the positions and some more, so that no
    // vector is copied as it grows: room never written costs no page.
    std::size_t share = (end(t) - begin(t)) / values.size() * 5 / 4 + 64;
    if (tables.values) {
      for (Positions& positions : values) positions.reserve(share);
    }
    if (tables.pairs) {
      for (Positions& positions : pairs) positions.reserve(share);
    }
    for (std::size_t i = begin(t); i < end(t); ++i) {
      std::uint64_t hash = hashes_[i];
      if (tables.values) {
        Seen& value = seenValue[hash % seen];
        if (value.position == 0 || value.hash != hash ||
            node(value.position - 1)->value() != node(i)->value()) {
          value = {hash, i + 1};
          values[stretchOf(hash, index_.values_.size)].push_back(
              static_cast<std::uint32_t>(i));
        }
      }
      if (!tables.pairs) continue;
      if (i + 1 == count_) break;  // the last node begins no pair
      hash = hashAt(i, true);
      Seen& pair = seenPair[hash % seen];
      if (pair.position == 0 || pair.hash != hash ||
          node(pair.position - 1)->value() != node(i)->value() ||
          node(pair.position)->value() != node(i + 1)->value()) {
        pair = {hash, i + 1};
        pairs[stretchOf(hash, index_.pairs_.size)].push_back(
            static_cast<std::uint32_t>(i));
      }
    }
  }

  // For a values table of another size.
  void placeValuesAgain(int t) {
    std::vector<Positions>& values = valuesFor_[static_cast<std::size_t>(t)];
    std::vector<Positions> again(values.size());
    std::size_t total = 0;
    for (const Positions& positions : values) total += positions.size();
    for (Positions& positions : again) {
      positions.reserve(total / again.size() * 5 / 4 + 64);
    }
    for (const Positions& positions : values) {
      for (std::uint32_t i : positions) {
        again[stretchOf(hashes_[i], index_.values_.size)].push_back(i);
      }
    }
    values = std::move(again);
  }

  // What one thread did in its stretch of the table.
  struct Share {
    std::uint64_t probes = 0;
    std::uint64_t operations = 0;
    std::size_t used = 0;
    std::vector<std::size_t> left;  // positions whose probe left the stretch
  };

  Stop fill(Table& table, bool pairs) {
    stop_ = kGoOn;
    std::vector<Share> shares(static_cast<std::size_t>(threads_));
    onThreads(threads_, [&](int t) {
      fillStretch(table, pairs, t, shares[static_cast<std::size_t>(t)]);
    });
    for (const Share& share : shares) {
      index_.probes_ += share.probes;
      index_.operations_ += share.operations;
      table.used += share.used;
    }
    // Fuller than the table is ever let be: filled again larger, rather
    // than grown here on one thread.
    if (stop_ == kGoOn && table.used * 4 > table.size * 3) stop_ = kFull;
    if (stop_ != kGoOn) return stop_;
    for (const Share& share : shares) {
      for (std::size_t i : share.left) {
        if (!index_.add(table, node(i), hashAt(i, pairs), pairs))
          return kTooLong;
      }
    }
    return kGoOn;
  }

  void fillStretch(Table& table, bool pairs, int t, Share& share) {
    std::size_t begin = stretchBegin(t, table.size);
    std::size_t end = stretchBegin(t + 1, table.size);
    std::size_t room = (end - begin) / 5 * 4;
    // Nodes of the stretch are taken a batch at a time, their slots fetched
    // ahead, so that a thread waits on memory for a batch at once.
    constexpr std::size_t kBatch = 32;
    std::size_t batch[kBatch];
    std::uint64_t hashes[kBatch];
    for (const std::vector<Positions>& found : pairs ? pairsFor_ : valuesFor_) {
      const Positions& positions = found[static_cast<std::size_t>(t)];
      for (std::size_t first = 0; first < positions.size(); first += kBatch) {
        std::size_t taken = std::min(kBatch, positions.size() - first);
        for (std::size_t k = 0; k < taken; ++k) {
          batch[k] = positions[first + k];
          hashes[k] = hashAt(batch[k], pairs);
          __builtin_prefetch(&table.slots[slotOf(hashes[k], table.size)]);
        }
        for (std::size_t k = 0; k < taken; ++k) {
          if (!place(table, pairs, end, batch[k], hashes[k], share)) return;
          if (share.used > room) {
            stop_ = kFull;
            return;
          }
        }
        if (stop_ != kGoOn) return;
      }
    }
  }

  // False when this thread is to stop.
  bool place(Table& table, bool pairs, std::size_t end, std::size_t i,
             std::uint64_t hash, Share& share) {
    const StringNode* added = node(i);
    ++share.operations;
    Probe found = probe(table.slots, table.size, end, hash, keyOf(added, pairs),
                        share.probes);
    if (found.kind == Kind::kTooLong ||
        index_slots::overBudget(share.probes, share.operations)) {
      stop_ = kTooLong;
      return false;
    }
    if (found.kind == Kind::kEmpty) {
      table.slots[found.slot] = entryOf(added, hash);
      ++share.used;
    } else if (found.kind == Kind::kOutside) {
      share.left.push_back(i);
    }
    return true;
  }

  ChainIndex& index_;
  Room<std::uint32_t> places_;  // in the node array, in chain order
  std::size_t count_;
  Room<std::uint64_t> hashes_;
  // For each thread, for each stretch of a table, the positions whose value
  // (pair) that thread found to need a place there, in order.
  using Positions = std::vector<std::uint32_t>;
  std::vector<std::vector<Positions>> valuesFor_;
  std::vector<std::vector<Positions>> pairsFor_;
  int threads_ = 1;
  std::atomic<Stop> stop_{kGoOn};
};

bool ChainIndex::buildTables(Tables missing, int threads) {
  Build build(*this, head_, threads);
  return build.run(missing);
}
