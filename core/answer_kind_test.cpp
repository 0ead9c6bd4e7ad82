/*
 * Checks completionsFor against a table of cases, one or more for each kind, over two small lists
 * whose records differ in length. The same code must thus follow the layout it is given rather
 * than a fixed record size.
 */
#include "core/answer_kind.h"

#include <gtest/gtest.h>

#include "testing/session.h"

namespace {

// Records of five values and of four, each starting with a city and a name.
constexpr RecordLayout kPlaceRecord{5, 0, 1};
constexpr RecordLayout kReviewRecord{4, 0, 1};

}  // namespace

TEST(AnswerKindTest, CompletionsComeFromTheKindAndTheLayout) {
  // Four whole records and a lone "Cove". Alton comes three times and its Inn twice, so repeats
  // must be dropped while the order of first meeting stays.
  StringList places = listOf({"Alton", "Inn", "d",   "5",     "120",   "Bury",
                              "River", "d",   "4",   "90",    "Alton", "Avenue",
                              "d",     "3",   "70",  "Alton", "Inn",   "d",
                              "5",     "80",  "Cove"});  // a record cut short
  StringList reviews =
      listOf({"Bury", "River", "4", "ok", "Alton", "Inn", "5", "good"});
  // The kinds only point at these words and at the lists' nodes, so all are declared before the
  // cases and outlive them.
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
       {"Alton", "Bury", "Cove"}},
      {"names of one city",
       AnswerKind::nameIn(places.getHead(), kPlaceRecord, "Alton"),
       {"Inn", "Avenue"}},
      {"a city with no record whole",
       AnswerKind::nameIn(places.getHead(), kPlaceRecord, "Cove"),
       {}},
      {"review cities",
       AnswerKind::cityIn(reviews.getHead(), kReviewRecord),
       {"Bury", "Alton"}},
      {"review names",
       AnswerKind::nameIn(reviews.getHead(), kReviewRecord, "Bury"),
       {"River"}},
      {"an empty list", AnswerKind::cityIn(nullptr, kPlaceRecord), {}},
  };
  for (const Case& c : cases) {
    // EXPECT lets the remaining cases run after a failure, and `what` tells which one failed.
    EXPECT_EQ(completionsFor(c.kind), c.offered) << c.what;
  }
}
