/*
 * Tests the creation rules on small in-memory lists, without a console. One table puts whole
 * records to the rules and compares the reason given, and a second test covers lists with no
 * nodes. The values are chosen so that matches occur at odd positions, which pins down that the
 * rules compare by value and not by field.
 */
#include "records/rules.h"

#include <gtest/gtest.h>

#include <vector>

#include "testing/session.h"

namespace {

// One account, one hotel and one restaurant; each review names its place by
// a value that is not the place's name, as the rules allow.
struct Lists {
  StringList accounts = listOf({"ana", "ana@x", "SECRET"});
  StringList hotels = listOf({"Faro", "Mar", "D", "3", "80"});
  StringList restaurants = listOf({"Porto", "Tasca", "Rua", "T", "12"});
  // The heads stand in the order of the data files. Profiles and both review lists are null
  // because no rule reads them. The heads point at nodes of these lists, so the object must
  // outlive their use.
  DataHeads heads() const {
    return {nullptr, accounts.getHead(),    hotels.getHead(),
            nullptr, restaurants.getHead(), nullptr};
  }
};

}  // namespace

// Each creating command's record, judged as its command judges what is
// typed: by value, whatever its position, and exactly.
TEST(RulesTest, EachRecordIsJudgedAsItsCommandJudgesIt) {
  struct Case {
    const char* what;
    int file;
    std::vector<std::string> values;
    // Empty when the record may be made; otherwise the exact text expected.
    std::string_view refusal;
  } cases[] = {
      {"RG, new", kAccountsFile, {"rui", "rui@x", "ABCDEF"}, ""},
      {"RG, the user name taken",
       kAccountsFile,
       {"ana", "new@x", "ABCDEF"},
       "the user name or e-mail is taken"},
      {"RG, the e-mail taken",
       kAccountsFile,
       {"bob", "ana@x", "ABCDEF"},
       "the user name or e-mail is taken"},
      {"RG, a user name equal to a password",
       kAccountsFile,
       {"SECRET", "s@x", "ABCDEF"},
       "the user name or e-mail is taken"},
      {"RG, other case", kAccountsFile, {"Ana", "Ana@x", "ABCDEF"}, ""},
      {"RG, a profile has no rule", kProfilesFile, {"ana", "A", "R", "x"}, ""},
      {"AH, there",
       kHotelsFile,
       {"Faro", "Mar", "E", "4", "90"},
       "the hotel is already there"},
      {"AH, a pair inside a record",
       kHotelsFile,
       {"D", "3", "E", "4", "90"},
       "the hotel is already there"},
      {"AH, another city", kHotelsFile, {"Lagos", "Mar", "D", "3", "80"}, ""},
      {"AH, the last value begins no pair",
       kHotelsFile,
       {"80", "Porto", "D", "3", "80"},
       ""},
      {"RH, known", kHotelReviewsFile, {"Braga", "Mar", "5", "Bom"}, ""},
      {"RH, any value names a hotel",
       kHotelReviewsFile,
       {"Braga", "80", "5", "Bom"},
       ""},
      {"RH, unknown",
       kHotelReviewsFile,
       {"Faro", "mar", "5", "Bom"},
       "the hotel is not known"},
      {"RH, a restaurant is no hotel",
       kHotelReviewsFile,
       {"Porto", "Tasca", "5", "Bom"},
       "the hotel is not known"},
      {"AR, there",
       kRestaurantsFile,
       {"Porto", "Tasca", "R", "T", "9"},
       "the restaurant is already there"},
      {"AR, a hotel's pair",
       kRestaurantsFile,
       {"Faro", "Mar", "R", "T", "9"},
       ""},
      {"RR, known", kRestaurantReviewsFile, {"Faro", "Rua", "4", "Boa"}, ""},
      {"RR, unknown",
       kRestaurantReviewsFile,
       {"Porto", "Mar", "4", "Boa"},
       "the restaurant is not known"},
  };
  // One set of lists serves all cases, since judging a record adds nothing to them. "D" and "3"
  // are refused as a pair because they are Faro's third and fourth values; "80" and "Porto" pass
  // because 80 ends the hotel list and Porto is in the other one.
  Lists lists;
  for (const Case& c : cases) {
    EXPECT_EQ(refusalOfRecord(c.file, c.values, lists.heads()), c.refusal)
        << c.what;
  }
}

// Empty lists refuse no new record and know no place to rate.
TEST(RulesTest, EmptyListsTakeEveryNewRecordAndNoReview) {
  // Value-initialized, so each head is null, which is how an empty list is given.
  const DataHeads none{};
  // Even an empty value is not found, as there is no node for it to equal.
  EXPECT_FALSE(accountValueTaken("", nullptr));
  EXPECT_FALSE(placeAlreadyThere("", "", nullptr));
  EXPECT_FALSE(placeKnown("", nullptr));
  // One review serves both kinds, because their rules read only the name, here Mar, and differ in
  // the list they search.
  const std::vector<std::string> review = {"Faro", "Mar", "5", "Bom"};
  EXPECT_EQ(refusalOfRecord(kHotelReviewsFile, review, none),
            "the hotel is not known");
  EXPECT_EQ(refusalOfRecord(kRestaurantReviewsFile, review, none),
            "the restaurant is not known");
}
