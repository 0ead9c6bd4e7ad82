// The one error value: success, or what was being done, to which file (as
// the user names it), and why: a system error number, or a reason in the
// program's own words. Whoever talks to the user prints it.

#ifndef REVIEWS_CORE_STATUS_H_
#define REVIEWS_CORE_STATUS_H_

#include <string>
#include <utility>

struct Status {
  Status() = default;  // success
  Status(std::string action, std::string file, int error = 0,
         std::string reason = {})
      : action(std::move(action)),
        file(std::move(file)),
        error(error),
        reason(std::move(reason)) {}

  std::string action;  // "read", "write", "replace", "lock", "sync", ...
  std::string file;
  int error = 0;       // errno, when `reason` is empty
  std::string reason;  // the program's own words, when set

  // A failure said in a sentence of its own rather than as a "cannot": the
  // data folder in use, or what a failed save left of the files.
  static Status said(std::string action, std::string sentence) {
    return Status(std::move(action), {}, 0, std::move(sentence));
  }

  bool ok() const { return action.empty(); }
  bool failed() const { return !ok(); }
};

// "reviews: cannot <action> <file>: <reason>" and a line end; for a
// failure said in a sentence of its own, "reviews: <sentence>".
std::string describe(const Status& status);

#endif  // REVIEWS_CORE_STATUS_H_
