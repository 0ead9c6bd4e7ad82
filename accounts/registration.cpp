#include "accounts/user.h"
#include "core/record_forms.h"
#include "records/rules.h"

Outcome User::registerUser(Console& console, const StringNode* globalAccounts,
                           Status& failure) {
  if (!askUntilUnused(console, "introduzir username: ", username,
                      globalAccounts)) {
    return Outcome::kInputEnded;
  }
  profiles.append(username);
  accounts.append(username);
  Outcome personal = askAndAppend(
      console,
      {{"introduzir nome: ", &name}, {"introduzir morada: ", &address}},
      profiles);
  if (personal != Outcome::kDone) return personal;
  if (!askUntilUnused(console, "introduzir e-mail: ", email, globalAccounts)) {
    return Outcome::kInputEnded;
  }
  profiles.append(email);
  accounts.append(email);
  password = generatePassword(failure);
  if (failure.failed()) return Outcome::kNotKept;
  accounts.append(password);
  return Outcome::kDone;
}

bool User::askUntilUnused(Console& console, std::string_view prompt,
                          std::string& answer,
                          const StringNode* globalAccounts) {
  if (!console.ask(prompt, answer)) return false;
  while (accountValueTaken(answer, globalAccounts)) {
    console.print("\nuser exists\n");
    if (!console.ask("novo username: ", answer)) return false;
  }
  return true;
}
