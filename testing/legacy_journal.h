// Journals as runs of earlier versions wrote them: version 0 (no header, a
// 64-bit hash of the program's own) and version 1 (a header, markers, no
// words nor run identities), for the tests that show they still come back.

#ifndef REVIEWS_TESTING_LEGACY_JOURNAL_H_
#define REVIEWS_TESTING_LEGACY_JOURNAL_H_

#include <cstdint>
#include <string>
#include <vector>

// A mark of the six files holding `loaded`, then one command that added the
// hotel Faro, Mar.
std::string legacyJournal(const std::vector<std::string>& loaded);

// The same as version 1 wrote it, the hotel's entry numbered `id`; with
// `reviewed`, a second command rating it follows.
std::string journalOfVersion1(const std::vector<std::string>& loaded,
                              uint32_t id = 1, bool reviewed = false);

#endif  // REVIEWS_TESTING_LEGACY_JOURNAL_H_
