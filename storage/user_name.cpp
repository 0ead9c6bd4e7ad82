/*
 * Looks a user id up in the password database, falling back to its number.
 */
#include "storage/user_name.h"

#include <pwd.h>

UserName userNameOf(uid_t user) {
  if (const struct passwd* entry = getpwuid(user); entry != nullptr) {
    return {entry->pw_name, entry->pw_name};
  }
  std::string number = std::to_string(user);
  return {number, "'#" + number + "'"};
}
