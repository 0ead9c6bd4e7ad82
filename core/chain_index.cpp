/*
 * Keeps two linear-probing hash tables over a linked chain, one of its values and one of its
 * neighbouring pairs, and answers whether a value or pair is there. build and extend fill the
 * tables a caller wants, linked files nodes added at the end, and grow doubles a table that gets
 * too full. Building, adding and asking share the counters probes_ and operations_; once these
 * pass the budget or a run is too long, the result is a failure instead of an answer.
 */
#include "core/chain_index.h"

#include "core/index_memory.h"
#include "core/index_slots.h"

using index_slots::entryOf;
using index_slots::Key;
using index_slots::keyOf;
using index_slots::Kind;
using index_slots::kWrap;
using index_slots::nodeIn;
using index_slots::pairHashOf;
using index_slots::Probe;
using index_slots::probe;
using index_slots::seededHash;
using index_slots::slotOf;

std::unique_ptr<ChainIndex> ChainIndex::build(const StringNode* head,
                                              std::uint64_t seed, int threads,
                                              Tables tables) {
  std::unique_ptr<ChainIndex> index(new ChainIndex(head, seed));
  index->complete_ = index->extend(tables, threads);
  return index;
}

bool ChainIndex::extend(Tables more, int threads) {
  // Only tables asked for and not yet there are built, so asking for pairs later leaves a filled
  // values table as it is.
  Tables missing{more.values && values_.slots == nullptr,
                 more.pairs && pairs_.slots == nullptr};
  if (!missing.values && !missing.pairs) return true;
  complete_ = buildTables(missing, threads);
  return complete_;
}

ChainIndex::~ChainIndex() {
  giveRoom(values_.slots, values_.size * sizeof(std::uint64_t));
  giveRoom(pairs_.slots, pairs_.size * sizeof(std::uint64_t));
}

std::uint64_t ChainIndex::hashOf(std::string_view value) const {
  return seededHash(value, seed_);
}

std::uint64_t ChainIndex::pairHash(std::uint64_t seed, std::string_view first,
                                   std::string_view second) {
  return pairHashOf(seededHash(first, seed), seededHash(second, seed));
}

std::uint64_t ChainIndex::hashOfNode(const StringNode* node, bool pairs) const {
  std::uint64_t hash = hashOf(node->value());
  // A pair's hash reads the next node, so `node` must not be the chain's last when `pairs` is set.
  return pairs ? pairHashOf(hash, hashOf(node->next()->value())) : hash;
}

bool ChainIndex::overBudget() const {
  return index_slots::overBudget(probes_, operations_);
}

void ChainIndex::reset(Table& table, std::size_t count, bool later) {
  giveRoom(table.slots, table.size * sizeof(std::uint64_t));
  // The table is left empty before new room is taken: if taking it throws, the destructor does not
  // give the old room back twice.
  table.slots = nullptr;
  table.size = 0;
  std::size_t bytes = count * sizeof(std::uint64_t);
  table.slots = static_cast<std::uint64_t*>(
      later ? takeRoomToMakeWritable(bytes) : takeRoom(bytes));
  table.size = count;
  table.used = 0;
}

bool ChainIndex::linked(const StringNode* from) {
  // Nodes are taken a batch at a time: first each value is hashed once
  // (its pair's hash is made of the two values') and the slots it will
  // probe are fetched ahead, then the batch goes in.
  constexpr std::size_t kBatch = 128;
  const StringNode* nodes[kBatch];
  std::uint64_t hashes[kBatch];
  std::uint64_t pairHashes[kBatch];
  // The pair joining the old end to `from` needs the old last value's hash. On an empty index the
  // 0 is only a filler, as no pair is filed while last_ is null.
  std::uint64_t previous = last_ != nullptr ? hashOf(last_->value()) : 0;
  const StringNode* node = from;
  while (node != nullptr) {
    std::size_t count = 0;
    for (; node != nullptr && count < kBatch; node = node->next(), ++count) {
      nodes[count] = node;
      hashes[count] = hashOf(node->value());
      pairHashes[count] = pairHashOf(previous, hashes[count]);
      previous = hashes[count];
      if (values_.slots != nullptr) {
        __builtin_prefetch(&values_.slots[slotOf(hashes[count], values_.size)]);
      }
      if (pairs_.slots != nullptr) {
        __builtin_prefetch(
            &pairs_.slots[slotOf(pairHashes[count], pairs_.size)]);
      }
    }
    for (std::size_t i = 0; i < count; ++i) {
      // pairHashes[i] belongs to the pair that last_ begins and nodes[i] ends. Linking A, B after
      // Z files (Z, A) under Z, then (A, B) under A, which is why last_ moves on only after both
      // adds.
      if (last_ != nullptr && pairs_.slots != nullptr &&
          !add(pairs_, last_, pairHashes[i], true)) {
        return false;
      }
      if (values_.slots != nullptr &&
          !add(values_, nodes[i], hashes[i], false)) {
        return false;
      }
      last_ = nodes[i];
    }
  }
  return true;
}

bool ChainIndex::add(Table& table, const StringNode* node, std::uint64_t hash,
                     bool pairs) {
  // Keeps a table at most three quarters full. With 4,096 slots the 3,072nd entry still fits
  // (12,288 against 12,288), and the next add doubles the table first, even if its value turns out
  // to be there already.
  if ((table.used + 1) * 4 > table.size * 3 && !grow(table, pairs))
    return false;
  ++operations_;
  Probe found =
      probe(table.slots, table.size, kWrap, hash, keyOf(node, pairs), probes_);
  if (found.kind == Kind::kTooLong || overBudget()) return false;
  if (found.kind == Kind::kEmpty) {
    table.slots[found.slot] = entryOf(node, hash);
    ++table.used;
  }
  return true;
}

bool ChainIndex::grow(Table& table, bool pairs) {
  // The larger table is made before the full one is let go, so that
  // without room for it the index still holds, and gives back, all it had.
  Table larger;
  reset(larger, table.size * 2);
  Table old = table;
  // Table has no destructor, so these copies move the slots by hand, and the old ones are given
  // back below.
  table = larger;
  bool fits = true;
  for (std::size_t i = 0; i < old.size && fits; ++i) {
    if (old.slots[i] == 0) continue;
    const StringNode* node = nodeIn(old.slots[i]);
    std::uint64_t hash = hashOfNode(node, pairs);
    // The old entries are all distinct, so each goes to the first empty slot without comparing
    // text. At most half the new slots fill, so the search ends even after a run passes kMaxRun.
    std::size_t slot = slotOf(hash, table.size);
    for (std::size_t run = 1; table.slots[slot] != 0; ++run) {
      ++probes_;
      if (run == kMaxRun) fits = false;
      slot = slot + 1 == table.size ? 0 : slot + 1;
    }
    table.slots[slot] = entryOf(node, hash);
    ++table.used;
  }
  operations_ += old.used;
  giveRoom(old.slots, old.size * sizeof(std::uint64_t));
  // On failure some old entries may not have been moved, so the index must not be asked again.
  return fits && !overBudget();
}

ChainIndex::Answer ChainIndex::find(const Table& table, std::string_view first,
                                    const std::string_view* second,
                                    std::uint64_t hash) const {
  // Even a const look-up changes the counters, which have no lock, so two threads must not ask one
  // index at once.
  ++operations_;
  Key key{nullptr, first, second != nullptr ? *second : std::string_view(),
          second != nullptr};
  Probe found = probe(table.slots, table.size, kWrap, hash, key, probes_);
  // Passing the budget outweighs a match: the caller gets kTooLong even if the entry was found.
  if (found.kind == Kind::kTooLong || overBudget()) return Answer::kTooLong;
  return found.kind == Kind::kFound ? Answer::kYes : Answer::kNo;
}

ChainIndex::Answer ChainIndex::hasValue(std::string_view value) const {
  return find(values_, value, nullptr, hashOf(value));
}

ChainIndex::Answer ChainIndex::hasPair(std::string_view first,
                                       std::string_view second) const {
  // The hash is made from the two values' hashes in order, as linked makes it, so a pair is sought
  // where it was filed.
  return find(pairs_, first, &second,
              pairHashOf(hashOf(first), hashOf(second)));
}

std::size_t ChainIndex::bytes() const {
  return (values_.size + pairs_.size) * sizeof(std::uint64_t);
}
