// The values of one chain, and the pairs of neighbouring values in it, in
// two hash tables of nodes, so that the duplicate and existence checks
// (chain_search.h) answer in constant time instead of walking the chain.
//
// An index is built for a chain once checks have walked it a number of
// times (indexForCheck), so a run that only loads and saves, or makes a few
// records, never pays for one; from then on the list
// that owns the chain tells it of every node linked at the chain's end
// (StringList's append and splice), and it answers exactly as the walk
// would: byte-exact values, an empty value is a value, and a pair may
// straddle two records. Each table keeps one node per distinct value or
// pair, so values repeated across records cost nothing more.

#ifndef REVIEWS_CORE_CHAIN_INDEX_H_
#define REVIEWS_CORE_CHAIN_INDEX_H_

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "core/string_node.h"

class ChainIndex {
 public:
  // Indexes the chain from `head` (not null) to its end.
  explicit ChainIndex(const StringNode* head);

  bool hasValue(std::string_view value) const;
  bool hasPair(std::string_view first, std::string_view second) const;

  // `from` and the nodes after it were linked after the chain's last node.
  void linked(const StringNode* from);

  // Bytes the two tables take, for the memory figures.
  std::size_t bytes() const;

 private:
  // An open-addressing table of nodes, found by a hash of what they hold.
  // A slot keeps the node's address in its low 48 bits and 16 bits of the
  // hash above them, so that most probes that do not match are told apart
  // without reading the node: a build is then bound by one cache miss per
  // value rather than three. Its room comes zeroed from the system, so a
  // large table is not cleared twice.
  class Table {
   public:
    Table() = default;
    ~Table();
    Table(const Table&) = delete;
    Table& operator=(const Table&) = delete;

    // Empty, with room for `slots`.
    void reset(std::size_t slots);

    uint64_t* slots = nullptr;
    std::size_t size = 0;
    std::size_t used = 0;
  };

  void addValue(const StringNode* node, uint64_t hash);
  void addPair(const StringNode* node, uint64_t hash);
  bool findValue(std::string_view value, uint64_t hash) const;
  bool findPair(std::string_view first, std::string_view second,
                uint64_t hash) const;
  static void grow(Table& table, bool pairs);
  static void place(Table& table, const StringNode* node, uint64_t hash);

  Table values_;
  Table pairs_;
  const StringNode* last_ = nullptr;  // the chain's last node
};

// The index of the chain that starts at `head`, built now if it was not.
// One per chain for the whole process, like the nodes themselves.
ChainIndex& chainIndexFor(const StringNode* head);

// For a check about to be made on the chain from `head`: its index, or
// null while walking the chain is still the cheaper way to answer.
const ChainIndex* indexForCheck(const StringNode* head);

// Tells the index of the chain from `head`, if it has one, that `from` and
// the nodes after it were just linked at its end. Costs nothing before the
// first index is built.
void noteLinked(const StringNode* head, const StringNode* from);

// Drops the index of the chain from `head`, if any: it is built again when
// a check next asks.
void forgetChainIndex(const StringNode* head);

// Drops every index, with NodePool::releaseAll.
void forgetChainIndexes();

#endif  // REVIEWS_CORE_CHAIN_INDEX_H_
