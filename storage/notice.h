// What storage tells the user it did, beside a failure: one line each, said
// with the program's prefix as soon as storage returns. A notice about
// particular commands names each, so that a caller can say them one by one.

#ifndef REVIEWS_STORAGE_NOTICE_H_
#define REVIEWS_STORAGE_NOTICE_H_

#include <string>
#include <string_view>
#include <vector>

#include "core/status.h"

struct Notice {
  enum class Kind {
    kBroughtBack,  // commands of an earlier run applied
    kDamaged,      // entries of a journal that did not read
    kHeldBack,     // commands held back: a file changed since
    kTwice,        // entries of one identity written again, used once
    kRefused,      // a command its own check refused
    kKeptAside,    // where what was not applied is kept
    kSetAside,     // a whole journal set aside, not applied
    kNoJournal,    // the data folder cannot take a journal
    kNotKept,      // a command the journal could not take
    kNotSafe,      // commands not yet safe from a crash
    kDisowned,     // a private file planted by someone else, replaced
  };

  Kind kind;
  std::string text;                   // without the prefix and the line end
  std::vector<std::string> commands;  // those it is about, described
};

using Notices = std::vector<Notice>;

// "reviews: <text>" and a line end.
std::string lineOf(const Notice& notice);

// That command `word` was not kept, because of `why`.
Notice notKept(std::string_view word, const Status& why);

#endif  // REVIEWS_STORAGE_NOTICE_H_
