#include <gtest/gtest.h>

#include <set>

#include "accounts/user.h"

TEST(PasswordTest, SixLettersFromAToT) {
  User user;
  std::set<char> seen;
  for (int i = 0; i < 2000; ++i) {
    std::string password = user.generatePassword();
    ASSERT_EQ(password.size(), 6u);
    seen.insert(password.begin(), password.end());
  }
  EXPECT_EQ(std::string(seen.begin(), seen.end()), "ABCDEFGHIJKLMNOPQRST");
}

TEST(PasswordTest, CallsInTheSameSecondDiffer) {
  User user;
  std::set<std::string> passwords;
  for (int i = 0; i < 30; ++i) passwords.insert(user.generatePassword());
  // 30 draws from 64 million passwords: a repeat would mean a weak source
  // (by chance, about once in 150,000 runs).
  EXPECT_EQ(passwords.size(), 30u);
}
