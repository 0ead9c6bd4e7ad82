// What settling a journal does with each of its commands, decided from what
// it read back and the fingerprints of the files now on disk. Pure: no file
// is touched here, and no command is judged (the caller's CommandCheck does).
//
// Each file is matched with the last mark it equals and lacks the commands
// after that mark. A file that equals no mark (edited by hand, converted
// to other line ends) holds back every command that touches it, whole. A
// command after damage is held back too: what it was typed against did not
// all read. Held-back commands are kept aside, never dropped.

#ifndef REVIEWS_STORAGE_JOURNAL_PLAN_H_
#define REVIEWS_STORAGE_JOURNAL_PLAN_H_

#include <array>
#include <vector>

#include "storage/journal_format.h"

enum class Fate {
  kApply,     // its `chains` are missing from their files
  kInFiles,   // every file already holds it
  kHeldBack,  // kept aside, not applied
};

struct CommandPlan {
  Fate fate = Fate::kInFiles;
  std::vector<int> chains;   // for kApply: the chains to apply, in order
  int file = -1;             // for kHeldBack: the file that matches no mark
  bool afterDamage = false;  // for kHeldBack: it follows damage
};

struct SettlePlan {
  std::array<bool, kDataFileCount> unmatched{};  // files that equal no mark
  std::vector<CommandPlan> commands;             // one per command read back
  std::vector<bool> damageKept;  // one per damage: not in every file
};

SettlePlan planSettling(const JournalContents& contents,
                        const Fingerprints& onDisk);

#endif  // REVIEWS_STORAGE_JOURNAL_PLAN_H_
