#include "core/line_runs.h"

#include <algorithm>

void LineRuns::add(const StringNode* first, std::size_t count) {
  if (count == 0) return;
  // Where the text ends, from the last value that has a place in it: the
  // empty ones after it are a LF each.
  const StringNode* last = first + (count - 1);
  const StringNode* placed = last;
  while (placed->value().empty() && placed != first) --placed;
  std::string_view value = placed->value();
  if (value.empty()) return;
  Run run{first, last, value.data() + value.size() + 1 + (last - placed)};
  auto after = std::upper_bound(runs_.begin(), runs_.end(), first,
                                [](const StringNode* node, const Run& each) {
                                  return node < each.first;
                                });
  runs_.insert(after, run);
}

const LineRuns::Run* LineRuns::find(const StringNode* node) const {
  if (runs_.empty()) return nullptr;
  auto after = std::upper_bound(
      runs_.begin(), runs_.end(), node,
      [](const StringNode* at, const Run& each) { return at < each.first; });
  if (after == runs_.begin()) return nullptr;
  const Run& run = *(after - 1);
  return node <= run.last ? &run : nullptr;
}
