#include <gtest/gtest.h>

#include <cerrno>
#include <set>

#include "accounts/user.h"
#include "core/random_source.h"
#include "testing/no_randomness.h"
#include "testing/session.h"

TEST(PasswordTest, SixLettersFromAToT) {
  User user;
  Status failure;
  std::set<char> seen;
  for (int i = 0; i < 2000; ++i) {
    std::string password = user.generatePassword(failure);
    ASSERT_TRUE(failure.ok());
    ASSERT_EQ(password.size(), 6u);
    seen.insert(password.begin(), password.end());
  }
  EXPECT_EQ(std::string(seen.begin(), seen.end()), "ABCDEFGHIJKLMNOPQRST");
}

TEST(PasswordTest, CallsInTheSameSecondDiffer) {
  User user;
  Status failure;
  std::set<std::string> passwords;
  for (int i = 0; i < 30; ++i) passwords.insert(user.generatePassword(failure));
  // 30 draws from 64 million passwords: a repeat would mean a weak source
  // (by chance, about once in 150,000 runs).
  EXPECT_EQ(passwords.size(), 30u);
}

// No randomness gives no password, never a weaker one, and a registration
// that needs one is not kept: the run is told why and goes on.
TEST(PasswordTest, ANoRandomnessGivesNoPasswordAndRegistrationIsNotKept) {
  NoRandomness source;
  UsingRandomSource drawingFrom(source);
  User user;
  Status failure;
  EXPECT_EQ(user.generatePassword(failure), "");
  EXPECT_EQ(describe(failure),
            "reviews: cannot generate a password: Function not implemented\n");

  Status registered;
  OperationResult result =
      runOperation("ana\nAna\nRua\nana@x\nmore\n", [&](Console& console) {
        return user.registerUser(console, nullptr, registered);
      });
  EXPECT_EQ(result.outcome, Outcome::kNotKept);
  EXPECT_TRUE(registered.failed());
  EXPECT_EQ(result.unread, "more\n");
  EXPECT_EQ(user.password, "");
  EXPECT_EQ(source.calls, 2);
}
