/*
 * Builds a new user's profile and account records from typed answers, appending each value to this
 * user's own chains as the command goes along. A command that stops midway leaves partial chains
 * behind, so the caller may use them only on kDone. The order of the appends is the order of
 * values in the record: user name, e-mail, password for an account.
 */
#include "accounts/user.h"
#include "records/record_forms.h"
#include "records/rules.h"

Outcome User::registerUser(Console& console, const StringNode* globalAccounts,
                           Status& failure) {
  if (ReadEnd end = askUntilUnused(console, "introduzir username: ", username,
                                   globalAccounts);
      end != ReadEnd::kAnswer) {
    return unanswered(end);
  }
  profiles.append(username);
  accounts.append(username);
  Outcome personal = askAndAppend(
      console,
      {{"introduzir nome: ", &name}, {"introduzir morada: ", &address}},
      profiles);
  if (personal != Outcome::kDone) return personal;
  if (ReadEnd end =
          askUntilUnused(console, "introduzir e-mail: ", email, globalAccounts);
      end != ReadEnd::kAnswer) {
    return unanswered(end);
  }
  profiles.append(email);
  accounts.append(email);
  password = generatePassword(failure);
  // generatePassword() leaves `failure` untouched when it succeeds, so the caller must pass in a
  // status that has not failed.
  if (failure.failed()) return Outcome::kNotKept;
  accounts.append(password);
  return Outcome::kDone;
}

ReadEnd User::askUntilUnused(Console& console, std::string_view prompt,
                             std::string& answer,
                             const StringNode* globalAccounts) {
  ReadEnd end = console.ask(prompt, answer);
  while (end == ReadEnd::kAnswer && accountValueTaken(answer, globalAccounts)) {
    console.print("\nuser exists\n");
    end = console.ask("novo username: ", answer);
  }
  return end;
}
