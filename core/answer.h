// What a read from the console asks for. Every prompt states its kind, so
// that a reader at a terminal can hide the answer (a password) or offer
// what Tab completes (the command words, the cities a list knows, the names
// it records with a city) without knowing any prompt text. Readers of pipes
// and files ignore it.
//
// An Answer only points at what it names (the words, the list, the city
// typed before); they must outlive the read.

#ifndef REVIEWS_CORE_ANSWER_H_
#define REVIEWS_CORE_ANSWER_H_

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/record_layout.h"
#include "core/string_node.h"

struct Answer {
  enum class Kind {
    kPlain,        // any text, shown as typed
    kSecret,       // typed without echo, never kept to recall
    kCommandWord,  // one of `words`
    kCity,         // a city of the records from `records`
    kName,         // a name recorded with `city` in the records from `records`
  };

  static Answer plain() { return {}; }
  static Answer secret() { return {Kind::kSecret, {}, nullptr, {}, {}}; }
  static Answer commandWord(std::span<const std::string_view> words) {
    return {Kind::kCommandWord, words, nullptr, {}, {}};
  }
  static Answer cityIn(const StringNode* records, RecordLayout layout) {
    return {Kind::kCity, {}, records, layout, {}};
  }
  static Answer nameIn(const StringNode* records, RecordLayout layout,
                       std::string_view city) {
    return {Kind::kName, {}, records, layout, city};
  }

  Kind kind = Kind::kPlain;
  std::span<const std::string_view> words;
  const StringNode* records = nullptr;
  RecordLayout layout{0, 0, 0};
  std::string_view city;
};

// What Tab may complete for `answer`: the command words; or the distinct
// cities, or the distinct names recorded with its city, of its records in
// the order first met. Nothing for plain and secret answers.
std::vector<std::string> completionsFor(const Answer& answer);

#endif  // REVIEWS_CORE_ANSWER_H_
