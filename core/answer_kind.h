// What a read from the console asks for, so that a reader at a terminal can
// hide a secret and offer what Tab completes without knowing any prompt
// text; readers of pipes and files ignore it. It only points at what it
// names (the words, the records, the city), which must outlive the read.

#ifndef REVIEWS_CORE_ANSWER_KIND_H_
#define REVIEWS_CORE_ANSWER_KIND_H_

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/record_layout.h"
#include "core/string_node.h"

struct AnswerKind {
  enum class Kind {
    kPlain,        // any text, shown as typed
    kSecret,       // typed without echo, never kept to recall
    kCommandWord,  // one of `words`
    kCity,         // a city of the records from `records`
    kName,         // a name recorded with `city` in the records from `records`
    kWholeNumber,  // read from the start of a line; the rest stays unread
  };

  static AnswerKind plain() { return {}; }
  static AnswerKind secret() { return {Kind::kSecret, {}, nullptr, {}, {}}; }
  static AnswerKind commandWord(std::span<const std::string_view> words) {
    return {Kind::kCommandWord, words, nullptr, {}, {}};
  }
  static AnswerKind cityIn(const StringNode* records, RecordLayout layout) {
    return {Kind::kCity, {}, records, layout, {}};
  }
  static AnswerKind nameIn(const StringNode* records, RecordLayout layout,
                           std::string_view city) {
    return {Kind::kName, {}, records, layout, city};
  }
  static AnswerKind wholeNumber() {
    return {Kind::kWholeNumber, {}, nullptr, {}, {}};
  }

  Kind kind = Kind::kPlain;
  std::span<const std::string_view> words;
  const StringNode* records = nullptr;
  RecordLayout layout{0, 0, 0};
  std::string_view city;
};

// What Tab may complete for `kind`: the command words; or the distinct
// cities, or the distinct names recorded with its city, of its records in
// the order first met. Nothing for the other kinds.
std::vector<std::string> completionsFor(const AnswerKind& kind);

#endif  // REVIEWS_CORE_ANSWER_KIND_H_
