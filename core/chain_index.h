// The values of one chain and the pairs of neighbouring values in it, in two
// seeded hash tables, so that a duplicate or existence check answers in
// constant time exactly as the walk would, or says its probing ran too long
// (a file crafted to collide) and must be rebuilt or walked instead.

#ifndef REVIEWS_CORE_CHAIN_INDEX_H_
#define REVIEWS_CORE_CHAIN_INDEX_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "core/string_node.h"

class ChainIndex {
 public:
  // Probing is bounded, so that crafted values cost a rebuild, never a
  // quadratic build or look-up. A table being built holds three quarters of
  // its slots, and past that what each thread files before it counts again
  // (a few hundred entries: about 84% full at 4,096 nodes, the least a
  // table starts at room for). Linear probing at four fifths full makes runs
  // of about 430 slots at most in a table of 60 million entries with a hash
  // that fits its data; at three quarters, about 220.
  static constexpr std::size_t kMaxRun = 1024;
  static constexpr std::uint64_t kProbesPerOperation = 32;

  enum class Answer { kNo, kYes, kTooLong };

  // Which of the two tables an index has: each is built only once checks
  // of its kind ask for it, so a batch of AH never fills the values table,
  // nor a batch of RG the pairs table.
  struct Tables {
    bool values = false;
    bool pairs = false;
  };

  // Indexes the chain from `head` (not null) to its end in `tables`,
  // sharing the work between up to `threads` threads. Not complete when
  // probing passed its bound: such an index must not be asked.
  static std::unique_ptr<ChainIndex> build(const StringNode* head,
                                           std::uint64_t seed, int threads,
                                           Tables tables);
  bool complete() const { return complete_; }

  // Adds the tables of `more` it lacks, over the whole chain. False when
  // probing passed its bound: the index must then not be asked again.
  bool extend(Tables more, int threads);
  Tables tables() const {
    return {values_.slots != nullptr, pairs_.slots != nullptr};
  }

  // The hash a pair is filed under with `seed`, for the tests and
  // benchmarks that make values collide.
  static std::uint64_t pairHash(std::uint64_t seed, std::string_view first,
                                std::string_view second);

  ~ChainIndex();
  ChainIndex(const ChainIndex&) = delete;
  ChainIndex& operator=(const ChainIndex&) = delete;

  // From the values table and the pairs table, which it must have.
  // Byte-exact; an empty value is a value; a pair may straddle two records.
  Answer hasValue(std::string_view value) const;
  Answer hasPair(std::string_view first, std::string_view second) const;

  // `from` and the nodes after it were linked after the chain's last node.
  // False when probing passed its bound: the index is then incomplete and
  // must not be asked again.
  bool linked(const StringNode* from);

  // Bytes the two tables take, for the memory figures.
  std::size_t bytes() const;
  // Slots looked at so far, by the build, insertions and look-ups.
  std::uint64_t probes() const { return probes_; }

 private:
  // An open-addressing table of nodes, one per distinct value (pair), found
  // by a hash of what they hold (index_slots.h). Only whether a value is
  // there is ever asked, so nothing anyone sees depends on its order.
  struct Table {
    std::uint64_t* slots = nullptr;
    std::size_t size = 0;
    std::size_t used = 0;
  };
  class Build;
  // The threaded build of the `missing` tables (index_build.cpp).
  bool buildTables(Tables missing, int threads);

  ChainIndex(const StringNode* head, std::uint64_t seed)
      : head_(head), seed_(seed) {}

  std::uint64_t hashOf(std::string_view value) const;
  std::uint64_t hashOfNode(const StringNode* node, bool pairs) const;
  bool overBudget() const;
  // A large table's pages are made writable at once unless `later`: then
  // the build's threads do it, each its part.
  static void reset(Table& table, std::size_t slots, bool later = false);
  // Adds `node` (the pair it begins, with `pairs`) unless an equal one is
  // kept; false when probing passed its bound.
  bool add(Table& table, const StringNode* node, std::uint64_t hash,
           bool pairs);
  bool grow(Table& table, bool pairs);
  Answer find(const Table& table, std::string_view first,
              const std::string_view* second, std::uint64_t hash) const;

  const StringNode* head_;
  std::uint64_t seed_;
  Table values_;
  Table pairs_;
  const StringNode* last_ = nullptr;  // the chain's last node
  bool complete_ = false;
  mutable std::uint64_t probes_ = 0;
  mutable std::uint64_t operations_ = 0;
};

#endif  // REVIEWS_CORE_CHAIN_INDEX_H_
