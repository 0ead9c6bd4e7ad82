#include "records/walks.h"

#include <string.h>

#include <algorithm>
#include <limits>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "core/chain_search.h"
#include "core/line_search.h"
#include "core/list_arena.h"
#include "records/record_layouts.h"

namespace {

// Asks memory for the texts a walk will soon compare, some nodes ahead of
// it: each compare of a text not in the cache would otherwise wait for
// memory on its own. Only texts as long as the one sought are compared.
class TextsAhead {
 public:
  TextsAhead(const StringNode* head, std::size_t size)
      : ahead_(head), size_(size) {
    step(kDistance);
  }

  // The walk goes on from `node`, which it did not come to step by step.
  void restart(const StringNode* node) {
    ahead_ = node;
    step(kDistance);
  }

  // The walk went `steps` nodes on.
  void step(int steps = 1) {
    for (; ahead_ != nullptr && steps > 0; --steps) {
      std::string_view value = ahead_->value();
      if (value.size() == size_) __builtin_prefetch(value.data());
      ahead_ = ahead_->next();
    }
  }

 private:
  static constexpr int kDistance = 128;

  const StringNode* ahead_;
  std::size_t size_;
};

// Finds the nodes that hold a value, or two values one after the other:
// within a run of lines (core/line_runs.h) by searching the run's bytes
// for the values with their line ends, all of the run at once, which goes
// several times as fast as comparing node after node; elsewhere node by
// node, as a walk without runs does.
class LineFinder {
 public:
  LineFinder(std::string_view first, std::string_view second, bool pair)
      : runs_(ListArena::current().lineRuns),
        ahead_(nullptr, first.size()),
        first_(first),
        second_(second),
        pair_(pair) {
    lines_ = first;
    lines_ += '\n';
    if (pair) {
      lines_ += second;
      lines_ += '\n';
    }
    // A value with a line end in it is on no single line.
    std::size_t lineEnds = static_cast<std::size_t>(
        std::count(lines_.begin(), lines_.end(), '\n'));
    searchable_ = lineEnds == (pair ? 2u : 1u);
  }

  // The first node from `node` on that holds the value, or the first of
  // the two; null when there is none. Each call starts at or after where
  // the one before started.
  const StringNode* from(const StringNode* node) {
    const LineRuns::Run* run = lookUp(node);
    while (node != nullptr) {
      if (run == nullptr) {
        if (!stepping_) ahead_.restart(node);
        stepping_ = true;
        return byNodes(node);
      }
      stepping_ = false;
      if (holds(node)) return node;
      if (node == run->last || node->value().empty()) {
        run = step(node, run);
        continue;
      }
      // The lines after this node's, up to the run's last; for a pair,
      // the run's last node and the one after it are not among them.
      if (searched_ != run || node < searchedFrom_ ||
          (searchedUntil_ != nullptr && node >= searchedUntil_)) {
        if (!search(*run, node)) {
          run = nullptr;  // no memory to search: node by node
          continue;
        }
      }
      // Each call starts at or after where the last one did, so the finds
      // are gone through once, in order, not searched for each time.
      if (next_ > 0 && found_[next_ - 1].node >= node) next_ = 0;
      while (next_ < found_.size() && found_[next_].node < node) ++next_;
      // A find is the node's own value: bytes changed under the run (a
      // lease the kernel took back) are not trusted to count its lines.
      while (next_ < found_.size() && !holds(found_[next_].node)) ++next_;
      if (next_ < found_.size()) {
        prefetchAfter(next_);
        return found_[next_].node;
      }
      if (searchedUntil_ != nullptr) {  // the rest of the run, a stretch on
        node = searchedUntil_;
        continue;
      }
      node = run->last;
      if (pair_ && holds(node)) return node;
      run = step(node, run);
    }
    return nullptr;
  }

  // The walk went on `steps` nodes from the node found last.
  void passed(int steps) {
    if (stepping_) ahead_.step(steps);
  }

 private:
  // A node found and its text.
  struct Found {
    const StringNode* node;
    const char* text;
  };

  bool holds(const StringNode* node) const {
    if (!pair_) return node->value() == first_;
    const StringNode* following = node->next();
    return following != nullptr && node->value() == first_ &&
           following->value() == second_;
  }

  // Node by node from `node`, which is in no run, to the chain's end: the
  // first node that holds what is sought. A run it comes to is walked node
  // by node too; a list's run is its first nodes, where its walks start.
  const StringNode* byNodes(const StringNode* node) {
    if (pair_) return findPair(first_, second_, node);
    for (; node != nullptr; node = node->next(), ahead_.step()) {
      if (node->value() == first_) return node;
    }
    return nullptr;
  }

  // The run `node` is in, if any.
  const LineRuns::Run* lookUp(const StringNode* node) const {
    if (!searchable_ || node == nullptr) return nullptr;
    return runs_.find(node);
  }

  // Moves `node` on to the next node and gives the run that one is in.
  const LineRuns::Run* step(const StringNode*& node,
                            const LineRuns::Run* run) const {
    const StringNode* next = node->next();
    bool inside = next == node + 1 && next <= run->last;
    node = next;
    return inside ? run : lookUp(next);
  }

  // Searches the run from `from` on, a stretch of kStretch bytes or so at
  // a time, so that what the finds take stays small however many lines
  // hold the value. False when there is no memory for it: the walk then
  // goes on node by node, as it would without runs, and needs none.
  bool search(const LineRuns::Run& run, const StringNode* from) {
    constexpr std::size_t kStretch = std::size_t{4} << 20;
    searched_ = &run;
    searchedFrom_ = from;
    searchedUntil_ = nullptr;
    found_.clear();
    next_ = 0;
    prefetched_ = 0;
    std::string_view text = run.textFrom(from);
    // A stretch ends right after a line end; its last lines' values may
    // reach past it, and are found all the same.
    std::size_t upTo = text.size();
    if (upTo > kStretch) {
      std::size_t lineEnd = text.find('\n', kStretch - 1);
      if (lineEnd != std::string_view::npos) upTo = lineEnd + 1;
    }
    std::size_t nodesAfter = static_cast<std::size_t>(run.last - from);
    try {
      std::size_t lineEnds = 0;
      for (LineFound each : linesBeginning(text, lines_, upTo, lineEnds)) {
        if (each.line > nodesAfter) break;  // bytes changed under the run
        found_.push_back({from + each.line, text.data() + each.offset});
      }
      if (upTo < text.size() && lineEnds < nodesAfter) {
        searchedUntil_ = from + lineEnds;
      }
    } catch (const std::bad_alloc&) {
      searched_ = nullptr;
      searchable_ = false;
      found_.clear();
      return false;
    }
    return true;
  }

  // Asks memory for the nodes and texts of the finds some way after find
  // `at`, which a listing reads next: far apart in a large list, each
  // would otherwise wait for memory on its own.
  void prefetchAfter(std::size_t at) {
    constexpr std::size_t kAhead = 16;
    std::size_t until = std::min(found_.size(), at + kAhead);
    for (prefetched_ = std::max(prefetched_, at + 1); prefetched_ < until;
         ++prefetched_) {
      const Found& ahead = found_[prefetched_];
      __builtin_prefetch(ahead.node);
      __builtin_prefetch(ahead.node + 4);
      __builtin_prefetch(ahead.text);
      __builtin_prefetch(ahead.text + 48);
    }
  }

  const LineRuns& runs_;
  // Node by node, the texts ahead are asked for as a walk without runs
  // asks for them.
  TextsAhead ahead_;
  bool stepping_ = false;
  std::string_view first_;
  std::string_view second_;
  bool pair_;
  std::string lines_;  // the values sought, each with its LF
  bool searchable_ = false;
  // The nodes found in the run last searched, from where it was searched.
  const LineRuns::Run* searched_ = nullptr;
  const StringNode* searchedFrom_ = nullptr;
  // Where the stretch searched last ends, when the run goes on after it.
  const StringNode* searchedUntil_ = nullptr;
  std::vector<Found> found_;
  std::size_t next_ = 0;        // the first find not before the walk
  std::size_t prefetched_ = 0;  // the finds asked for so far
};

void printValues(const StringNode* from, int count, std::ostream& out) {
  for (; from != nullptr && count > 0; --count, from = from->next()) {
    out << from->value() << '\n';
  }
}

// printCandidates where some nodes are runs of lines.
bool printRunCandidates(const StringNode* head, std::string_view city,
                        int offset,
                        const std::function<bool(std::string_view)>& hit,
                        std::ostream& out) {
  bool printed = false;
  LineFinder finder(city, {}, false);
  for (const StringNode* node = finder.from(head); node != nullptr;
       node = finder.from(node->next())) {
    const StringNode* compared = advance(node, offset);
    if (compared == nullptr) break;
    if (hit(compared->value())) {
      printed = true;
      printValues(node, kPlaceRecord.values, out);
    }
    finder.passed(offset + 1);
    node = compared;
  }
  return printed;
}

// The two values one after the other, each with its LF; empty when either
// holds a line end itself, since such a value lies on no single line.
std::string pairOfLines(std::string_view first, std::string_view second) {
  if (first.find('\n') != std::string_view::npos ||
      second.find('\n') != std::string_view::npos) {
    return {};
  }
  std::string pair;
  pair += first;
  pair += '\n';
  pair += second;
  pair += '\n';
  return pair;
}

// Whether the lines, as `tail` ends them (with a LF before the first),
// end in the line `first` and the first node after them is `second`.
bool pairAtSeam(std::string_view tail, std::string_view first,
                std::string_view second, const StringNode* after) {
  if (first.find('\n') != std::string_view::npos) return false;
  std::string last = "\n";
  last += first;
  last += '\n';
  return after != nullptr && tail.ends_with(last) && after->value() == second;
}

// Whether `search` finds anything in the lines.
bool anyFound(const LoadedLines& lines, LineSearch& search,
              std::string* tail = nullptr) {
  bool found = false;
  search.anyOne = true;
  searchLines(
      lines, search,
      [&](LinesAt&) {
        found = true;
        return false;
      },
      tail);
  return found;
}

}  // namespace

bool holdsValue(const LinesThenNodes& list, std::string_view value) {
  if (list.lines && !list.lines->lines.empty() &&
      value.find('\n') == std::string_view::npos) {
    LineSearch search;
    search.lines = value;
    search.lines += '\n';
    if (anyFound(*list.lines, search)) return true;
  }
  return containsValue(value, list.after);
}

bool holdsPair(const LinesThenNodes& list, std::string_view first,
               std::string_view second) {
  std::string pair = pairOfLines(first, second);
  if (list.lines && !list.lines->lines.empty() && !pair.empty()) {
    LineSearch search;
    search.lines = std::move(pair);
    search.wanted = 2;
    std::string tail;
    if (anyFound(*list.lines, search, &tail)) return true;
    if (pairAtSeam(tail, first, second, list.after)) return true;
  }
  return containsPair(first, second, list.after);
}

const StringNode* advance(const StringNode* node, int steps) {
  for (; node != nullptr && steps > 0; --steps) node = node->next();
  return node;
}

bool printCandidates(const StringNode* head, std::string_view city, int offset,
                     const std::function<bool(std::string_view)>& hit,
                     std::ostream& out) {
  if (head != nullptr && !ListArena::current().lineRuns.empty()) {
    return printRunCandidates(head, city, offset, hit, out);
  }
  bool printed = false;
  TextsAhead ahead(head, city.size());
  for (const StringNode* node = head; node != nullptr;
       node = node->next(), ahead.step()) {
    if (node->value() != city) continue;
    const StringNode* compared = advance(node, offset);
    if (compared == nullptr) break;
    if (hit(compared->value())) {
      printed = true;
      printValues(node, kPlaceRecord.values, out);
    }
    ahead.step(offset);
    node = compared;
  }
  return printed;
}

bool printCandidates(const LinesThenNodes& list, std::string_view city,
                     int offset,
                     const std::function<bool(std::string_view)>& hit,
                     std::ostream& out) {
  if (!list.lines || list.lines->lines.empty() ||
      city.find('\n') != std::string_view::npos) {
    return printCandidates(list.after, city, offset, hit, out);
  }
  constexpr std::size_t kInNodes = std::string::npos;
  constexpr int kValues = kPlaceRecord.values;
  // Every line equal to the city is tested on the search's threads, its
  // text kept where it hits; `mark` is where the line after its compared
  // one starts, or kInNodes where the compared value is a node.
  LineSearch search;
  search.lines = city;
  search.lines += '\n';
  search.wanted = kValues;
  search.keep = [&](LinesAt& find) {
    if (offset >= find.whole) {
      find.mark = kInNodes;
      return true;
    }
    std::string_view text = find.text;
    std::size_t start = 0;
    for (int line = 0; line < offset; ++line) {
      start = text.find('\n', start) + 1;
    }
    std::size_t end = text.find('\n', start);
    find.mark = find.line + end + 1;
    return hit(text.substr(start, end - start));
  };
  // Then the walk's own order: a candidate is a line after the compared
  // line of the one before.
  bool printed = false;
  bool ended = false;  // a candidate had no compared value
  const StringNode* nodesFrom = list.after;
  std::size_t next = 0;
  auto print = [&](const LinesAt& find) {
    printed = true;
    out << find.text;
    printValues(list.after, kValues - find.whole, out);
  };
  searchLines(*list.lines, search, [&](LinesAt& find) {
    if (find.line < next) return true;
    if (find.mark == kInNodes) {
      const StringNode* compared = advance(list.after, offset - find.whole);
      if (compared == nullptr) {
        ended = true;
        return false;
      }
      if (hit(compared->value())) print(find);
      nodesFrom = compared->next();
      return false;
    }
    if (find.kept) print(find);
    next = find.mark;
    return true;
  });
  if (!ended && nodesFrom != nullptr) {
    printed = printCandidates(nodesFrom, city, offset, hit, out) || printed;
  }
  return printed;
}

bool printPairBlocks(const StringNode* head, std::string_view first,
                     std::string_view second, std::ostream& out) {
  bool printed = false;
  if (head != nullptr && !ListArena::current().lineRuns.empty()) {
    LineFinder finder(first, second, true);
    for (const StringNode* node = finder.from(head); node != nullptr;
         node = finder.from(node->next())) {
      printed = true;
      printValues(node, kReviewRecord.values, out);
    }
    return printed;
  }
  for (const StringNode* node = findPair(first, second, head); node != nullptr;
       node = findPair(first, second, node->next())) {
    printed = true;
    printValues(node, kReviewRecord.values, out);
  }
  return printed;
}

bool printPairBlocks(const LinesThenNodes& list, std::string_view first,
                     std::string_view second, std::ostream& out) {
  bool printed = false;
  if (list.lines && !list.lines->lines.empty()) {
    constexpr int kValues = kReviewRecord.values;
    const LoadedLines& lines = *list.lines;
    std::string tail;
    LineSearch search;
    search.lines = pairOfLines(first, second);
    if (!search.lines.empty()) {
      search.wanted = kValues;
      searchLines(
          lines, search,
          [&](LinesAt& find) {
            printed = true;
            out << find.text;
            printValues(list.after, kValues - find.whole, out);
            return true;
          },
          &tail);
    } else {
      // No block lies in the lines: only the seam may hold one, in their
      // last line and the LF before it.
      std::string_view bytes = lines.lines;
      std::size_t wanted = first.size() + 2;
      std::string_view last =
          bytes.substr(bytes.size() - std::min(bytes.size(), wanted));
      if (last.size() < wanted) tail.push_back('\n');
      tail.append(last.data(), last.size());
    }
    if (pairAtSeam(tail, first, second, list.after)) {
      printed = true;
      out << first << '\n';
      printValues(list.after, kValues - 1, out);
    }
  }
  return printPairBlocks(list.after, first, second, out) || printed;
}

int32_t priceValue(std::string_view text) {
  std::size_t i = 0;
  auto at = [&](std::size_t k) { return k < text.size() ? text[k] : '\0'; };
  while (at(i) == ' ' || (at(i) >= '\t' && at(i) <= '\r')) ++i;
  bool negative = at(i) == '-';
  if (at(i) == '+' || at(i) == '-') ++i;

  constexpr int64_t kMax = std::numeric_limits<int32_t>::max();
  int64_t value = 0;
  for (; at(i) >= '0' && at(i) <= '9'; ++i) {
    value = value * 10 + (at(i) - '0');
    if (value > kMax + 1) value = kMax + 1;  // saturate; keeps the sum small
  }
  if (negative) return static_cast<int32_t>(-value);  // at least kMin
  return static_cast<int32_t>(value > kMax ? kMax : value);
}
