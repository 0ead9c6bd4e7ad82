#include "core/line_search.h"

#include <string.h>

#include <algorithm>
#include <string>

#include "core/line_count.h"
#include "core/on_threads.h"

namespace {

// What a thread of its own pays for, and how many share one search at most:
// beyond that the memory, not the cores, sets the pace.
constexpr std::size_t kPieceAtLeast = std::size_t{1} << 20;
constexpr std::size_t kMostPieces = 8;

// What one piece of the text found, counted from the piece's start, and
// how many line ends the piece holds.
struct Found {
  std::vector<LineFound> lines;
  std::size_t lineEnds = 0;
};

// The finds whose LF before them lies in text[from, to).
Found searchPiece(std::string_view text, std::size_t from, std::size_t to,
                  std::string_view needle) {
  Found found;
  std::string_view window =
      text.substr(from, std::min(text.size(), to + needle.size() - 1) - from);
  std::size_t span = to - from;
  std::size_t counted = 0;  // line ends counted up to here in the window
  for (std::size_t at = 0; at < span;) {
    const void* hit = memmem(window.data() + at, window.size() - at,
                             needle.data(), needle.size());
    if (hit == nullptr) break;
    std::size_t before =
        static_cast<std::size_t>(static_cast<const char*>(hit) - window.data());
    if (before >= span) break;
    found.lineEnds +=
        countLineEnds(window.substr(counted, before + 1 - counted));
    counted = before + 1;
    found.lines.push_back({found.lineEnds, from + before + 1});
    at = before + 1;
  }
  found.lineEnds += countLineEnds(window.substr(counted, span - counted));
  return found;
}

}  // namespace

std::vector<LineFound> linesBeginning(std::string_view text,
                                      std::string_view lines) {
  std::size_t lineEnds = 0;
  return linesBeginning(text, lines, text.size(), lineEnds);
}

std::vector<LineFound> linesBeginning(std::string_view text,
                                      std::string_view lines, std::size_t upTo,
                                      std::size_t& lineEnds) {
  std::string needle = "\n";
  needle += lines;
  upTo = std::min(upTo, text.size());
  std::size_t pieces =
      std::clamp<std::size_t>(upTo / kPieceAtLeast, 1, kMostPieces);
  std::vector<Found> found(pieces);
  auto search = [&](int piece) {
    std::size_t at = static_cast<std::size_t>(piece);
    found[at] =
        searchPiece(text, upTo * at / pieces, upTo * (at + 1) / pieces, needle);
  };
  if (pieces == 1) {
    search(0);
  } else {
    onThreads(static_cast<int>(pieces), search);
  }
  std::vector<LineFound> all;
  std::size_t before = 0;
  for (const Found& piece : found) {
    for (LineFound each : piece.lines) {
      all.push_back({before + each.line, each.offset});
    }
    before += piece.lineEnds;
  }
  lineEnds = before;
  return all;
}
