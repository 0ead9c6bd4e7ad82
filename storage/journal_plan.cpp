/*
 * Works out which journal commands still have to reach the data files. planSettling first finds,
 * per file, the last mark the file equals, then sets the place of each command against those
 * covers, and last does the same for damaged stretches. The caller must hash the files as the
 * journal's version did, or no mark matches.
 */
#include "storage/journal_plan.h"

#include <algorithm>
#include <set>
#include <string>

#include "core/line_end.h"

namespace {

// The values `bytes` loads as, each followed by LF.
std::string savedForm(std::string_view bytes) {
  std::string saved;
  saved.reserve(bytes.size() + 1);
  while (!bytes.empty()) {
    saved += withoutLineEnd(takeLine(bytes));
    saved += '\n';
  }
  return saved;
}

// Any CR, even inside a line, sends the bytes through savedForm; empty bytes stay empty there too.
bool inSavedForm(std::string_view bytes) {
  return bytes.empty() ||
         (bytes.back() == '\n' && bytes.find('\r') == std::string_view::npos);
}

bool matches(const Fingerprint& mark, const FilesOnDisk& onDisk, int file) {
  return mark == onDisk.bytes[file] || mark == onDisk.saved[file];
}

}  // namespace

Fingerprint savedFingerprintOf(std::string_view bytes) {
  return inSavedForm(bytes) ? fingerprintOf(bytes)
                            : fingerprintOf(savedForm(bytes));
}

Fingerprint savedLegacyFingerprintOf(std::string_view bytes) {
  return inSavedForm(bytes) ? legacyFingerprintOf(bytes)
                            : legacyFingerprintOf(savedForm(bytes));
}

SettlePlan planSettling(const JournalContents& contents,
                        const FilesOnDisk& onDisk) {
  SettlePlan plan;
  std::array<std::size_t, kDataFileCount>& through = plan.through;
  for (int file = 0; file < kDataFileCount; ++file) {
    plan.unmatched[file] = true;
    // No break at a match: a file that equals several marks takes the cover of the last.
    for (const JournalMark& mark : contents.marks) {
      if (matches(mark.files[file], onDisk, file)) {
        through[file] = mark.through;
        plan.unmatched[file] = false;
      }
    }
  }
  const std::size_t damage = contents.firstDamageSeq();
  // One identity is one command, however often it was written.
  std::set<EntryId> seen;
  plan.commands.reserve(contents.commands.size());
  for (const JournalCommand& command : contents.commands) {
    CommandPlan entry;
    // Commands with no identity all share the zero one, so they are never taken for repeats.
    if (command.id != EntryId{} && !seen.insert(command.id).second) {
      entry.fate = Fate::kTwice;
      plan.commands.push_back(std::move(entry));
      continue;
    }
    for (std::size_t i = 0; i < command.chains.size(); ++i) {
      int file = command.chains[i].file;
      // One unmatched file holds back the whole command, including chains already gathered for
      // other files.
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
      // Tested before damage, so a command its files already hold is not held back by it.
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
  plan.damageKept.reserve(contents.damaged.size());
  for (const JournalDamage& stretch : contents.damaged) {
    bool inEveryFile = true;
    for (int file = 0; file < kDataFileCount; ++file) {
      // What damage touched is unknown, so every file must cover it: one entry at place 1 needs
      // each cover to reach 2.
      inEveryFile = inEveryFile && !plan.unmatched[file] &&
                    stretch.seq + stretch.entries <= through[file];
    }
    plan.damageKept.push_back(!inEveryFile);
  }
  return plan;
}
