// The promises a whole session must keep whatever its input, checked on one
// input: for the fuzzer, and for the unit tests that replay its corpus and
// every input that once broke a promise.
//
// The input holds the six data files and then standard input, separated by
// the byte 0x1E. A data file whose section is missing does not exist.

#ifndef REVIEWS_TESTS_SESSION_CHECK_H_
#define REVIEWS_TESTS_SESSION_CHECK_H_

#include <string>
#include <string_view>

inline constexpr char kSectionSeparator = '\x1e';

// Runs the session in `folder`, emptied first, and returns what went wrong,
// or "" when every promise held: the run ends with exit code 0, 1 or 2;
// after 0 or 1 all six files exist, no temporary file is left, and the
// files load back to the same lists (a second run that only saves leaves
// them byte for byte as they are).
std::string checkSession(std::string_view input, const std::string& folder);

#endif  // REVIEWS_TESTS_SESSION_CHECK_H_
