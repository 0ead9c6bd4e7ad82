#include "app/journal_check.h"

#include <vector>

#include "app/commands.h"
#include "records/record_layouts.h"
#include "records/rules.h"

namespace {

// Whether `command`'s records are those `row` makes: one whole record for
// each file it writes, in the order it writes them.
bool fits(const Command& row, const JournalCommand& command) {
  if (row.writes.empty() || row.writes.size() != command.chains.size()) {
    return false;
  }
  for (std::size_t i = 0; i < row.writes.size(); ++i) {
    const JournalValues& chain = command.chains[i];
    if (chain.file != row.writes[i] ||
        chain.values.size() !=
            static_cast<std::size_t>(kRecordOfFile[chain.file].values)) {
      return false;
    }
  }
  return true;
}

}  // namespace

std::string JournalCheck::refusalOf(const JournalCommand& command,
                                    std::span<const int> chains,
                                    const DataHeads& heads) const {
  if (command.unreadable) return "it could not be read";
  const Command* row = findCommand(command.word);
  if (row == nullptr || !fits(*row, command)) {
    return "no command makes such a record";
  }
  std::vector<int> all;
  if (chains.empty()) {
    for (std::size_t i = 0; i < command.chains.size(); ++i) {
      all.push_back(static_cast<int>(i));
    }
    chains = all;
  }
  for (int index : chains) {
    const JournalValues& chain =
        command.chains[static_cast<std::size_t>(index)];
    if (std::string_view why = refusalOfRecord(chain.file, chain.values, heads);
        !why.empty()) {
      return std::string(why);
    }
  }
  return "";
}

std::string JournalCheck::wordOf(const JournalCommand& command) const {
  if (command.unreadable) return "";
  for (const Command& row : kCommands) {
    if (fits(row, command)) return std::string(row.word);
  }
  return "";
}

namespace {

// `value` as a line of standard error may show it: control bytes (an
// escape sequence a terminal would obey, say) and the backslash escaped.
std::string shown(const std::string& value) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  for (unsigned char c : value) {
    if (c < 0x20 || c == 0x7f || c == '\\') {
      text += "\\x";
      text += kHex[c >> 4];
      text += kHex[c & 0xf];
    } else {
      text += static_cast<char>(c);
    }
  }
  return text;
}

}  // namespace

std::string JournalCheck::describe(const JournalCommand& command) const {
  if (command.unreadable) return "unreadable";
  std::string text = command.word.empty() ? "?" : command.word;
  if (command.chains.empty() || command.chains[0].values.empty()) {
    return text;
  }
  const std::vector<std::string>& values = command.chains[0].values;
  text += ' ';
  text += shown(values[0]);
  // A place is named by its city and name; an account by its user name
  // alone, never a password.
  int file = command.chains[0].file;
  bool place =
      file >= 0 && file < kDataFileCount && kRecordOfFile[file].city >= 0;
  if (place && values.size() > 1) {
    text += ", ";
    text += shown(values[1]);
  }
  return text;
}
