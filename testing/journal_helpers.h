// Fixtures the journal's tests share: the files a run starts from, their
// fingerprints as a mark in the journal records them, and a stand-in for the
// commands' check, so that storage is tested without the commands.

#ifndef REVIEWS_TESTING_JOURNAL_HELPERS_H_
#define REVIEWS_TESTING_JOURNAL_HELPERS_H_

#include <string>
#include <string_view>
#include <vector>

#include "storage/command_check.h"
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

// Names a command by the file of its first chain ("RG" for profiles, "AH"
// for hotels, ...) and describes it as the commands do ("RH Faro, h"). Refuses
// entries that did not read, those it cannot name, and every command whose
// word is `refused`.
class TestCheck : public CommandCheck {
 public:
  explicit TestCheck(std::string refused = "") : refused_(std::move(refused)) {}
  std::string refusalOf(const JournalCommand& command,
                        std::span<const int> chains,
                        const DataHeads& heads) const override;
  std::string wordOf(const JournalCommand& command) const override;
  std::string describe(const JournalCommand& command) const override;

 private:
  std::string refused_;
};

// One that refuses nothing it can name.
const CommandCheck& testCheck();

// `entries` entry headers with nothing after them, each claiming to run to
// the end of the journal: what a reader that rescans from every header
// would take quadratic time over. No header byte is a marker's first byte.
std::string headersToTheEnd(std::size_t entries);

#endif  // REVIEWS_TESTING_JOURNAL_HELPERS_H_
