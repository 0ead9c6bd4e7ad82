#include "storage/line_text.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "core/line_count.h"
#include "core/line_end.h"
#include "core/node_pool.h"
#include "storage/descriptor_io.h"

namespace {

constexpr std::size_t kWriteChunk = 1 << 20;

}  // namespace

std::size_t valuesIn(std::string_view content) {
  std::size_t values = countLineEnds(content);
  if (!content.empty() && content.back() != '\n') ++values;
  return values;
}

// Each `next` the following node and each `prev` the one before.
LinesAppended fillNodes(std::string_view content, StringNode* nodes,
                        std::size_t room) {
  LinesAppended lines;
  lines.canonical = content.empty() || content.back() == '\n';
  StringNode* previous = nullptr;
  while (!content.empty() && lines.values < room) {
    std::string_view line = takeLine(content);
    std::string_view value = withoutLineEnd(line);
    if (value.size() != line.size()) lines.canonical = false;
    StringNode* node = new (&nodes[lines.values++]) StringNode;
    node->setValue(value);
    if (previous != nullptr) previous->setNext(node);
    previous = node;
  }
  return lines;
}

std::vector<std::string_view> cutAtLineEnds(std::string_view content,
                                            std::size_t pieces) {
  std::vector<std::string_view> cut;
  std::size_t from = 0;
  for (std::size_t piece = 1; piece < pieces && from < content.size();
       ++piece) {
    // The line end at the aim or the first after it.
    std::size_t aim = content.size() * piece / pieces;
    std::size_t end = content.find('\n', std::max(from, aim - (aim > 0)));
    if (end == std::string_view::npos || end + 1 == content.size()) break;
    cut.push_back(content.substr(from, end + 1 - from));
    from = end + 1;
  }
  if (from < content.size()) cut.push_back(content.substr(from));
  return cut;
}

// Each line without CRs before its LF, each ending in a bare LF.
bool savedAsIs(std::string_view content) {
  return content.empty() || (content.back() == '\n' &&
                             content.find("\r\n") == std::string_view::npos);
}

void appendLines(std::string_view content, StringList& list) {
  if (content.empty()) return;
  char* stored = nodePool().reserveText(content.size());
  std::memcpy(stored, content.data(), content.size());
  content = {stored, content.size()};
  std::size_t room = valuesIn(content);
  StringNode* nodes = nodePool().reserveNodes(room);
  std::size_t values = fillNodes(content, nodes, room).values;
  list.appendChain(nodes, nodes + values - 1);
}

// Loaded bytes, mapped or read: each piece goes out in one write, and one
// that takes less is a failure (the rest is tried once more only to learn
// why).
void LineWriter::addBytes(std::string_view bytes) {
  constexpr std::size_t kWriteAtMost = std::size_t{1} << 30;
  flush();
  while (!failed() && !bytes.empty()) {
    std::string_view piece = bytes.substr(0, kWriteAtMost);
    if (hasher_ != nullptr) hasher_->update(piece);
    ssize_t put = fs_.write(fd_, piece.data(), piece.size());
    if (put < 0) {
      status_ = {"write", {}, errno};
    } else if (static_cast<std::size_t>(put) != piece.size()) {
      // Failed all the same; the rest, tried once, says why (a size limit,
      // a full disk) where it can.
      std::size_t done = static_cast<std::size_t>(put);
      status_ = {"write", {}, 0, "only part of it could be written"};
      if (fs_.write(fd_, piece.data() + done, piece.size() - done) < 0) {
        status_ = {"write", {}, errno};
      }
    }
    bytes.remove_prefix(piece.size());
  }
}

void LineWriter::addLine(std::string_view value) {
  if (failed()) return;
  if (chunk_.capacity() == 0) chunk_.reserve(kWriteChunk + 4096);
  chunk_ += value;
  chunk_ += '\n';
  if (chunk_.size() >= kWriteChunk) flush();
}

Status LineWriter::finish() {
  flush();
  return status_;
}

void LineWriter::flush() {
  if (failed() || chunk_.empty()) return;
  put(chunk_);
  chunk_.clear();
}

void LineWriter::put(std::string_view bytes) {
  if (failed() || bytes.empty()) return;
  if (hasher_ != nullptr) hasher_->update(bytes);
  status_ = writeAll(fs_, fd_, bytes, {});
}
