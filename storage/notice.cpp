#include "storage/notice.h"

#include <cstring>

std::string lineOf(const Notice& notice) {
  return "reviews: " + notice.text + "\n";
}

Notice notKept(std::string_view word, const Status& why) {
  std::string reason =
      why.reason.empty() ? std::strerror(why.error) : why.reason;
  return {Notice::Kind::kNotKept,
          std::string(word) + " was not kept: cannot " + why.action + " " +
              why.file + ": " + reason,
          {std::string(word)}};
}
