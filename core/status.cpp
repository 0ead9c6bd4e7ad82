/*
 * Builds the line printed for a failure; with no file name, the reason is the whole sentence.
 */
#include "core/status.h"

#include <cstring>

std::string describe(const Status& status) {
  if (status.file.empty()) return "reviews: " + status.reason + "\n";
  std::string reason =
      status.reason.empty() ? std::strerror(status.error) : status.reason;
  return "reviews: cannot " + status.action + " " + status.file + ": " +
         reason + "\n";
}
