// What settling a journal does with each of its commands, decided from what
// it read back and the fingerprints of the files now on disk; and the check
// each command makes before it is applied. Pure: no file is touched here.
//
// Each file is matched with the last mark it equals and lacks the commands
// after that mark. A file that equals no mark (edited by hand, converted
// to other line ends) holds back every command that touches it, whole. A
// command after damage is held back too: what it was typed against did not
// all read. Held-back commands are kept aside, never dropped.

#ifndef REVIEWS_STORAGE_JOURNAL_PLAN_H_
#define REVIEWS_STORAGE_JOURNAL_PLAN_H_

#include <array>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/data_lists.h"
#include "core/string_node.h"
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

// Why applying the chains `chains` (all when empty) of `command` to the
// lists that start at `heads` would be refused, as the command itself
// refuses when typed: an account whose user name or e-mail is taken, a
// hotel or restaurant already there, a review of one not known; or a
// command of a shape no command makes. Empty when it would not be refused.
std::string refusalOf(const JournalCommand& command,
                      std::span<const int> chains, const DataHeads& heads);

// The command word that makes a command of this shape ("RG", "AH", "AR",
// "RH", "RR"), or "?" for none.
std::string_view commandWordOf(const JournalCommand& command);

// The word and what names the record: "AH Faro, Mar", "RG ana";
// "unreadable" for kept bytes.
std::string describeCommand(const JournalCommand& command);

#endif  // REVIEWS_STORAGE_JOURNAL_PLAN_H_
