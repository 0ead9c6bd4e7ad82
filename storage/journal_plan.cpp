#include "storage/journal_plan.h"

#include <algorithm>

SettlePlan planSettling(const JournalContents& contents,
                        const Fingerprints& onDisk) {
  SettlePlan plan;
  // Per file, where the cover of the last mark it equals ends.
  std::array<std::size_t, kDataFileCount> through{};
  for (int file = 0; file < kDataFileCount; ++file) {
    plan.unmatched[file] = true;
    for (const JournalMark& mark : contents.marks) {
      if (mark.files[file] == onDisk[file]) {
        through[file] = mark.through;
        plan.unmatched[file] = false;
      }
    }
  }
  const std::size_t damage = contents.firstDamageSeq();
  for (const JournalCommand& command : contents.commands) {
    CommandPlan entry;
    for (std::size_t i = 0; i < command.chains.size(); ++i) {
      int file = command.chains[i].file;
      if (plan.unmatched[file]) {
        entry.file = file;
        break;
      }
      if (command.seq >= through[file])
        entry.chains.push_back(static_cast<int>(i));
    }
    if (entry.file >= 0 || command.unreadable) {
      entry.fate = Fate::kHeldBack;
      entry.chains.clear();
    } else if (entry.chains.empty()) {
      entry.fate = Fate::kInFiles;
    } else if (command.seq > damage) {
      entry.fate = Fate::kHeldBack;
      entry.afterDamage = true;
      entry.chains.clear();
    } else {
      entry.fate = Fate::kApply;
    }
    plan.commands.push_back(std::move(entry));
  }
  for (const JournalDamage& stretch : contents.damaged) {
    bool inEveryFile = true;
    for (int file = 0; file < kDataFileCount; ++file) {
      inEveryFile = inEveryFile && !plan.unmatched[file] &&
                    stretch.seq + stretch.entries <= through[file];
    }
    plan.damageKept.push_back(!inEveryFile);
  }
  return plan;
}
