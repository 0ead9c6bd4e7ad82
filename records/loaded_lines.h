// The bytes of a file a walk searches in place of its values, and that
// search: the bytes are cut into stretches, each searched on a thread of
// its own, read again into small room where they can be, so that a walk
// over a large file takes the time of one stretch and makes none of its
// pages the run's. Each find comes with the lines a walk reads after it.

#ifndef REVIEWS_RECORDS_LOADED_LINES_H_
#define REVIEWS_RECORDS_LOADED_LINES_H_

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// The bytes of a file whose every line ends in a bare LF, as a walk may
// search them for its values.
struct LoadedLines {
  std::string_view lines;
  // Hands the same bytes from byte `from` on to `visit` a piece at a time,
  // read so that their pages do not become the run's, until `visit`
  // returns false; safe on several threads at once. False when they could
  // not all be read as loaded. Null where there is no other way to them.
  std::function<bool(std::size_t from,
                     const std::function<bool(std::string_view)>& visit)>
      readAgain;
};

// A line of the bytes at which the lines sought begin.
struct LinesAt {
  std::size_t line = 0;  // where it starts in the bytes
  // The lines a walk reads from there, each with its LF: as many as were
  // asked for, or as the bytes hold; empty where the search's `keep` said
  // so.
  std::string text;
  int whole = 0;  // how many lines those are
  bool kept = true;
  // For the search's `keep` to note: where the walk takes its next find
  // after this one. So a find not kept is left out where the next find
  // starts at or past its mark.
  std::size_t mark = 0;
};

// What a search of loaded lines is after.
struct LineSearch {
  std::string lines;  // the lines sought, each with its LF
  int wanted = 1;     // how many lines from each find, the sought ones too
  // One find is enough: the search may stop at any, not only the first.
  bool anyOne = false;
  // Whether a find's text is kept: called on the search's threads, in no
  // order, once the find has its lines. Null: every find is kept.
  std::function<bool(LinesAt& find)> keep;
};

// The finds of `search` in `lines`, in order, each handed to `take` on this
// thread, until it returns false. `tail` is set to the last bytes of the
// lines (as many as the sought ones, with a LF before the first line), when
// the search went to their end. Searched on threads, from the bytes read
// again where that can be; else from the bytes loaded.
void searchLines(const LoadedLines& lines, const LineSearch& search,
                 const std::function<bool(LinesAt& find)>& take,
                 std::string* tail = nullptr);

#endif  // REVIEWS_RECORDS_LOADED_LINES_H_
