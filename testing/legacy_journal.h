// A journal as runs of the previous version wrote it (no header, a 64-bit
// hash of the program's own), for the tests that show it still comes back.

#ifndef REVIEWS_TESTING_LEGACY_JOURNAL_H_
#define REVIEWS_TESTING_LEGACY_JOURNAL_H_

#include <string>
#include <vector>

// A mark of the six files holding `loaded`, then one command that added the
// hotel Faro, Mar.
std::string legacyJournal(const std::vector<std::string>& loaded);

#endif  // REVIEWS_TESTING_LEGACY_JOURNAL_H_
