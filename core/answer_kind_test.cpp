#include "core/answer_kind.h"

#include <gtest/gtest.h>

#include "testing/session.h"

namespace {

// Records of five values and of four, each starting with a city and a name.
constexpr RecordLayout kPlaceRecord{5, 0, 1};
constexpr RecordLayout kReviewRecord{4, 0, 1};

}  // namespace

TEST(AnswerKindTest, CompletionsComeFromTheKindAndTheLayout) {
  StringList places = listOf(
      {"Lisboa", "Tivoli", "d",      "5",       "120", "Porto", "Rio", "d",
       "4",      "90",     "Lisboa", "Avenida", "d",   "3",     "70",  "Lisboa",
       "Tivoli", "d",      "5",      "80",      "Faro"});  // a record cut short
  StringList reviews =
      listOf({"Porto", "Rio", "4", "ok", "Lisboa", "Tivoli", "5", "bom"});
  const std::string_view words[] = {"RG", "E"};
  struct Case {
    const char* what;
    AnswerKind kind;
    std::vector<std::string> offered;
  } cases[] = {
      {"plain", AnswerKind::plain(), {}},
      {"secret", AnswerKind::secret(), {}},
      {"whole number", AnswerKind::wholeNumber(), {}},
      {"command words", AnswerKind::commandWord(words), {"RG", "E"}},
      {"cities, once each, first met first",
       AnswerKind::cityIn(places.getHead(), kPlaceRecord),
       {"Lisboa", "Porto", "Faro"}},
      {"names of one city",
       AnswerKind::nameIn(places.getHead(), kPlaceRecord, "Lisboa"),
       {"Tivoli", "Avenida"}},
      {"a city with no record whole",
       AnswerKind::nameIn(places.getHead(), kPlaceRecord, "Faro"),
       {}},
      {"review cities",
       AnswerKind::cityIn(reviews.getHead(), kReviewRecord),
       {"Porto", "Lisboa"}},
      {"review names",
       AnswerKind::nameIn(reviews.getHead(), kReviewRecord, "Porto"),
       {"Rio"}},
      {"an empty list", AnswerKind::cityIn(nullptr, kPlaceRecord), {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(completionsFor(c.kind), c.offered) << c.what;
  }
}
