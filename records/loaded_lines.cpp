#include "records/loaded_lines.h"

#include <string.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <new>
#include <optional>
#include <utility>

#include "core/on_threads.h"

namespace {

// What a thread of its own pays for, and how many share one search at most:
// beyond that the memory, not the cores, sets the pace.
constexpr std::size_t kStretchAtLeast = std::size_t{1} << 20;
constexpr std::size_t kMostStretches = 12;
// The bytes loaded are handed over in pieces of this size, so that a
// stretch searches little past its end.
constexpr std::size_t kLoadedPiece = std::size_t{256} << 10;
// How much of the bytes a search for one find looks at before it starts
// threads.
constexpr std::size_t kFirstLook = std::size_t{256} << 10;

using Visit = std::function<bool(std::string_view)>;
using Read = std::function<bool(std::size_t from, const Visit& visit)>;
using Found = std::function<bool(LinesAt&& find)>;

// Searches bytes handed over a piece at a time for the finds whose LF
// before them lies in [from, to). Places are counted in the bytes with a
// LF put before them, so that the first line has one too; the first piece
// handed over starts at `from`. A find's lines may go on past `to`: the
// bytes are wanted until they are all there.
class StretchScanner {
 public:
  StretchScanner(const LineSearch& search, std::size_t from, std::size_t to,
                 const Found& found)
      : search_(search),
        needle_("\n" + search.lines),
        sought_(static_cast<int>(
            std::count(search.lines.begin(), search.lines.end(), '\n'))),
        at_(from),
        to_(to),
        found_(found) {}

  // The next bytes; false once no more are wanted.
  bool add(std::string_view piece) {
    for (Open& open : open_) extend(open, piece, 0);
    handOver();
    if (searching_) search(piece);
    keepLast(piece);
    at_ += piece.size();
    if (at_ >= to_ + needle_.size() - 1) searching_ = false;
    return !stopped_ && (searching_ || !open_.empty());
  }

  // The bytes ended: the finds waiting get the lines there are.
  void finish() {
    for (Open& open : open_) {
      // Only whole lines: bytes changed under the run may end in a part.
      std::size_t end = open.find.text.rfind('\n');
      open.find.text.resize(end == std::string::npos ? 0 : end + 1);
      open.done = true;
    }
    handOver();
  }

  // The last bytes handed over, as many as the sought lines hold.
  const std::string& last() const { return last_; }

 private:
  struct Open {
    LinesAt find;
    bool done = false;
  };

  void search(std::string_view piece) {
    // The finds that start in the bytes kept from before this piece.
    std::string seam = last_;
    seam.append(piece.substr(0, std::min(piece.size(), needle_.size() - 1)));
    for (std::size_t from = 0; searching_ && from < last_.size();) {
      std::size_t hit = find(seam, from);
      if (hit >= last_.size()) break;
      begin(at_ - last_.size() + hit, piece,
            hit + needle_.size() - last_.size());
      from = hit + 1;
    }
    for (std::size_t from = 0; searching_;) {
      std::size_t hit = find(piece, from);
      if (hit == std::string_view::npos) break;
      begin(at_ + hit, piece, hit + needle_.size());
      from = hit + 1;
    }
  }

  // memmem, not find: a needle that starts with a LF would stop find at
  // every line.
  std::size_t find(std::string_view bytes, std::size_t from) const {
    const void* hit = memmem(bytes.data() + from, bytes.size() - from,
                             needle_.data(), needle_.size());
    if (hit == nullptr) return std::string_view::npos;
    return static_cast<std::size_t>(static_cast<const char*>(hit) -
                                    bytes.data());
  }

  // A find whose LF is at `place`; its sought lines end at `after` in
  // `piece`.
  void begin(std::size_t place, std::string_view piece, std::size_t after) {
    if (place >= to_) {
      searching_ = false;
      return;
    }
    Open& open = open_.emplace_back();
    open.find.line = place;
    open.find.text = search_.lines;
    open.find.whole = sought_;
    extend(open, piece, after);
    handOver();
    if (search_.anyOne) searching_ = false;
  }

  // Adds the lines of `piece` from `from` on to the find, as far as it
  // wants them.
  void extend(Open& open, std::string_view piece, std::size_t from) const {
    while (open.find.whole < search_.wanted) {
      const void* end = memchr(piece.data() + from, '\n', piece.size() - from);
      if (end == nullptr) {
        open.find.text.append(piece.substr(from));
        return;
      }
      std::size_t next = static_cast<std::size_t>(
                             static_cast<const char*>(end) - piece.data()) +
                         1;
      open.find.text.append(piece.substr(from, next - from));
      ++open.find.whole;
      from = next;
    }
    open.done = true;
  }

  // The finds that have their lines, in order: each one's lines end no
  // later than those of the finds after it.
  void handOver() {
    while (!stopped_ && !open_.empty() && open_.front().done) {
      LinesAt find = std::move(open_.front().find);
      open_.pop_front();
      if (search_.keep && !search_.keep(find)) {
        find.kept = false;
        std::string().swap(find.text);  // its room too
      }
      if (!found_(std::move(find))) {
        stopped_ = true;
        searching_ = false;
        open_.clear();
      }
    }
  }

  void keepLast(std::string_view piece) {
    std::size_t keep = needle_.size() - 1;
    if (piece.size() >= keep) {
      last_.assign(piece.substr(piece.size() - keep));
      return;
    }
    last_.append(piece);
    if (last_.size() > keep) last_.erase(0, last_.size() - keep);
  }

  const LineSearch& search_;
  std::string needle_;  // the sought lines with the LF before them
  int sought_;          // how many lines they are
  std::size_t at_;      // the place of the next byte handed over
  std::size_t to_;
  const Found& found_;
  std::deque<Open> open_;  // the finds waiting for their lines
  std::string last_;
  bool searching_ = true;
  bool stopped_ = false;
};

// Searches stretch [from, to) of the bytes with `read`, which reads from a
// byte of the bytes on; each find to `found`. False when the read failed.
bool searchStretch(const LineSearch& search, std::size_t from, std::size_t to,
                   const Read& read, const Found& found,
                   const std::atomic<bool>& stop, std::string* last) {
  StretchScanner scanner(search, from, to, found);
  bool ended = true;  // the read went to the end of the bytes
  Visit visit = [&](std::string_view piece) {
    if (stop.load(std::memory_order_relaxed) || !scanner.add(piece)) {
      ended = false;
    }
    return ended;
  };
  // The first stretch starts at the LF put before the first line.
  if (from == 0 && !visit("\n")) return true;
  if (!read(from == 0 ? 0 : from - 1, visit)) return false;
  if (ended) {
    scanner.finish();
    if (last != nullptr) *last = scanner.last();
  }
  return true;
}

}  // namespace

void searchLines(const LoadedLines& lines, const LineSearch& search,
                 const std::function<bool(LinesAt& find)>& take,
                 std::string* tail) {
  Read loaded = [&](std::size_t from, const Visit& visit) {
    for (std::size_t at = from; at < lines.lines.size(); at += kLoadedPiece) {
      if (!visit(lines.lines.substr(at, kLoadedPiece))) break;
    }
    return true;
  };
  std::size_t size = lines.lines.size() + 1;  // with the LF put before
  std::atomic<bool> stop{false};
  // Where one find is enough, the start is looked at here first: a check
  // most often finds what it looks for among the first records, and then
  // starts no thread.
  std::size_t start = 0;
  if (search.anyOne && size > kFirstLook) {
    // A find is taken only once the read it came from is known to have
    // been of the bytes loaded: a lease lost meanwhile may have let
    // another's bytes in.
    std::optional<LinesAt> found;
    Found first = [&](LinesAt&& find) {
      found = std::move(find);
      return false;
    };
    if (!lines.readAgain ||
        !searchStretch(search, 0, kFirstLook, lines.readAgain, first, stop,
                       nullptr)) {
      found.reset();
      searchStretch(search, 0, kFirstLook, loaded, first, stop, nullptr);
    }
    if (found) {
      take(*found);
      return;
    }
    start = kFirstLook;
  }
  std::size_t count = std::clamp<std::size_t>((size - start) / kStretchAtLeast,
                                              1, kMostStretches);
  auto from = [&](std::size_t stretch) {
    return start + (size - start) * stretch / count;
  };
  // Each stretch's finds, gathered on its thread, then handed over in
  // order; the bytes loaded are gone through where the bytes read again
  // were not all as loaded.
  std::vector<std::vector<LinesAt>> finds(count);
  try {
    std::vector<Found> found;
    for (std::vector<LinesAt>& mine : finds) {
      found.push_back([&stop, &search, &mine](LinesAt&& find) {
        // One not kept that this one starts at or past the mark of tells
        // the walk nothing: a listing of a city with few hits keeps few.
        if (!mine.empty() && !mine.back().kept &&
            find.line >= mine.back().mark) {
          mine.back() = std::move(find);
        } else {
          mine.push_back(std::move(find));
        }
        if (!search.anyOne) return true;
        stop = true;
        return false;
      });
    }
    auto searchAll = [&](const Read& read) {
      std::vector<char> complete(count, 0);
      auto each = [&](int piece) {
        std::size_t at = static_cast<std::size_t>(piece);
        finds[at].clear();
        complete[at] =
            searchStretch(search, from(at), from(at + 1), read, found[at], stop,
                          at + 1 == count ? tail : nullptr);
      };
      if (count == 1) {
        each(0);
      } else {
        onThreads(static_cast<int>(count), each);
      }
      return std::all_of(complete.begin(), complete.end(),
                         [](char ok) { return ok != 0; });
    };
    if (!lines.readAgain || !searchAll(lines.readAgain)) {
      stop = false;
      searchAll(loaded);
    }
  } catch (const std::bad_alloc&) {
    // No room to gather the finds in: the bytes loaded, here, each find
    // handed over as it is found.
    finds = {};
    stop = false;
    Found direct = [&](LinesAt&& find) { return take(find); };
    searchStretch(search, start, size, loaded, direct, stop, tail);
    return;
  }
  for (std::vector<LinesAt>& mine : finds) {
    for (LinesAt& find : mine) {
      if (!take(find)) return;
    }
  }
}
