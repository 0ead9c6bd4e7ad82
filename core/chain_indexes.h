// Which chains of a run have an index, and when one is built: a watched
// list's chain is walked by its first checks, then indexed under a fresh
// seed; an index whose probing runs too long is built again, and after
// kRebuilds failures, or without memory for it, the chain is walked.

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

  // The first checks of a chain walk it, so a session of a creating
  // command or two never pays for an index. A chain checked more often than
  // that is checked by a batch, which an index soon pays for, or by a person
  // typing, to whom a build's fraction of a second is nothing. (A build on
  // eight threads costs about ten walks; on one, about thirty.)
  static constexpr int kWalksBeforeIndex = 2;
  static constexpr int kRebuilds = 2;

  explicit ChainIndexes(Seeds seeds = randomSeed);

  // `list` is one whose chain is checked, from now on, however its head
  // changes. Once one is watched, a check about a chain none holds is a
  // programming error (checked builds stop on it); until then every chain
  // is walked.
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
    ChainIndex::Tables tables;  // which the index has
  };
  Stats stats(const StringNode* head) const;

  // Checks of the watched chain from `head` answered without walking it
  // (from its file's bytes, before it was parsed) count as its walks, so
  // that an index is built as soon as the walks alone would have it.
  void walkedElsewhere(const StringNode* head, int valueWalks, int pairWalks);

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
