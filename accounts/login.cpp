/*
 * Checks a typed name and password against the flat chain of account records and keeps the session
 * state in two flags, the caller's `loginState` and the member `loggedIn`. login() asks for a name
 * until it heads some record, then stops if either flag is set, clearing both, and only otherwise
 * asks for the password. A prompt that gets no answer returns through unanswered() with both flags
 * as they were.
 */
#include "accounts/user.h"
#include "records/record_layouts.h"
#include "records/walks.h"

namespace {

constexpr int kAccountValues = kAccountRecord.values;
constexpr int kPasswordOffset = kAccountPassword - kAccountRecord.name;

// True when `name` is the first value of some account record.
bool isKnownUser(std::string_view name, const StringNode* accounts) {
  // Stepping a whole record at a time keeps an e-mail or a password from being taken for a user
  // name.
  for (const StringNode* record = accounts; record != nullptr;
       record = advance(record, kAccountValues)) {
    if (record->value() == name) return true;
  }
  return false;
}

}  // namespace

Outcome User::login(Console& console, const StringNode* globalAccounts,
                    bool& loginState) {
  if (ReadEnd end = console.ask("Username: ", username);
      end != ReadEnd::kAnswer) {
    return unanswered(end);
  }
  if (globalAccounts == nullptr) {
    // No name could ever be known: leave instead of asking forever.
    console.print("\nuser unavailable\n");
    loginState = false;
    return Outcome::kDone;
  }
  while (!isKnownUser(username, globalAccounts)) {
    console.print("\nuser unavailable\n");
    if (ReadEnd end = console.ask("username: ", username);
        end != ReadEnd::kAnswer) {
      return unanswered(end);
    }
  }
  if (loginState || loggedIn) {
    console.print(loginState ? "user already logged\n" : "user logged\n");
    loggedIn = false;
    loginState = false;
    return Outcome::kDone;
  }
  if (ReadEnd end =
          console.ask("Password: ", typedPassword, AnswerKind::secret());
      end != ReadEnd::kAnswer) {
    return unanswered(end);
  }

  // Every record with this user name must carry the typed password.
  for (const StringNode* record = globalAccounts; record != nullptr;
       record = advance(record, kAccountValues)) {
    if (record->value() != username) continue;
    const StringNode* stored = advance(record, kPasswordOffset);
    // A chain that ends before the password node counts as a mismatch, even when the typed
    // password is empty.
    if (stored == nullptr || stored->value() != typedPassword) {
      console.print("password mismatchs\n");
      loginState = false;
      return Outcome::kDone;
    }
    // Set before later records are checked, so a mismatch further on returns with this true and
    // `loginState` false, and the next login() stops before its password prompt.
    loggedIn = true;
  }
  loggedIn = true;
  loginState = true;
  return Outcome::kDone;
}

bool User::logout(Console& console, bool loginState) {
  if (loggedIn || loginState) {
    loggedIn = false;
  } else {
    console.print("no user logged\n");
  }
  return false;
}
