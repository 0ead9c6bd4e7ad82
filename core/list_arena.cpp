/*
 * Swaps one process-wide pointer as arenas come and go: each saves the one it replaces and puts it
 * back, so nested arenas must end innermost first.
 */
#include "core/list_arena.h"

#include <cstdio>
#include <cstdlib>

ListArena::ListArena(ChainIndexes::Seeds seeds)
    : indexes(std::move(seeds)), previous_(NodeBases::current) {
  pool.bases().arena = this;
  NodeBases::current = &pool.bases();
}

ListArena::~ListArena() { NodeBases::current = previous_; }

ListArena& ListArena::current() {
  if (NodeBases::current == nullptr) {
    std::fprintf(stderr, "reviews: lists used with no arena to keep them\n");
    std::abort();
  }
  return *NodeBases::current->arena;
}

NodePool& nodePool() { return ListArena::current().pool; }
