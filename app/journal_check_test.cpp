#include "app/journal_check.h"

#include <gtest/gtest.h>

#include "storage/data_file_names.h"
#include "testing/session.h"

namespace {

// A command as a journal of a version that did not record its word reads
// back: named by the check.
JournalCommand command(std::vector<JournalValues> chains,
                       const CommandCheck& check) {
  JournalCommand made;
  made.chains = std::move(chains);
  made.word = check.wordOf(made);
  return made;
}

}  // namespace

// A command read back is applied only if it passes the check it makes when
// typed, against the data so far.
TEST(JournalCheckTest, EachCommandPassesItsOwnCheck) {
  StringList accounts = listOf({"ana", "ana@x", "SECRET"});
  StringList hotels = listOf({"Faro", "Mar", "D", "3", "80"});
  StringList restaurants = listOf({"Porto", "Tasca", "Rua", "T", "12"});
  DataHeads heads{nullptr, accounts.getHead(),    hotels.getHead(),
                  nullptr, restaurants.getHead(), nullptr};
  struct Case {
    std::vector<JournalValues> chains;
    std::string refusal;
    std::string described;
  } cases[] = {
      {{{kProfilesFile, {"rui", "Rui", "R", "rui@x"}},
        {kAccountsFile, {"rui", "rui@x", "ABCDEF"}}},
       "",
       "RG rui"},
      {{{kProfilesFile, {"ana", "Ana", "R", "new@x"}},
        {kAccountsFile, {"ana", "new@x", "ABCDEF"}}},
       "the user name or e-mail is taken",
       "RG ana"},
      {{{kProfilesFile, {"bob", "Bob", "R", "ana@x"}},
        {kAccountsFile, {"bob", "ana@x", "ABCDEF"}}},
       "the user name or e-mail is taken",
       "RG bob"},
      {{{kHotelsFile, {"Faro", "Mar", "D", "3", "80"}}},
       "the hotel is already there",
       "AH Faro, Mar"},
      {{{kHotelsFile, {"Lagos", "Mar", "D", "3", "80"}}}, "", "AH Lagos, Mar"},
      {{{kHotelReviewsFile, {"Faro", "Mar", "5", "Bom"}}}, "", "RH Faro, Mar"},
      {{{kHotelReviewsFile, {"Faro", "Sol", "5", "Bom"}}},
       "the hotel is not known",
       "RH Faro, Sol"},
      {{{kRestaurantsFile, {"Porto", "Tasca", "Rua", "T", "12"}}},
       "the restaurant is already there",
       "AR Porto, Tasca"},
      {{{kRestaurantReviewsFile, {"Porto", "Tasca", "4", "Boa"}}},
       "",
       "RR Porto, Tasca"},
      {{{kRestaurantReviewsFile, {"Porto", "Mar", "4", "Boa"}}},
       "the restaurant is not known",
       "RR Porto, Mar"},
      {{{kHotelsFile, {"Faro", "Sol", "D"}}},
       "no command makes such a record",
       "? Faro, Sol"},
      {{{kHotelReviewsFile, {"Faro", "Mar", "5", "Bom"}},
        {kHotelsFile, {"Faro", "Sol", "D", "3", "80"}}},
       "no command makes such a record",
       "? Faro, Mar"},
      // Named on standard error: a terminal's escape sequence, or a
      // backslash that would make one look like it, is shown escaped.
      {{{kHotelsFile, {"Faro", "\x1b[2JSol\\", "D", "3", "80"}}},
       "",
       "AH Faro, \\x1b[2JSol\\x5c"},
  };
  const JournalCheck check;
  for (const Case& c : cases) {
    JournalCommand entry = command(c.chains, check);
    EXPECT_EQ(check.refusalOf(entry, {}, heads), c.refusal) << c.described;
    EXPECT_EQ(check.describe(entry), c.described);
  }
  // Of a registration whose profile is already saved, only the account is
  // checked.
  JournalCommand half = command({{kProfilesFile, {"ana", "A", "R", "z@x"}},
                                 {kAccountsFile, {"zed", "z@x", "ABCDEF"}}},
                                check);
  const int accountOnly[] = {1};
  EXPECT_EQ(check.refusalOf(half, accountOnly, heads), "");
}
