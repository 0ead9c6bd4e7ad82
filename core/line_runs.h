// The stretches of nodes a parse filled side by side from text whose every
// value is a line ending in a bare LF. From any node of such a run to its
// last, the values are exactly the lines of the text from that node's value
// on, so a walk may search those bytes instead of going node by node. Only
// a run's last node is ever linked on to other nodes.

#ifndef REVIEWS_CORE_LINE_RUNS_H_
#define REVIEWS_CORE_LINE_RUNS_H_

#include <cstddef>
#include <string_view>
#include <vector>

#include "core/string_node.h"

class LineRuns {
 public:
  struct Run {
    const StringNode* first;
    const StringNode* last;
    const char* end;  // right after the last node's LF

    // The lines of the nodes from `node` on, each value followed by its
    // LF. `node` must be in the run and hold a value that is not empty:
    // an empty value keeps no place in the text.
    std::string_view textFrom(const StringNode* node) const {
      const char* from = node->value().data();
      return {from, static_cast<std::size_t>(end - from)};
    }
  };

  // Records the `count` nodes from `first`, filled from such text; a run
  // of empty values only is not kept.
  void add(const StringNode* first, std::size_t count);

  bool empty() const { return runs_.empty(); }

  // The run `node` is in; null when it is in none.
  const Run* find(const StringNode* node) const;

 private:
  std::vector<Run> runs_;  // by where they start
};

#endif  // REVIEWS_CORE_LINE_RUNS_H_
