// The walks behind the hotel and restaurant listings and the review
// displays. Records are found by matching values, not by counting: any node
// equal to the typed city starts a candidate, whatever its position in its
// record. Where the nodes are a run of lines (core/line_runs.h) the values
// are found by searching the run's bytes; what is printed is the same. No
// walk ever reads past the last node.

#ifndef REVIEWS_RECORDS_WALKS_H_
#define REVIEWS_RECORDS_WALKS_H_

#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>

#include "core/string_node.h"
#include "records/loaded_lines.h"

// The node `steps` nodes after `node`, or null where the chain ends first.
const StringNode* advance(const StringNode* node, int steps);

// Every node equal to `city` starts a candidate; the value `offset` nodes on
// is tested with `hit`, and a hit prints the five values from the candidate
// on (fewer where the chain ends first), one per line. The walk goes on after
// the compared node. A candidate without a compared node ends the walk.
// True when anything was printed.
bool printCandidates(const StringNode* head, std::string_view city, int offset,
                     const std::function<bool(std::string_view)>& hit,
                     std::ostream& out);

// Every node equal to `first` whose successor equals `second` starts a block
// of four values (fewer where the chain ends first), printed one per line.
// The walk steps one node at a time, also after a block. True when anything
// was printed.
bool printPairBlocks(const StringNode* head, std::string_view first,
                     std::string_view second, std::ostream& out);

// A list whose first values are still the lines of such bytes, not parsed
// into nodes; the nodes from `after` follow them. A list all of nodes has
// no lines.
struct LinesThenNodes {
  LinesThenNodes(const StringNode* head) : after(head) {}  // NOLINT: a list
  LinesThenNodes(LoadedLines lines, const StringNode* after)
      : lines(std::move(lines)), after(after) {}
  LinesThenNodes(std::string_view lines, const StringNode* after)
      : LinesThenNodes(LoadedLines{lines, nullptr}, after) {}

  std::optional<LoadedLines> lines;
  const StringNode* after;
};

// printPairBlocks over such a list: the same blocks, in the same order,
// found by searching the lines' bytes (searchLines), then at the seam, then
// in the nodes.
bool printPairBlocks(const LinesThenNodes& list, std::string_view first,
                     std::string_view second, std::ostream& out);

// printCandidates over such a list: the same records, in the same order,
// found by searching the lines' bytes (searchLines), then in the nodes; a
// record may begin in the lines and end in the nodes. `hit` is called on
// the search's threads too, several at once.
bool printCandidates(const LinesThenNodes& list, std::string_view city,
                     int offset,
                     const std::function<bool(std::string_view)>& hit,
                     std::ostream& out);

// Whether some value of such a list equals `value`, or some value `first`
// is followed by one equal to `second` (also from the last line to the
// first node), as containsValue and containsPair tell of its nodes: the
// lines' bytes are searched (searchLines, up to a find), then the nodes
// through their index.
bool holdsValue(const LinesThenNodes& list, std::string_view value);
bool holdsPair(const LinesThenNodes& list, std::string_view first,
               std::string_view second);

// A price text as a number, the way atoi reads it: leading white space, an
// optional sign, then digits up to the first other character; no digits give
// 0. A number beyond the signed 32-bit range counts as the nearest limit.
int32_t priceValue(std::string_view text);

#endif  // REVIEWS_RECORDS_WALKS_H_
