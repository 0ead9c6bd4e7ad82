/*
 * Words storage's notices: notKept leaves its text bare, and lineOf adds the prefix and line end.
 */
#include "storage/notice.h"

#include <cstring>

std::string lineOf(const Notice& notice) {
  constexpr std::string_view kOpening = "reviews: ";
  std::string line;
  line.reserve(kOpening.size() + notice.text.size() + 1);
  line.append(kOpening).append(notice.text).push_back('\n');
  return line;
}

Notice notKept(std::string_view word, const Status& why) {
  // An empty reason falls back to the errno's text, copied before strerror can reuse its buffer.
  std::string reason =
      why.reason.empty() ? std::strerror(why.error) : why.reason;
  return {Notice::Kind::kNotKept,
          std::string(word) + " was not kept: cannot " + why.action + " " +
              why.file + ": " + reason,
          {std::string(word)}};
}
