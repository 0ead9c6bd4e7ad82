// The promises a whole session must keep whatever its input, checked on one
// input: for the fuzzers, and for the unit tests that replay their corpora
// and every input that once broke a promise.
//
// The input holds the six data files, standard input and a journal left by
// an earlier run, separated by the byte 0x1E; the journal runs to the end of
// the input, so that it may hold any byte. A data file whose section is
// missing does not exist; an empty or missing journal means no journal.

#ifndef REVIEWS_TESTS_SESSION_CHECK_H_
#define REVIEWS_TESTS_SESSION_CHECK_H_

#include <string>
#include <string_view>

inline constexpr char kSectionSeparator = '\x1e';

// Runs the session in `folder`, emptied first, and returns what went wrong,
// or "" when every promise held: the run ends with exit code 0, 1 or 2;
// after 0 or 1 all six files exist, with nothing beside them but journals
// set aside (no journal of its own, no temporary file), and the files load
// back to the same lists (a second run that only saves leaves them byte for
// byte as they are); and the same journal laid down once more brings
// nothing back a second time.
std::string checkSession(std::string_view input, const std::string& folder);

// The same promises on a file system in memory, and one more: a power cut
// right at the session's end, which keeps only what was synced, leaves the
// files as the session saved them; the runs after it start from there.
std::string checkSessionInMemory(std::string_view input);

// The settling alone: the six data files and a journal (the input above
// without its standard input), checked as a session that reads nothing.
std::string checkSettlingInMemory(std::string_view input);

#endif  // REVIEWS_TESTS_SESSION_CHECK_H_
