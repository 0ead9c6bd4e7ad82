/*
 * Turns what a read asks for into the list of texts Tab may offer. Command words are copied as
 * they stand; cities and names are gathered by one walk over the records, cut into groups by the
 * layout, and kinds with nothing to offer give an empty list.
 */
#include "core/answer_kind.h"

#include <unordered_set>

namespace {

// The distinct values at `field` of each whole record from `head`, in the
// order first met; with `city` set, of the records of that city only.
std::vector<std::string> recordFields(const StringNode* head,
                                      RecordLayout layout, int field,
                                      const std::string_view* city) {
  std::vector<std::string> found;
  std::unordered_set<std::string_view> seen;
  // Each turn takes up to layout.values nodes, which must be at least 1 or the walk would not
  // advance. A last record cut short still counts if it reaches the wanted field: a lone city is
  // offered as a city but yields no name.
  while (head != nullptr) {
    const StringNode* cityNode = nullptr;
    const StringNode* wanted = nullptr;
    for (int i = 0; i < layout.values && head != nullptr; ++i) {
      if (i == layout.city) cityNode = head;
      if (i == field) wanted = head;
      head = head->next();
    }
    if (wanted == nullptr) continue;
    if (city != nullptr &&
        (cityNode == nullptr || cityNode->value() != *city)) {
      continue;
    }
    // The set holds only views for the duplicate check, while the result owns its copies.
    if (seen.insert(wanted->value()).second)
      found.emplace_back(wanted->value());
  }
  return found;
}

}  // namespace

std::vector<std::string> completionsFor(const AnswerKind& kind) {
  switch (kind.kind) {
    case AnswerKind::Kind::kCommandWord:
      return {kind.words.begin(), kind.words.end()};
    case AnswerKind::Kind::kCity:
      return recordFields(kind.records, kind.layout, kind.layout.city, nullptr);
    case AnswerKind::Kind::kName:
      return recordFields(kind.records, kind.layout, kind.layout.name,
                          &kind.city);
    case AnswerKind::Kind::kPlain:
    case AnswerKind::Kind::kSecret:
    case AnswerKind::Kind::kWholeNumber:
      break;
  }
  return {};
}
