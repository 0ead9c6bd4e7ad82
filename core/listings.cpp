/*
 * Answers the console's listing questions about a chain of nodes. Each listing asks for all its
 * answers first, then hands the chain to a walk that prints what matches, and prints the caller's
 * notFound line when the walk reports no match. Input that ends during the questions returns
 * kInputEnded before anything is listed.
 */
#include "core/listings.h"

#include <cstdint>

#include "core/record_forms.h"
#include "core/record_layout.h"
#include "core/walks.h"

namespace {

constexpr std::string_view kEmptyList = "lista esta vazia\n";
// Both offsets count from the city's place in a record, not from the record's start: with the city
// at 1 and the feature at 4, this would be 3.
constexpr int kFeatureOffset = kPlaceFeature - kPlaceRecord.city;
constexpr int kPriceOffset = kPlacePrice - kPlaceRecord.city;

void printLine(Console& console, std::string_view message) {
  console.print(message);
  console.print("\n");
}

// Reads the two bounds, each after its prompt; stops at the first that is
// not a whole number.
NumberRead askBounds(Console& console, int32_t& min, int32_t& max) {
  NumberRead read = console.askWholeNumber("Min: ", min);
  if (read != NumberRead::kOk) return read;
  return console.askWholeNumber("Max: ", max);
}

}  // namespace

Outcome listByText(Console& console, const StringNode* head, std::string& city,
                   std::string_view fieldPrompt, std::string_view notFound) {
  std::string field;
  if (!console.ask(kCityPrompt, city, Answer::cityIn(head, kPlaceRecord)) ||
      !console.ask(fieldPrompt, field)) {
    return Outcome::kInputEnded;
  }
  // An empty list still goes through the walk below, whose result alone decides whether notFound
  // follows this message.
  if (head == nullptr) console.print(kEmptyList);
  auto equalsField = [&field](std::string_view value) {
    return value == field;
  };
  if (!printCandidates(head, city, kFeatureOffset, equalsField,
                       console.out())) {
    printLine(console, notFound);
  }
  return Outcome::kDone;
}

Outcome listByPrice(Console& console, const StringNode* head, std::string& city,
                    std::string_view notFound) {
  if (!console.ask(kCityPrompt, city, Answer::cityIn(head, kPlaceRecord))) {
    return Outcome::kInputEnded;
  }
  int32_t min = 0;
  int32_t max = 0;
  switch (askBounds(console, min, max)) {
    case NumberRead::kOk:
      break;
    case NumberRead::kEnded:
      return Outcome::kInputEnded;
    case NumberRead::kBad:
      printLine(console, notFound);  // nothing is listed after a bad bound
      return Outcome::kDone;
  }
  if (head == nullptr) console.print(kEmptyList);
  // Both bounds are exclusive: 10 and 20 let 11 to 19 through, and equal or reversed bounds match
  // nothing.
  auto inRange = [min, max](std::string_view value) {
    int32_t price = priceValue(value);
    return price > min && price < max;
  };
  if (!printCandidates(head, city, kPriceOffset, inRange, console.out())) {
    printLine(console, notFound);
  }
  return Outcome::kDone;
}

Outcome showReviews(Console& console, const StringNode* head, std::string& city,
                    std::string& name, std::string_view namePrompt,
                    std::string_view notFound) {
  // The city has to be read first, since the answers for the name depend on it; the || also keeps
  // the name from being asked once input has ended.
  if (!console.ask(kCityPrompt, city, Answer::cityIn(head, kReviewRecord)) ||
      !console.ask(namePrompt, name,
                   Answer::nameIn(head, kReviewRecord, city))) {
    return Outcome::kInputEnded;
  }
  if (!printPairBlocks(head, city, name, console.out())) {
    printLine(console, notFound);
  }
  return Outcome::kDone;
}
