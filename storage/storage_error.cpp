/*
 * Puts a storage failure into one line of text, using the system's wording only when no reason was
 * given.
 */
#include "storage/storage_error.h"

#include <cstring>

std::string describe(const StorageError& error) {
  std::string reason =
      error.reason.empty() ? std::strerror(error.error) : error.reason;
  return "reviews: cannot " + error.action + " " + error.file + ": " + reason +
         "\n";
}

void report(std::ostream& err, const StorageError& error) {
  err << describe(error);
}
