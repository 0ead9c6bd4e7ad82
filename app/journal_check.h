// The commands' answer to storage's question (storage/command_check.h): which
// command made a journal entry's records (the command table says what each
// writes), whether it may be made on the lists as they are now (the rules
// the commands ask when typed), and how to name it.

#ifndef REVIEWS_APP_JOURNAL_CHECK_H_
#define REVIEWS_APP_JOURNAL_CHECK_H_

#include <span>
#include <string>

#include "storage/command_check.h"

class JournalCheck : public CommandCheck {
 public:
  std::string refusalOf(const JournalCommand& command,
                        std::span<const int> chains,
                        const DataHeads& heads) const override;
  std::string wordOf(const JournalCommand& command) const override;
  std::string describe(const JournalCommand& command) const override;
};

#endif  // REVIEWS_APP_JOURNAL_CHECK_H_
