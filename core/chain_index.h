// The values of one chain, and the pairs of neighbouring values in it, in
// two hash tables of nodes, so that the duplicate and existence checks
// (chain_search.h) answer in constant time instead of walking the chain.
//
// It answers exactly as the walk would: byte-exact values, an empty value
// is a value, and a pair may straddle two records. Each table keeps one
// node per distinct value or pair, so values repeated across records cost
// nothing more. Only whether a value or pair is there is ever asked, never
// which node holds it, so nothing anyone sees depends on the tables' order.
//
// The hash is seeded (chain_indexes.h draws the seeds), and probing is
// bounded: a probe run longer than kMaxRun, or more probes overall than
// kProbesPerOperation for each insertion and look-up, makes the index say
// kTooLong instead of going on. Values a data file was crafted to collide
// with then cost a rebuild, never a quadratic build or look-up.

#ifndef REVIEWS_CORE_CHAIN_INDEX_H_
#define REVIEWS_CORE_CHAIN_INDEX_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "core/string_node.h"

class ChainIndex {
 public:
  // Linear probing at four fifths full (the most a stretch of a table being
  // built may hold) makes runs of about 430 slots at most in a table of
  // 60 million entries with a hash that fits its data; at three quarters,
  // about 220.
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
  // An open-addressing table of nodes, found by a hash of what they hold.
  // A slot keeps the node's address in its low 48 bits and 16 bits of the
  // hash above them, so that most probes that do not match are told apart
  // without reading the node. Its room comes zeroed from the system, so a
  // large table is not cleared twice.
  struct Table {
    std::uint64_t* slots = nullptr;
    std::size_t size = 0;
    std::size_t used = 0;
  };
  class Build;

  ChainIndex(const StringNode* head, std::uint64_t seed)
      : head_(head), seed_(seed) {}

  std::uint64_t hashOf(std::string_view value) const;
  std::uint64_t hashOfNode(const StringNode* node, bool pairs) const;
  bool overBudget() const;
  static void reset(Table& table, std::size_t slots);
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
