// The speed state of a run: the node pool every list of the run takes its
// nodes from, and the indexes of the chains its checks ask about. Whoever
// owns the run holds one (the command loop; a test or a benchmark its
// own). While it lives it is the current arena, which nodes need in order
// to name their text and neighbours in 32 bits: one pointer to it is all
// the process-wide state there is. Arenas nest: when one goes, the one
// made before it is current again. Its nodes, text and indexes go with it,
// so no list may outlive it.

#ifndef REVIEWS_CORE_LIST_ARENA_H_
#define REVIEWS_CORE_LIST_ARENA_H_

#include "core/chain_indexes.h"
#include "core/node_pool.h"
#include "core/string_node.h"

class ListArena {
 public:
  explicit ListArena(ChainIndexes::Seeds seeds = ChainIndexes::randomSeed);
  ~ListArena();
  ListArena(const ListArena&) = delete;
  ListArena& operator=(const ListArena&) = delete;

  // The current arena; there must be one.
  static ListArena& current();

  NodePool pool;
  ChainIndexes indexes;

 private:
  NodeBases* previous_;
};

#endif  // REVIEWS_CORE_LIST_ARENA_H_
