// What settling a journal does with each of its commands, decided from what
// it read back and the fingerprints of the files now on disk (the rule is in
// doc/storage.md, "Settling at start"). Pure: no file is touched here, and
// no command is judged (the caller's CommandCheck does).

#ifndef REVIEWS_STORAGE_JOURNAL_PLAN_H_
#define REVIEWS_STORAGE_JOURNAL_PLAN_H_

#include <array>
#include <string_view>
#include <vector>

#include "storage/journal_format.h"

enum class Fate {
  kApply,     // its `chains` are missing from their files
  kInFiles,   // every file already holds it
  kHeldBack,  // kept aside, not applied
  kTwice,     // an identity met before in the journal: the same command
};

struct CommandPlan {
  Fate fate = Fate::kInFiles;
  std::vector<int> chains;   // for kApply: the chains to apply, in order
  int file = -1;             // for kHeldBack: the file that matches no mark
  bool afterDamage = false;  // for kHeldBack: it follows damage
};

struct SettlePlan {
  std::array<bool, kDataFileCount> unmatched{};  // files that equal no mark
  // Per file, where the cover of the last mark it equals ends: it holds
  // every command before that place, and none after it.
  std::array<std::size_t, kDataFileCount> through{};
  std::vector<CommandPlan> commands;  // one per command read back
  std::vector<bool> damageKept;       // one per damage: not in every file
};

// The six files on disk as marks may have recorded them: by their bytes,
// and as the save would write the values they load as (each followed by
// LF). A file converted to CR LF, or without its last LF, holds the values
// of the saved file a mark recorded: it equals that mark.
struct FilesOnDisk {
  Fingerprints bytes;
  Fingerprints saved;
};

// The fingerprint of `bytes` in the form the save writes: hashed from the
// bytes when they are in that form already. The second with the hash of
// version 0.
Fingerprint savedFingerprintOf(std::string_view bytes);
Fingerprint savedLegacyFingerprintOf(std::string_view bytes);

SettlePlan planSettling(const JournalContents& contents,
                        const FilesOnDisk& onDisk);

#endif  // REVIEWS_STORAGE_JOURNAL_PLAN_H_
