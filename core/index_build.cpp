// ChainIndex::buildTables: a whole chain indexed at once, on several
// threads (chain_index.cpp keeps the tables and their one-by-one updates).

#include <algorithm>
#include <atomic>
#include <utility>
#include <vector>

#include "core/chain_index.h"
#include "core/index_memory.h"
#include "core/index_slots.h"
#include "core/list_arena.h"
#include "core/node_pool.h"
#include "core/on_threads.h"

using index_slots::entryOf;
using index_slots::holds;
using index_slots::kAddressMask;
using index_slots::Key;
using index_slots::keyOf;
using index_slots::nodeIn;
using index_slots::pairHashOf;
using index_slots::seededHash;
using index_slots::slotOf;
using index_slots::tagOf;

namespace {

constexpr std::size_t kFirstSlots = 64;
// A build lists the nodes of a chain that are not side by side into room
// for this many places at first: a chain spliced from a few dozen records
// then costs a page or two, not the first huge page of room for the pool.
constexpr std::size_t kFirstPlaces = std::size_t{1} << 14;
// Below this many nodes for each, more threads cost more than they save: a
// thread starts in some tens of microseconds, while its share of 65,536
// nodes takes a few milliseconds to hash and file.
constexpr std::size_t kNodesPerThread = std::size_t{1} << 16;

// Slots enough for `entries` at most three quarters full.
std::size_t slotsFor(std::size_t entries) {
  return std::max(kFirstSlots, entries / 3 * 4 + 4);
}

}  // namespace

// A whole chain indexed at once. The chain is listed, then each thread
// takes its share of the positions, hashes their values and files each
// value (pair) straight into the table, claiming an empty slot with a
// compare-and-swap: a slot another thread claimed first is compared as
// any full one is. So no hash nor position is kept between passes, and the
// only memory a build takes beyond the tables is the places of the nodes
// that do not lie side by side (none, for a list as a parse leaves it).
class ChainIndex::Build {
 public:
  Build(ChainIndex& index, const StringNode* head, int threads)
      : index_(index), head_(head), rest_(kFirstPlaces), count_(listChain()) {
    threads_ = static_cast<int>(std::clamp<std::size_t>(
        count_ / kNodesPerThread, 1, static_cast<std::size_t>(threads)));
  }

  // Fills the tables of `tables`. False when probing passed its bound.
  bool run(Tables tables) {
    // Values repeat (cities, classes, prices), and so do many pairs of
    // neighbours (a class and a price), so each table starts at room for
    // half the chain; a table that fills up is moved into one for the
    // whole chain, and the threads go on from where they were.
    std::size_t first = slotsFor(count_ < kSmallChain ? count_ : count_ / 2);
    if (tables.values) reset(index_.values_, first, true);
    if (tables.pairs) reset(index_.pairs_, first, true);
    fillings_[0].table = tables.values ? &index_.values_ : nullptr;
    fillings_[1].table = tables.pairs ? &index_.pairs_ : nullptr;
    fillings_[1].pairs = true;
    std::vector<Share> shares(static_cast<std::size_t>(threads_));
    for (int t = 0; t < threads_; ++t) {
      shares[static_cast<std::size_t>(t)].next = begin(t);
    }
    // The kernel zeroes the tables' pages on every thread at once, each
    // its part, before any thread files into them.
    makeWritable();
    bool done = false;
    while (!done && !tooLong_) {
      onThreads(threads_, [&](int t) {
        fillShare(t, shares[static_cast<std::size_t>(t)]);
      });
      done = true;
      for (Filling& filling : fillings_) {
        if (filling.full && !tooLong_) {
          grow(filling, shares);
          done = false;
        }
      }
    }
    for (const Share& share : shares) {
      index_.probes_ += share.probes;
      index_.operations_ += share.operations;
    }
    for (Filling& filling : fillings_) {
      if (filling.table != nullptr) filling.table->used = filling.used;
    }
    if (tooLong_) return false;
    index_.last_ = node(count_ - 1);
    return true;
  }

 private:
  // Below this many nodes, the tables start at room for the whole chain:
  // what a thread files between two looks at how full they are then always
  // fits.
  static constexpr std::size_t kSmallChain = 4096;
  // A thread adds what it filed to a table's count every this many
  // positions, so that the threads seldom write one counter.
  static constexpr std::size_t kCountEvery = 256;

  // The positions thread `t` files.
  std::size_t begin(int t) const { return count_ * t / threads_; }
  std::size_t end(int t) const { return count_ * (t + 1) / threads_; }

  // Counts the chain from `head_`: its first `run_` nodes lie side by side
  // in the node array, as a parse leaves a file's values; the places of
  // those after them go in `rest_`. Room that grows past the first is made
  // room for as many places as the pool has nodes, since no chain is
  // longer: left unset, it costs only the pages the places fill.
  std::size_t listChain() {
    std::size_t count = 0;
    const StringNode* node = head_;
    // Up to the last node of a parse's run, the nodes are linked side by
    // side: not walked.
    if (const LineRuns::Run* parsed =
            ListArena::current().lineRuns.find(node)) {
      count = static_cast<std::size_t>(parsed->last - head_) + 1;
      node = parsed->last->next();
    }
    while (node != nullptr && node == head_ + count) {
      node = node->next();
      ++count;
    }
    run_ = count;
    for (; node != nullptr; node = node->next(), ++count) {
      std::size_t at = count - run_;
      if (at == rest_.size()) {
        rest_.grow(std::max(2 * at, nodePool().nodesMade()));
      }
      rest_[at] = static_cast<std::uint32_t>(node - NodeBases::current->nodes);
    }
    return count;
  }

  const StringNode* node(std::size_t i) const {
    if (i < run_) return head_ + i;
    return NodeBases::current->nodes + rest_[i - run_];
  }

  // One table being filled (none when `table` is null): what it has, and
  // whether it holds more than it may before it is moved into a larger.
  struct Filling {
    Table* table = nullptr;
    bool pairs = false;
    std::atomic<std::size_t> used{0};
    std::atomic<bool> full{false};

    std::size_t room() const { return table->size / 4 * 3; }
  };

  // What one thread did, and where it goes on.
  struct Share {
    std::uint64_t probes = 0;
    std::uint64_t operations = 0;
    std::size_t next = 0;           // the first position not filed yet
    std::size_t added[2] = {0, 0};  // entries not yet counted, per table
  };

  void makeWritable() {
    onThreads(threads_, [&](int t) {
      for (Filling& filling : fillings_) {
        if (filling.table != nullptr) makePartWritable(*filling.table, t);
      }
    });
  }

  void makePartWritable(Table& table, int t) {
    // A small table is not worth the calls.
    constexpr std::size_t kWritableAtOnce = std::size_t{256} << 10;
    std::size_t bytes = table.size * sizeof(std::uint64_t);
    if (bytes < kWritableAtOnce) return;
    std::size_t from = bytes * static_cast<std::size_t>(t) /
                       static_cast<std::size_t>(threads_);
    std::size_t to = bytes * static_cast<std::size_t>(t + 1) /
                     static_cast<std::size_t>(threads_);
    ::makeWritable(reinterpret_cast<char*>(table.slots) + from, to - from);
  }

  // Adds what thread `share` filed to the tables' counts; true when one
  // of them is now full, and every thread is to stop.
  bool count(Share& share) {
    bool full = false;
    for (std::size_t i = 0; i < 2; ++i) {
      Filling& filling = fillings_[i];
      if (filling.table == nullptr) continue;
      std::size_t added = std::exchange(share.added[i], 0);
      if (added > 0 && filling.used.fetch_add(added) + added > filling.room()) {
        filling.full = true;
      }
      full = full || filling.full;
    }
    return full;
  }

  // Files thread t's positions from where it stopped, a batch at a time:
  // each value is hashed once (a pair's hash is made of its two values'),
  // and the slots it will probe are fetched ahead, so that a thread waits
  // on memory for a batch at once. Stops when probing passed its bound or
  // a table is full.
  void fillShare(int t, Share& share) {
    Table* values = fillings_[0].table;
    Table* pairs = fillings_[1].table;
    const std::size_t to = end(t);
    constexpr std::size_t kBatch = 32;
    const StringNode* batch[kBatch];
    std::uint64_t valueHashes[kBatch];
    std::uint64_t pairHashes[kBatch];
    if (share.next >= to) return;
    std::uint64_t next = seededHash(node(share.next)->value(), index_.seed_);
    for (std::size_t first = share.next; first < to; first += kBatch) {
      std::size_t taken = std::min(kBatch, to - first);
      for (std::size_t k = 0; k < taken; ++k) {
        std::size_t at = first + k;
        batch[k] = node(at);
        valueHashes[k] = next;
        if (at + 1 < count_) {
          next = seededHash(node(at + 1)->value(), index_.seed_);
        }
        pairHashes[k] = pairHashOf(valueHashes[k], next);
        if (values != nullptr) {
          __builtin_prefetch(
              &values->slots[slotOf(valueHashes[k], values->size)]);
        }
        if (pairs != nullptr) {
          __builtin_prefetch(&pairs->slots[slotOf(pairHashes[k], pairs->size)]);
        }
      }
      // Then the nodes the slots keep where their tags match, and their
      // texts, which the comparisons read: most values, and many pairs,
      // repeat one filed before.
      const StringNode* keptValues[kBatch];
      const StringNode* keptPairs[kBatch];
      for (std::size_t k = 0; k < taken; ++k) {
        keptValues[k] = keptUnder(values, valueHashes[k]);
        keptPairs[k] = keptUnder(pairs, pairHashes[k]);
      }
      for (std::size_t k = 0; k < taken; ++k) {
        if (keptValues[k] != nullptr) {
          __builtin_prefetch(keptValues[k]->value().data());
        }
        if (keptPairs[k] != nullptr) {
          __builtin_prefetch(keptPairs[k]->value().data());
          __builtin_prefetch(keptPairs[k]->next()->value().data());
        }
      }
      for (std::size_t k = 0; k < taken; ++k) {
        if (values != nullptr &&
            !place(*values, false, batch[k], valueHashes[k], share)) {
          return;
        }
        // The last node begins no pair.
        if (pairs != nullptr && first + k + 1 < count_ &&
            !place(*pairs, true, batch[k], pairHashes[k], share)) {
          return;
        }
      }
      share.next = first + taken;
      if (tooLong_) return;
      bool last = share.next == to;
      if ((last || (share.next - begin(t)) % kCountEvery == 0) &&
          count(share)) {
        return;
      }
    }
  }

  // The node kept in the own slot of `hash` in `table` when its tag is the
  // hash's (fetched ahead, not waited for); else null.
  static const StringNode* keptUnder(const Table* table, std::uint64_t hash) {
    if (table == nullptr) return nullptr;
    std::uint64_t kept =
        std::atomic_ref<std::uint64_t>(table->slots[slotOf(hash, table->size)])
            .load(std::memory_order_relaxed);
    if (kept == 0 || (kept & ~kAddressMask) != tagOf(hash)) return nullptr;
    const StringNode* node = nodeIn(kept);
    __builtin_prefetch(node);
    return node;
  }

  // Moves what the full table of `filling` holds into one with room for
  // the whole chain, each thread its part of the old table, as the
  // threads made the new one writable; the threads go on from where they
  // stopped. What they filed and did not count yet is counted now.
  void grow(Filling& filling, std::vector<Share>& shares) {
    for (Share& share : shares) count(share);
    Table& table = *filling.table;
    // Made before the full table is let go, and the full one given back
    // whatever the move throws: the index, dropped then, frees only what
    // it holds.
    std::vector<Share> moving(static_cast<std::size_t>(threads_));
    Table larger;
    reset(larger, slotsFor(count_), true);
    Table old = table;
    table = larger;
    struct GivenBack {
      const Table& table;
      ~GivenBack() {
        giveRoom(table.slots, table.size * sizeof(std::uint64_t));
      }
    } givenBack{old};
    onThreads(threads_, [&](int t) {
      makePartWritable(table, t);
      std::size_t from = old.size * static_cast<std::size_t>(t) /
                         static_cast<std::size_t>(threads_);
      std::size_t to = old.size * static_cast<std::size_t>(t + 1) /
                       static_cast<std::size_t>(threads_);
      for (std::size_t i = from; i < to && !tooLong_; ++i) {
        if (old.slots[i] == 0) continue;
        const StringNode* kept = nodeIn(old.slots[i]);
        std::uint64_t hash = index_.hashOfNode(kept, filling.pairs);
        place(table, filling.pairs, kept, hash,
              moving[static_cast<std::size_t>(t)]);
      }
    });
    for (const Share& share : moving) {
      index_.probes_ += share.probes;
      index_.operations_ += share.operations;
    }
    filling.full = false;
  }

  // Files the value (pair) of `added` under `hash` unless an equal one is
  // there: probing from its own slot, an empty slot is claimed by a
  // compare-and-swap, and one that another thread claimed meanwhile is
  // then compared as any full one. False when this thread is to stop.
  bool place(Table& table, bool pairs, const StringNode* added,
             std::uint64_t hash, Share& share) {
    ++share.operations;
    const Key key = keyOf(added, pairs);
    const std::uint64_t entry = entryOf(added, hash);
    std::size_t slot = slotOf(hash, table.size);
    for (std::size_t run = 1;; ++run) {
      ++share.probes;
      std::atomic_ref<std::uint64_t> at(table.slots[slot]);
      std::uint64_t kept = at.load(std::memory_order_relaxed);
      if (kept == 0 &&
          at.compare_exchange_strong(kept, entry, std::memory_order_relaxed)) {
        ++share.added[pairs ? 1 : 0];
        break;
      }
      if ((kept & ~kAddressMask) == tagOf(hash) && holds(nodeIn(kept), key)) {
        break;
      }
      if (run == kMaxRun) {
        tooLong_ = true;
        return false;
      }
      if (++slot == table.size) slot = 0;
    }
    if (index_slots::overBudget(share.probes, share.operations)) {
      tooLong_ = true;
      return false;
    }
    return true;
  }

  ChainIndex& index_;
  const StringNode* head_;
  std::size_t run_ = 0;       // nodes side by side from `head_`
  Room<std::uint32_t> rest_;  // the places of the nodes after them
  std::size_t count_;
  int threads_ = 1;
  std::atomic<bool> tooLong_{false};
  Filling fillings_[2];  // the values table's, the pairs table's
};

bool ChainIndex::buildTables(Tables missing, int threads) {
  Build build(*this, head_, threads);
  return build.run(missing);
}
