// The speed state of a run: the node pool its lists take nodes from, the
// indexes of the chains its checks ask about and the runs of nodes its
// listings may search as text. While it lives it is the current arena, the
// one process-wide pointer nodes need; arenas nest, and its nodes, text and
// indexes go with it, so no list may outlive it.

#ifndef REVIEWS_CORE_LIST_ARENA_H_
#define REVIEWS_CORE_LIST_ARENA_H_

#include "core/chain_indexes.h"
#include "core/line_runs.h"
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
  LineRuns lineRuns;

 private:
  NodeBases* previous_;
};

#endif  // REVIEWS_CORE_LIST_ARENA_H_
