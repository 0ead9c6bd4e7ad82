// The data files' text: one value per line. Reading turns bytes into a
// chain of nodes that point into them; writing puts values out as lines,
// in large chunks.

#ifndef REVIEWS_STORAGE_LINE_TEXT_H_
#define REVIEWS_STORAGE_LINE_TEXT_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/status.h"
#include "core/string_list.h"
#include "core/string_node.h"
#include "storage/file_system.h"
#include "storage/fingerprint.h"

// Appends one value per line of `content`. A line ends at LF, with the CRs
// right before it (see core/line_end.h); a last line without a line end
// still counts.
void appendLines(std::string_view content, StringList& list);

// What parsing a file's content gave.
struct LinesAppended {
  std::size_t values = 0;
  // Saving the values gives back the content byte for byte: every line
  // ends in a bare LF.
  bool canonical = true;
};

// How many values `content` holds: one per line, a last line without its
// line end included.
std::size_t valuesIn(std::string_view content);

// Fills `nodes`, one per line of `content`, as a chain of their own, as
// appending them one by one would have left them: at most `room` of them,
// its values as counted, even if the bytes changed since (a mapped file
// whose lease the kernel took back unanswered).
LinesAppended fillNodes(std::string_view content, StringNode* nodes,
                        std::size_t room);

// `content` cut into at most `pieces` stretches of about one size, none
// empty, each but the last ending right after a line end: parsed apart,
// one after the other they give the values of the whole.
std::vector<std::string_view> cutAtLineEnds(std::string_view content,
                                            std::size_t pieces);

// Whether `content` is byte for byte what its lines would be saved as.
bool savedAsIs(std::string_view content);

// Writes to a descriptor runs of bytes that go out as they are and values
// that each get a line end, gathered into chunks; hashes what it writes
// when given a hasher. After a write fails, nothing more is written. Its
// failures name no file: the caller, who knows it, names it.
class LineWriter {
 public:
  LineWriter(const FileSystem& fs, int fd, ContentHasher* hasher)
      : fs_(fs), fd_(fd), hasher_(hasher) {}

  void addBytes(std::string_view bytes);
  void addLine(std::string_view value);
  // Writes out what is gathered.
  Status finish();
  bool failed() const { return status_.failed(); }

 private:
  void flush();
  void put(std::string_view bytes);

  const FileSystem& fs_;
  int fd_;
  ContentHasher* hasher_;
  std::string chunk_;
  Status status_;
};

#endif  // REVIEWS_STORAGE_LINE_TEXT_H_
