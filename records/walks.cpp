#include "records/walks.h"

#include <string.h>

#include <algorithm>
#include <limits>
#include <new>
#include <sstream>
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

// The bytes loaded are gone through a piece of this size at a time where
// a walk searches them piece by piece, as a read again hands them over: a
// piece and the lines a find waits on are held, never a copy of them all.
constexpr std::size_t kLoadedPiece = std::size_t{64} << 10;

// Prints `count` values from the line at `at` of `lines` on, the rest
// from the nodes after them where the lines end first.
void printLinesOn(std::string_view lines, std::size_t at, int count,
                  const StringNode* after, std::ostream& out) {
  std::size_t end = at;
  for (; count > 0 && end < lines.size(); --count) {
    end = lines.find('\n', end) + 1;
  }
  out << lines.substr(at, end - at);
  printValues(after, count, out);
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

// Where the last line of `lines` starts.
std::size_t lastLineOf(std::string_view lines) {
  return lines.size() < 2 ? 0 : lines.rfind('\n', lines.size() - 2) + 1;
}

// Whether the last line, `last` with its LF, and the first node after the
// lines are the pair.
bool pairAtSeam(std::string_view last, std::string_view first,
                std::string_view second, const StringNode* after) {
  return after != nullptr && last.size() == first.size() + 1 &&
         last.starts_with(first) && after->value() == second;
}

// The pairs of all of `lines` and at the seam, printed as printPairBlocks
// prints them.
bool printPairsInLines(std::string_view lines, std::string_view first,
                       std::string_view second, const StringNode* after,
                       std::ostream& out) {
  bool printed = false;
  std::string pair = pairOfLines(first, second);
  if (!pair.empty() && lines.starts_with(pair)) {
    printed = true;
    printLinesOn(lines, 0, kReviewRecord.values, after, out);
  }
  if (!pair.empty()) {
    for (LineFound found : linesBeginning(lines, pair)) {
      printed = true;
      printLinesOn(lines, found.offset, kReviewRecord.values, after, out);
    }
  }
  std::size_t last = lastLineOf(lines);
  if (pairAtSeam(lines.substr(last), first, second, after)) {
    printed = true;
    printLinesOn(lines, last, kReviewRecord.values, after, out);
  }
  return printed;
}

// Finds the pairs of lines handed over a piece at a time, printing each
// block once all its lines are there. A few lines before the last are kept
// from one piece to the next, so that a pair or a block that spans two
// pieces is found whole, and once only.
class PairsInPieces {
 public:
  // `first` and `second` lie on a line each (pairOfLines).
  PairsInPieces(std::string_view first, std::string_view second,
                const StringNode* after, std::ostream& out)
      : first_(first),
        second_(second),
        pair_(pairOfLines(first, second)),
        after_(after),
        out_(out) {
    needle_ = "\n" + pair_;
  }

  void add(std::string_view piece) {
    std::size_t from = held_.size();
    held_ += piece;
    noteLineEnds(from);
    // The last four complete lines and what follows them are kept: a block
    // that starts after the first of them may not be whole yet, and is
    // printed next time; the first is the line before such a find.
    if (lineEnds_ < kHeldLines) return;
    std::size_t keep = lineEnds_ == kHeldLines ? 0 : lastEnds_[0] + 1;
    printUpTo(keep);
    if (keep == 0) return;
    held_.erase(0, keep);
    for (int i = 1; i < lineEnds_; ++i) lastEnds_[i - 1] = lastEnds_[i] - keep;
    --lineEnds_;
  }

  // The lines ended: the blocks left, then the seam.
  void finish() {
    if (held_.empty()) return;
    printUpTo(held_.size());
    std::size_t last = lastLineOf(held_);
    if (pairAtSeam(std::string_view(held_).substr(last), first_, second_,
                   after_)) {
      print(last);
    }
  }

  bool printed() const { return printed_; }

 private:
  // Each block holds this many lines: those after its first are kept.
  static constexpr int kHeldLines = kReviewRecord.values;

  // Notes the line ends of what is held from `from` on: the places of the
  // last kHeldLines + 1 of all held. Only the new bytes are looked at, so a
  // line longer than a piece costs no more than its bytes.
  void noteLineEnds(std::size_t from) {
    const char* start = held_.data();
    const char* end = start + held_.size();
    for (const char* at = start + from; at < end;) {
      const void* lineEnd =
          memchr(at, '\n', static_cast<std::size_t>(end - at));
      if (lineEnd == nullptr) break;
      std::size_t place =
          static_cast<std::size_t>(static_cast<const char*>(lineEnd) - start);
      if (lineEnds_ == kHeldLines + 1) {
        std::copy(lastEnds_ + 1, lastEnds_ + lineEnds_, lastEnds_);
        --lineEnds_;
      }
      lastEnds_[lineEnds_++] = place;
      at = start + place + 1;
    }
  }

  // The finds whose line starts at or before `until`.
  void printUpTo(std::size_t until) {
    if (!startSeen_) {
      startSeen_ = true;
      if (std::string_view(held_).starts_with(pair_)) print(0);
    }
    // Only where such a find can lie: the bytes after it are looked at
    // again next time.
    std::size_t searched =
        std::min(held_.size(), until == 0 ? 0 : until - 1 + needle_.size());
    // memmem, not find: a needle that starts with a LF would stop find at
    // every line.
    for (std::size_t at = 0; at < searched;) {
      const void* found = memmem(held_.data() + at, searched - at,
                                 needle_.data(), needle_.size());
      if (found == nullptr) break;
      std::size_t hit = static_cast<std::size_t>(
          static_cast<const char*>(found) - held_.data());
      if (hit + 1 > until) break;
      print(hit + 1);
      at = hit + 1;
    }
  }

  void print(std::size_t at) {
    printed_ = true;
    printLinesOn(held_, at, kReviewRecord.values, after_, out_);
  }

  std::string_view first_;
  std::string_view second_;
  std::string pair_;
  std::string needle_;
  const StringNode* after_;
  std::ostream& out_;
  std::string held_;  // the lines not yet gone through, from a line's start
  // The places in held_ of its last line ends, oldest first.
  std::size_t lastEnds_[kHeldLines + 1] = {};
  int lineEnds_ = 0;
  bool startSeen_ = false;
  bool printed_ = false;
};

// The candidates of lines handed over a piece at a time, then of the nodes
// after them, printed as printCandidates prints them over the same values
// as nodes. What follows the line the search goes on from is kept from one
// piece to the next, with the LF before it; a candidate waits until its
// record's lines are all there, or the lines end.
class CandidatesInPieces {
 public:
  // `city` lies on a line (holds no LF).
  CandidatesInPieces(std::string_view city, int offset,
                     const std::function<bool(std::string_view)>& hit,
                     const StringNode* after, std::ostream& out)
      : offset_(offset),
        hit_(hit),
        after_(after),
        nodesFrom_(after),
        out_(out) {
    needle_ = "\n";
    needle_ += city;
    needle_ += '\n';
  }

  void add(std::string_view piece) {
    held_ += piece;
    goThrough(false);
  }

  // The lines ended: the candidates left in them, then those of the nodes.
  // True when anything was printed.
  bool finish() {
    goThrough(true);
    if (!ended_ && nodesFrom_ != nullptr) {
      std::string_view city =
          std::string_view(needle_).substr(1, needle_.size() - 2);
      printed_ =
          printCandidates(nodesFrom_, city, offset_, hit_, out_) || printed_;
    }
    return printed_;
  }

 private:
  // The finds after `from_` (the LF before the line searched from).
  void goThrough(bool last) {
    while (!ended_ && !inNodes_) {
      if (!waiting_) {
        const void* found = memmem(held_.data() + from_, held_.size() - from_,
                                   needle_.data(), needle_.size());
        if (found == nullptr) {
          if (last) return;
          // What a find could still start in is kept.
          std::size_t keep = std::min(held_.size() - from_, needle_.size());
          held_.erase(0, held_.size() - keep);
          from_ = 0;
          return;
        }
        line_ = static_cast<std::size_t>(static_cast<const char*>(found) -
                                         held_.data()) +
                1;
        whole_ = 0;
        scanned_ = line_;
        waiting_ = true;
      }
      // The starts of the record's lines after its first, while there:
      // each byte is looked at once, however many pieces a line takes.
      for (; whole_ < kPlaceRecord.values; ++whole_) {
        std::size_t end = held_.find('\n', scanned_);
        if (end == std::string::npos) {
          scanned_ = held_.size();
          break;
        }
        ends_[whole_] = end + 1;
        scanned_ = end + 1;
      }
      if (whole_ < kPlaceRecord.values && !last) {
        keepFrom(line_ - 1);  // kept from its LF on
        return;
      }
      waiting_ = false;
      candidate(line_, ends_, whole_);
    }
  }

  // Drops what is held before `cut`, where the candidate waiting starts.
  void keepFrom(std::size_t cut) {
    held_.erase(0, cut);
    line_ -= cut;
    scanned_ -= cut;
    for (int i = 0; i < whole_; ++i) ends_[i] -= cut;
    from_ = 0;
  }

  // The candidate whose line starts at `line`, with `whole` of its lines
  // held, each ending just before `ends`.
  void candidate(std::size_t line, const std::size_t* ends, int whole) {
    std::string_view compared;
    const StringNode* comparedNode = nullptr;
    if (offset_ < whole) {
      std::size_t start = offset_ == 0 ? line : ends[offset_ - 1];
      compared =
          std::string_view(held_).substr(start, ends[offset_] - 1 - start);
    } else {
      comparedNode = advance(after_, offset_ - whole);
      if (comparedNode == nullptr) {
        ended_ = true;
        return;
      }
      compared = comparedNode->value();
    }
    if (hit_(compared)) {
      printed_ = true;
      std::size_t until = whole > 0 ? ends[whole - 1] : line;
      out_ << std::string_view(held_).substr(line, until - line);
      printValues(after_, kPlaceRecord.values - whole, out_);
    }
    if (comparedNode != nullptr) {
      inNodes_ = true;
      nodesFrom_ = comparedNode->next();
      return;
    }
    from_ = ends[offset_] - 1;  // the compared line's LF
  }

  int offset_;
  const std::function<bool(std::string_view)>& hit_;
  const StringNode* after_;
  // Where the walk of the nodes starts: after the lines, or after a node
  // a candidate in the lines compared.
  const StringNode* nodesFrom_;
  std::ostream& out_;
  std::string needle_;       // the city with a LF either side
  std::string held_ = "\n";  // the lines' bytes not yet gone through
  std::size_t from_ = 0;     // where in them the next search starts
  // The candidate waiting for its record's lines: where its line starts,
  // the starts of the lines after it found so far, and how far the bytes
  // were looked at for the next.
  bool waiting_ = false;
  std::size_t line_ = 0;
  std::size_t ends_[kPlaceRecord.values] = {};
  int whole_ = 0;
  std::size_t scanned_ = 0;
  bool inNodes_ = false;  // a candidate's compared value was a node
  bool ended_ = false;    // a candidate had no compared value
  bool printed_ = false;
};

// Whether `needle`, a LF and then whole lines, occurs in `lines` with a
// LF before their first line.
bool linesHold(std::string_view lines, std::string_view needle) {
  if (lines.starts_with(needle.substr(1))) return true;
  return memmem(lines.data(), lines.size(), needle.data(), needle.size()) !=
         nullptr;
}

// Whether the lines end in the line `last` (with its LF).
bool lastLineIs(std::string_view lines, std::string_view last) {
  if (!lines.ends_with(last)) return false;
  return lines.size() == last.size() ||
         lines[lines.size() - last.size() - 1] == '\n';
}

// What searching the lines for `needle` found: whether it is there, and
// whether they end in the line `last` (empty: not asked).
struct LinesFound {
  bool found = false;
  bool endsInLast = false;
};

// Searches the lines handed over a piece at a time for `needle`, up to the
// first find. The bytes before a piece that a find may start in are kept
// with it; the lines start after a LF of their own.
LinesFound searchPieces(const LoadedLines& lines, std::string_view needle,
                        std::string_view last, bool& read) {
  LinesFound result;
  std::string held = "\n";
  read = lines.readAgain([&](std::string_view piece) {
    held += piece;
    if (memmem(held.data(), held.size(), needle.data(), needle.size()) !=
        nullptr) {
      result.found = true;
      return false;
    }
    std::size_t keep = std::min(held.size(), needle.size());
    held.erase(0, held.size() - keep);
    return true;
  });
  // The needle is longer than the last line with the LF before it, so
  // what is kept holds all of that.
  if (read && !result.found && !last.empty()) {
    result.endsInLast = held.ends_with(std::string("\n") += last);
  }
  return result;
}

LinesFound searchLines(const LoadedLines& lines, std::string_view needle,
                       std::string_view last) {
  if (lines.readAgain) {
    bool read = false;
    LinesFound found = searchPieces(lines, needle, last, read);
    if (read) return found;
  }
  LinesFound result;
  result.found = linesHold(lines.lines, needle);
  if (!result.found && !last.empty()) {
    result.endsInLast = lastLineIs(lines.lines, last);
  }
  return result;
}

}  // namespace

bool holdsValue(const LinesThenNodes& list, std::string_view value) {
  if (list.lines && !list.lines->lines.empty() &&
      value.find('\n') == std::string_view::npos) {
    std::string needle = "\n";
    needle += value;
    needle += '\n';
    if (searchLines(*list.lines, needle, {}).found) return true;
  }
  return containsValue(value, list.after);
}

bool holdsPair(const LinesThenNodes& list, std::string_view first,
               std::string_view second) {
  std::string pair = pairOfLines(first, second);
  if (list.lines && !list.lines->lines.empty() && !pair.empty()) {
    std::string needle = "\n" + pair;
    std::string last(first);
    last += '\n';
    LinesFound found = searchLines(*list.lines, needle, last);
    if (found.found) return true;
    if (found.endsInLast && list.after != nullptr &&
        list.after->value() == second) {
      return true;
    }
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
  const LoadedLines& lines = *list.lines;
  if (lines.readAgain) {
    // Gathered until every piece was read as loaded. Where there is no
    // memory to gather in, the bytes loaded are searched as they print.
    try {
      std::ostringstream gathered;
      // Room refused to it throws, where it would only make it bad.
      gathered.exceptions(std::ios::badbit);
      CandidatesInPieces candidates(city, offset, hit, list.after, gathered);
      if (lines.readAgain([&](std::string_view piece) {
            candidates.add(piece);
            return true;
          })) {
        bool printed = candidates.finish();
        out << std::move(gathered).str();
        return printed;
      }
    } catch (const std::bad_alloc&) {
    }
  }
  CandidatesInPieces candidates(city, offset, hit, list.after, out);
  for (std::size_t at = 0; at < lines.lines.size(); at += kLoadedPiece) {
    candidates.add(lines.lines.substr(at, kLoadedPiece));
  }
  return candidates.finish();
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
    const LoadedLines& lines = *list.lines;
    bool read = false;
    bool noRoom = false;
    if (lines.readAgain && !pairOfLines(first, second).empty()) {
      // Gathered until every piece was read as loaded. Where there is no
      // memory to gather in, the bytes loaded are searched as they print.
      try {
        std::ostringstream gathered;
        // Room refused to it throws, where it would only make it bad.
        gathered.exceptions(std::ios::badbit);
        PairsInPieces pairs(first, second, list.after, gathered);
        if (lines.readAgain([&](std::string_view piece) {
              pairs.add(piece);
              return true;
            })) {
          pairs.finish();
          out << std::move(gathered).str();
          printed = pairs.printed();
          read = true;
        }
      } catch (const std::bad_alloc&) {
        noRoom = true;
      }
    }
    if (noRoom) {
      // Gone through in pieces: all the finds at once would need room.
      PairsInPieces pairs(first, second, list.after, out);
      for (std::size_t at = 0; at < lines.lines.size(); at += kLoadedPiece) {
        pairs.add(lines.lines.substr(at, kLoadedPiece));
      }
      pairs.finish();
      printed = pairs.printed();
    } else if (!read) {
      printed = printPairsInLines(lines.lines, first, second, list.after, out);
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
