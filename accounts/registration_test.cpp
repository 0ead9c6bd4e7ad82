/*
 * Runs registerUser() on scripted input, with a fresh user each time, and checks the prompts shown
 * and the values left in the user's two chains. Stored values are tried at both the user name and
 * the e-mail prompt, since one retry loop serves the two.
 */
#include <gtest/gtest.h>

#include "accounts/user.h"
#include "testing/session.h"

namespace {

constexpr char kAllPrompts[] =
    "introduzir username: introduzir nome: introduzir morada: "
    "introduzir e-mail: ";
// The retry text is the same at both prompts, so a taken e-mail shows it too.
constexpr char kRetry[] = "\nuser exists\nnovo username: ";

struct Registration {
  OperationResult result;
  Values profiles;
  Values accounts;
};

Registration registerWith(const StringList& globalAccounts,
                          std::string_view input) {
  User user;
  Status failure;
  OperationResult result = runOperation(input, [&](Console& console) {
    return user.registerUser(console, globalAccounts.head, failure);
  });
  return {result, valuesOf(user.profiles.head), valuesOf(user.accounts.head)};
}

}  // namespace

TEST(RegistrationTest, FirstUserBuildsBothRecordsAndShowsNoPassword) {
  Registration r = registerWith({}, "ana\nAna Silva\nRua 1\nana@x.pt\n");
  EXPECT_EQ(r.result.outcome, Outcome::kDone);
  EXPECT_EQ(r.result.out, kAllPrompts);
  EXPECT_EQ(r.profiles, (Values{"ana", "Ana Silva", "Rua 1", "ana@x.pt"}));
  ASSERT_EQ(r.accounts.size(), 3u);
  EXPECT_EQ(r.accounts[0], "ana");
  EXPECT_EQ(r.accounts[1], "ana@x.pt");
  EXPECT_EQ(r.accounts[2].size(), 6u);
  EXPECT_EQ(r.result.out.find(r.accounts[2]), std::string::npos);
}

TEST(RegistrationTest, AnyStoredValueIsAskedForAgain) {
  WatchedList stored({"bob", "bob@x.pt", "ABCDEF"});
  for (const char* taken : {"bob", "bob@x.pt", "ABCDEF"}) {
    std::string name = taken;
    Registration asName =
        registerWith(stored.list, name + "\nana\nN\nM\nana@x\n");
    // The retry falls between the first prompt and the second, so the prompts are spelled out here
    // instead of using kAllPrompts.
    EXPECT_EQ(asName.result.out,
              std::string("introduzir username: ") + kRetry +
                  "introduzir nome: introduzir morada: introduzir e-mail: ")
        << taken;
    EXPECT_EQ(asName.accounts[0], "ana");

    // The second e-mail answer, bob, is itself a stored value, so the retry text appears twice
    // before ana@x is accepted.
    Registration asEmail =
        registerWith(stored.list, "ana\nN\nM\n" + name + "\nbob\nana@x\n");
    EXPECT_EQ(asEmail.result.out, std::string(kAllPrompts) + kRetry + kRetry)
        << taken;
    ASSERT_EQ(asEmail.accounts.size(), 3u);
    EXPECT_EQ(asEmail.accounts[1], "ana@x");
    EXPECT_EQ(asEmail.profiles, (Values{"ana", "N", "M", "ana@x"}));
  }
}

TEST(RegistrationTest, OnlyExactlyEqualValuesAreTaken) {
  WatchedList stored({"bob", "bob@x.pt", "ABCDEF"});
  // The row with the same text twice passes because an answer is compared with the stored list
  // alone, not with the user name typed just before.
  struct Case {
    const char* username;
    const char* email;
  } cases[] = {
      {"Bob", "BOB@x.pt"}, {"bob ", " bob"}, {"", ""},
      {"abcdef", "ana"},   {"same", "same"},  // both typed in one go
  };
  for (const Case& c : cases) {
    // The two blank lines answer the name and address prompts, which take empty text and still
    // append it, so the profile keeps its four values.
    Registration r = registerWith(
        stored.list, std::string(c.username) + "\n\n\n" + c.email + "\n");
    EXPECT_EQ(r.result.out, kAllPrompts) << c.username;
    EXPECT_EQ(r.profiles, (Values{c.username, "", "", c.email}));
  }
}

TEST(RegistrationTest, EndOfInputAtAnyPromptLeavesTheCommandUnfinished) {
  WatchedList stored({"bob"});
  // The first four inputs run out at each of the four prompts in turn; the last two end on a taken
  // value and run out at the retry prompt.
  for (const char* input :
       {"", "ana\n", "ana\nN\n", "ana\nN\nM\n", "bob\n", "ana\nN\nM\nbob\n"}) {
    EXPECT_EQ(registerWith(stored.list, input).result.outcome,
              Outcome::kInputEnded)
        << input;
  }
}
