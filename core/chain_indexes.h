// Which chains have an index, and when one is built: the registry the run's
// arena keeps (list_arena.h). It knows the lists whose chains the duplicate
// and existence checks ask about -- a run's six global lists -- and keeps
// for each chain its index once checks have walked it often enough that
// one pays. Once it watches lists, a check about a chain none of them
// holds is a programming error: checked builds stop on it, others walk
// that chain. A registry that watches none (a test's, around a part tested
// on its own) walks every chain it is asked about.
//
// Every build takes a fresh seed from the system's random source, so no
// data file can be made for the hash of a run. When an index's probing
// passes its bound (chain_index.h), the chain's index is built again with
// a fresh seed; after two such rebuilds that chain is walked for the rest
// of the run. So is a chain whose index finds no memory: the walk needs none.

#ifndef REVIEWS_CORE_CHAIN_INDEXES_H_
#define REVIEWS_CORE_CHAIN_INDEXES_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "core/chain_index.h"
#include "core/string_list.h"
#include "core/string_node.h"

class ChainIndexes {
 public:
  // Where the seeds come from: the system's random source, or a test's own.
  using Seeds = std::function<std::uint64_t()>;
  static std::uint64_t randomSeed();

  // The first checks of a chain walk it, so a session of a few creating
  // commands never pays for an index. A chain checked more often than that
  // is checked by a batch, which an index soon pays for, or by a person
  // typing, to whom a build's fraction of a second is nothing. (A build on
  // eight threads costs about twenty walks; on one, about seventy.)
  static constexpr int kWalksBeforeIndex = 3;
  static constexpr int kRebuilds = 2;

  explicit ChainIndexes(Seeds seeds = randomSeed);

  // `list` is one whose chain is checked, from now on, however its head
  // changes.
  void watch(const StringList* list);

  // As walkContainsValue and walkContainsPair on the chain from `head`.
  bool hasValue(const StringNode* head, std::string_view value);
  bool hasPair(const StringNode* head, std::string_view first,
               std::string_view second);

  // `from` and the nodes after it were just linked at the end of the chain
  // from `head`. Chains it does not know of are none of its business.
  void linked(const StringNode* head, const StringNode* from);

  // What followed an earlier node of the chain from `head` was cut off:
  // its index no longer fits.
  void cutOff(const StringNode* head);

  // How the checks of one chain have gone, for the tests and benchmarks.
  struct Stats {
    int builds = 0;             // indexes built, or begun and given up
    bool indexed = false;       // an index answers now
    bool walking = false;       // given up: walked for the rest of the run
    std::uint64_t probes = 0;   // slots looked at by all its indexes
    std::uint64_t seed = 0;     // the last build's
    std::size_t bytes = 0;      // the index's tables
    ChainIndex::Tables tables;  // which the index has
  };
  Stats stats(const StringNode* head) const;

  // Builds both tables of the index of the watched chain from `head` now,
  // unless walking was given up on.
  void buildNow(const StringNode* head);

 private:
  struct Entry {
    const StringList* list = nullptr;
    const StringNode* head = nullptr;  // what `index` and the counts are for
    int valueWalks = 0;
    int pairWalks = 0;
    int failures = 0;
    ChainIndex::Tables wanted;  // what checks have asked an index for
    Stats stats;
    std::unique_ptr<ChainIndex> index;
  };

  Entry* entryFor(const StringNode* head);
  Entry* checkedEntryFor(const StringNode* head);
  // The index to ask about values (pairs), or null to walk.
  ChainIndex* indexFor(Entry& entry, bool pairs);
  // An index with the wanted tables, or null to walk.
  ChainIndex* built(Entry& entry);
  void drop(Entry& entry, bool failed);
  // Walks the chain for the rest of the run.
  void giveUp(Entry& entry);

  Seeds seeds_;
  int threads_;
  std::vector<Entry> entries_;
};

#endif  // REVIEWS_CORE_CHAIN_INDEXES_H_
