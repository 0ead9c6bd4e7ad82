// What went wrong with a file, as storage tells it: what it could not do,
// to which file (as the user names it), and why: a system error number, or
// a reason of the program's own where no number says it. One function turns
// it into the line standard error shows.

#ifndef REVIEWS_STORAGE_STORAGE_ERROR_H_
#define REVIEWS_STORAGE_STORAGE_ERROR_H_

#include <ostream>
#include <string>
#include <utility>

struct StorageError {
  StorageError() = default;
  StorageError(std::string action, std::string file, int error = 0,
               std::string reason = {})
      : action(std::move(action)),
        file(std::move(file)),
        error(error),
        reason(std::move(reason)) {}

  std::string action;  // "read", "write", "replace", "lock", "sync", ...
  std::string file;
  int error = 0;       // errno, when `reason` is empty
  std::string reason;  // the program's own words, when set

  bool failed() const { return !action.empty(); }
};

// "reviews: cannot <action> <file>: <reason>" and a line end.
std::string describe(const StorageError& error);
void report(std::ostream& err, const StorageError& error);

#endif  // REVIEWS_STORAGE_STORAGE_ERROR_H_
