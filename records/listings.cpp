/*
 * Asks for the answers a listing needs, then lets a walk print the matches straight to the
 * console's output. The walk reports whether it printed anything, and the not-found message
 * follows if it did not. Input that ends early returns before any search, while an empty result is
 * still a finished command.
 */
#include "records/listings.h"

#include <cstdint>
#include <optional>

#include "records/record_forms.h"
#include "records/record_layouts.h"
#include "records/walks.h"

namespace {

constexpr std::string_view kEmptyList = "lista esta vazia\n";
// Both offsets count from the value that matched the city, which need not be the start of a stored
// record.
constexpr int kFeatureOffset = kPlaceFeature - kPlaceRecord.city;
constexpr int kPriceOffset = kPlacePrice - kPlaceRecord.city;

void printLine(Console& console, std::string_view message) {
  console.print(message);
  console.print("\n");
}

// Reads the two bounds, each after its prompt; stops at the first that is
// not a whole number.
ReadEnd askBounds(Console& console, std::optional<int32_t>& min,
                  std::optional<int32_t>& max) {
  ReadEnd end = console.askWholeNumber("Min: ", min);
  // A bad min also returns `kAnswer`, with `min` left empty, so the caller must test both bounds.
  // "Max: " is then never asked.
  if (end != ReadEnd::kAnswer || !min) return end;
  return console.askWholeNumber("Max: ", max);
}

// Loaded lines without nodes, or nodes without lines, still make a list with places.
bool empty(const LinesThenNodes& places) {
  return (!places.lines || places.lines->lines.empty()) &&
         places.after == nullptr;
}

}  // namespace

Outcome listByText(Console& console, const LinesThenNodes& places,
                   std::string& city, std::string_view fieldPrompt,
                   std::string_view notFound) {
  const StringNode* head = places.after;
  std::string field;
  ReadEnd end =
      console.ask(kCityPrompt, city, AnswerKind::cityIn(head, kPlaceRecord));
  if (end == ReadEnd::kAnswer) end = console.ask(fieldPrompt, field);
  if (end != ReadEnd::kAnswer) return unanswered(end);
  // No return here: the walk finds nothing and the not-found message follows.
  if (empty(places)) console.print(kEmptyList);
  auto equalsField = [&field](std::string_view value) {
    return value == field;
  };
  if (!printCandidates(places, city, kFeatureOffset, equalsField,
                       console.out())) {
    printLine(console, notFound);
  }
  return Outcome::kDone;
}

Outcome listByPrice(Console& console, const LinesThenNodes& places,
                    std::string& city, std::string_view notFound) {
  const StringNode* head = places.after;
  if (ReadEnd end = console.ask(kCityPrompt, city,
                                AnswerKind::cityIn(head, kPlaceRecord));
      end != ReadEnd::kAnswer) {
    return unanswered(end);
  }
  std::optional<int32_t> low;
  std::optional<int32_t> high;
  if (ReadEnd end = askBounds(console, low, high); end != ReadEnd::kAnswer) {
    return unanswered(end);
  }
  if (!low || !high) {
    printLine(console, notFound);  // nothing is listed after a bad bound
    return Outcome::kDone;
  }
  int32_t min = *low;
  int32_t max = *high;
  if (empty(places)) console.print(kEmptyList);
  auto inRange = [min, max](std::string_view value) {
    int32_t price = priceValue(value);
    // Both ends are excluded: 50 to 100 takes 51 and 99, and equal bounds match nothing.
    return price > min && price < max;
  };
  if (!printCandidates(places, city, kPriceOffset, inRange, console.out())) {
    printLine(console, notFound);
  }
  return Outcome::kDone;
}

Outcome showReviews(Console& console, const LinesThenNodes& reviews,
                    std::string& city, std::string& name,
                    std::string_view namePrompt, std::string_view notFound) {
  const StringNode* head = reviews.after;
  ReadEnd end =
      console.ask(kCityPrompt, city, AnswerKind::cityIn(head, kReviewRecord));
  if (end == ReadEnd::kAnswer) {
    // The name comes second because its completion uses the city just typed.
    end = console.ask(namePrompt, name,
                      AnswerKind::nameIn(head, kReviewRecord, city));
  }
  if (end != ReadEnd::kAnswer) return unanswered(end);
  if (!printPairBlocks(reviews, city, name, console.out())) {
    printLine(console, notFound);
  }
  return Outcome::kDone;
}
