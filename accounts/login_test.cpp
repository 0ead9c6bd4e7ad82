/*
 * Drives login() and logout() with scripted input and compares the printed text, the caller's flag
 * and `loggedIn` after the call. Account lists are built from text with one value per line, three
 * to a complete record. Each case gets a fresh User with its flags preset, so no case depends on
 * another. One table covers logins that run to their end, a second test lets the input run out,
 * and a third goes through the four flag combinations of logout().
 */
#include <gtest/gtest.h>

#include "accounts/user.h"
#include "testing/session.h"

namespace {

const char kTwoUsers[] = "ana\nana@x\nPASSAA\nrui\nrui@x\nPASSBB\n";
const char kOneNameTwice[] = "ana\na@x\nAAAAAA\nana\nb@x\nBBBBBB\n";
// The second record stops after its e-mail, so the step from ze to its password runs off the end
// of the chain.
const char kLastRecordCut[] = "ana\na@x\nAAAAAA\nze\nz@x\n";

// One row: the accounts text, both flags before the call and the typed input, then the exact
// output and both flags expected after it. `what` names the row when a check fails.
struct SessionCase {
  const char* what;
  const char* accounts;
  bool loginState;
  bool loggedIn;
  const char* input;
  const char* printed;
  bool newLoginState;
  bool newLoggedIn;
};

}  // namespace

TEST(LoginTest, StatesAndMessages) {
  // In the rows with one name twice, AAAAAA passes the first ana record and fails the second,
  // which leaves `loggedIn` true; BBBBBB fails at the first record and leaves it false.
  const SessionCase cases[] = {
      {"right password", kTwoUsers, false, false, "ana\nPASSAA\n",
       "Username: Password: ", true, true},
      {"wrong password", kTwoUsers, false, false, "rui\nPASSAA\n",
       "Username: Password: password mismatchs\n", false, false},
      {"empty password", kTwoUsers, false, false, "ana\n\n",
       "Username: Password: password mismatchs\n", false, false},
      {"unknown names are asked again", kTwoUsers, false, false,
       "Ana\nana \nana@x\nPASSBB\nrui\nPASSBB\n",
       "Username: \nuser unavailable\nusername: \nuser unavailable\n"
       "username: \nuser unavailable\nusername: \nuser unavailable\n"
       "username: Password: ",
       true, true},
      {"already logged closes the session", kTwoUsers, true, true, "rui\n",
       "Username: user already logged\n", false, false},
      {"already logged after an unknown name", kTwoUsers, true, true,
       "x\nrui\n",
       "Username: \nuser unavailable\nusername: user already logged\n", false,
       false},
      {"one name twice, first password", kOneNameTwice, false, false,
       "ana\nAAAAAA\n", "Username: Password: password mismatchs\n", false,
       true},
      {"one name twice, second password", kOneNameTwice, false, false,
       "ana\nBBBBBB\n", "Username: Password: password mismatchs\n", false,
       false},
      {"after a first match", kOneNameTwice, false, true, "ana\n",
       "Username: user logged\n", false, false},
      {"a record without password", kLastRecordCut, false, false, "ze\n\n",
       "Username: Password: password mismatchs\n", false, false},
      {"no accounts at all", "", false, false, "ana\nmore\n",
       "Username: \nuser unavailable\n", false, false},
  };
  for (const SessionCase& c : cases) {
    StringList accounts = listOfLines(c.accounts);
    User user;
    user.loggedIn = c.loggedIn;
    bool loginState = c.loginState;
    OperationResult result = runOperation(c.input, [&](Console& console) {
      return user.login(console, accounts.head, loginState);
    });
    // A wrong password or an empty account list is still kDone: the command ran to its end, and
    // only the flags and the text tell the result.
    EXPECT_EQ(result.outcome, Outcome::kDone) << c.what;
    EXPECT_EQ(result.out, c.printed) << c.what;
    EXPECT_EQ(loginState, c.newLoginState) << c.what;
    EXPECT_EQ(user.loggedIn, c.newLoggedIn) << c.what;
  }
}

TEST(LoginTest, EndOfInputAtAnyPromptChangesNothing) {
  StringList accounts = listOfLines(kTwoUsers);
  // The inputs run out at the first name prompt, at the repeated name prompt after an unknown
  // name, and at the password prompt.
  for (const char* input : {"", "nobody\n", "ana\n"}) {
    User user;
    bool loginState = false;
    OperationResult result = runOperation(input, [&](Console& console) {
      return user.login(console, accounts.head, loginState);
    });
    EXPECT_EQ(result.outcome, Outcome::kInputEnded) << input;
    EXPECT_FALSE(loginState);
    EXPECT_FALSE(user.loggedIn);
  }
}

TEST(LogoutTest, AlwaysClosesAndComplainsOnlyWithoutASession) {
  struct Case {
    bool loginState;
    bool loggedIn;
    const char* printed;
  } cases[] = {
      {true, true, ""},
      {false, true, ""},
      {true, false, ""},
      {false, false, "no user logged\n"},
  };
  for (const Case& c : cases) {
    User user;
    user.loggedIn = c.loggedIn;
    // Starts true, so that the false expected below can only come from logout().
    bool newState = true;
    OperationResult result = runOperation("", [&](Console& console) {
      newState = user.logout(console, c.loginState);
      return Outcome::kDone;
    });
    EXPECT_EQ(result.out, c.printed);
    EXPECT_FALSE(newState);
    EXPECT_FALSE(user.loggedIn);
  }
}
