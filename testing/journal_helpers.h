// Fixtures the journal's tests share: the files a run starts from and
// their fingerprints, as a mark in the journal records them.

#ifndef REVIEWS_TESTING_JOURNAL_HELPERS_H_
#define REVIEWS_TESTING_JOURNAL_HELPERS_H_

#include <string>
#include <string_view>
#include <vector>

#include "storage/fingerprint.h"
#include "storage/journal_format.h"

// The six files' contents, in load order, that the journal's tests load
// before they record: a line in most, two files empty.
extern const std::vector<std::string> kLoaded;

// The fingerprints of the six files holding `contents`, taken with `hash`
// (the previous version's hash, to build what its runs wrote).
Fingerprints fingerprintsOf(
    const std::vector<std::string>& contents,
    Fingerprint (*hash)(std::string_view) = fingerprintOf);

#endif  // REVIEWS_TESTING_JOURNAL_HELPERS_H_
