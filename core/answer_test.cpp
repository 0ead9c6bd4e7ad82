/*
 * Runs completionsFor on an Answer of each kind and compares the whole result, order included.
 * Places and reviews are read with their own layouts, and a null list must offer nothing.
 */
#include "core/answer.h"

#include <gtest/gtest.h>

#include "testing/session.h"

TEST(AnswerTest, CompletionsComeFromTheKindAndTheLayout) {
  // Lisboa begins three records and Tivoli is named in two of them, so each must be offered once.
  // The closing "Faro" has no name after it: it counts among the cities, but asking for its names
  // gives none.
  StringList places = listOf(
      {"Lisboa", "Tivoli", "d",      "5",       "120", "Porto", "Rio", "d",
       "4",      "90",     "Lisboa", "Avenida", "d",   "3",     "70",  "Lisboa",
       "Tivoli", "d",      "5",      "80",      "Faro"});  // a record cut short
  StringList reviews =
      listOf({"Porto", "Rio", "4", "ok", "Lisboa", "Tivoli", "5", "bom"});
  // Answer keeps a span over this array, not a copy, so the array must outlive the cases.
  const std::string_view words[] = {"RG", "E"};
  struct Case {
    const char* what;
    Answer answer;
    std::vector<std::string> offered;
  } cases[] = {
      {"plain", Answer::plain(), {}},
      {"secret", Answer::secret(), {}},
      {"command words", Answer::commandWord(words), {"RG", "E"}},
      {"cities, once each, first met first",
       Answer::cityIn(places.getHead(), kPlaceRecord),
       {"Lisboa", "Porto", "Faro"}},
      {"names of one city",
       Answer::nameIn(places.getHead(), kPlaceRecord, "Lisboa"),
       {"Tivoli", "Avenida"}},
      {"a city with no record whole",
       Answer::nameIn(places.getHead(), kPlaceRecord, "Faro"),
       {}},
      {"review cities",
       Answer::cityIn(reviews.getHead(), kReviewRecord),
       {"Porto", "Lisboa"}},
      {"review names",
       Answer::nameIn(reviews.getHead(), kReviewRecord, "Porto"),
       {"Rio"}},
      {"an empty list", Answer::cityIn(nullptr, kPlaceRecord), {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(completionsFor(c.answer), c.offered) << c.what;
  }
}
