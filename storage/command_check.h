// What storage asks of the commands when it brings one back from a journal:
// whether it may be made on the lists as they are now, which command made
// the records of a journal that did not record its word, and how to name it
// to the user. Storage knows no command; the command loop hands one in.

#ifndef REVIEWS_STORAGE_COMMAND_CHECK_H_
#define REVIEWS_STORAGE_COMMAND_CHECK_H_

#include <span>
#include <string>

#include "core/data_lists.h"
#include "storage/journal_format.h"

class CommandCheck {
 public:
  virtual ~CommandCheck() = default;

  // Why `command`, only its chains `chains` (all when empty), may not be
  // made on the lists that start at `heads`, as the command refuses when
  // typed; empty when it may.
  virtual std::string refusalOf(const JournalCommand& command,
                                std::span<const int> chains,
                                const DataHeads& heads) const = 0;

  // The word of the command that makes records of this shape ("RG", "AH",
  // ...), for a journal of a version that did not record it; empty when no
  // command does.
  virtual std::string wordOf(const JournalCommand& command) const = 0;

  // The word and what names the record ("AH Faro, Sol", "RG ana"), with
  // control bytes escaped; never a password.
  virtual std::string describe(const JournalCommand& command) const = 0;
};

#endif  // REVIEWS_STORAGE_COMMAND_CHECK_H_
