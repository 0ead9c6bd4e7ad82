// A user as this program's messages name them: by login name, or by number
// where the user has none; and as `sudo -u` takes them ('#N' for a number),
// for the message that says who must run.

#ifndef REVIEWS_STORAGE_USER_NAME_H_
#define REVIEWS_STORAGE_USER_NAME_H_

#include <sys/types.h>

#include <string>

struct UserName {
  std::string shown;
  std::string forSudo;
};

UserName userNameOf(uid_t user);

#endif  // REVIEWS_STORAGE_USER_NAME_H_
