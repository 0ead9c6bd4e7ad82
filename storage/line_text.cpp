#include "storage/line_text.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "core/line_count.h"
#include "core/line_end.h"
#include "core/node_pool.h"
#include "storage/descriptor_io.h"

namespace {

constexpr std::size_t kWriteChunk = 1 << 20;
// What a parse hashes at a time: small enough to be hashed from the cache.
constexpr std::size_t kHashedStretch = 64 << 10;

}  // namespace

std::size_t valuesIn(std::string_view content) {
  std::size_t values = countLineEnds(content);
  if (!content.empty() && content.back() != '\n') ++values;
  return values;
}

// Each `next` the following node and each `prev` the one before.
LinesAppended fillNodes(std::string_view content, StringNode* nodes) {
  LinesAppended lines;
  lines.canonical = content.empty() || content.back() == '\n';
  StringNode* previous = nullptr;
  while (!content.empty()) {
    std::string_view line = takeLine(content);
    std::string_view value = withoutLineEnd(line);
    if (value.size() != line.size()) lines.canonical = false;
    StringNode* node = new (&nodes[lines.values++]) StringNode;
    node->setValue(value);
    node->setPrev(previous);
    if (previous != nullptr) previous->setNext(node);
    previous = node;
  }
  return lines;
}

LinesAppended fillNodes(std::string_view content, StringNode* nodes,
                        ContentHasher& hasher) {
  LinesAppended lines;
  while (!content.empty()) {
    // Cut right after a line end, so that no value is split.
    std::size_t end =
        content.find('\n', std::min(kHashedStretch, content.size()) - 1);
    std::size_t cut = end == std::string_view::npos ? content.size() : end + 1;
    std::string_view stretch = content.substr(0, cut);
    content.remove_prefix(cut);
    StringNode* first = nodes + lines.values;
    LinesAppended part = fillNodes(stretch, first);
    if (lines.values > 0) {
      first[-1].setNext(first);
      first->setPrev(first - 1);
    }
    lines.values += part.values;
    lines.canonical = lines.canonical && part.canonical;
    hasher.update(stretch);
  }
  return lines;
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
  StringNode* nodes = nodePool().reserveNodes(valuesIn(content));
  std::size_t values = fillNodes(content, nodes).values;
  list.appendChain(nodes, nodes + values - 1);
}

void LineWriter::addBytes(std::string_view bytes) {
  flush();
  put(bytes);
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
  status_ = writeAll(fs_, fd_, bytes, file_);
}
