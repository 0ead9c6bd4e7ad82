#include "core/status.h"

#include <cstring>

std::string describe(const Status& status) {
  std::string reason =
      status.reason.empty() ? std::strerror(status.error) : status.reason;
  return "reviews: cannot " + status.action + " " + status.file + ": " +
         reason + "\n";
}

void report(std::ostream& err, const Status& status) {
  err << describe(status);
}
