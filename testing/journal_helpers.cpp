/*
 * Gives journal tests fixed file contents, a simple command check and crafted bytes shaped like
 * journal entries. The check names a command after the file its first chain goes to, and can
 * refuse commands by their word.
 */
#include "testing/journal_helpers.h"

#include "storage/data_file_names.h"

const std::vector<std::string> kLoaded = {"p\n", "a\n", "h\n", "", "", "r\n"};

Fingerprints fingerprintsOf(const std::vector<std::string>& contents,
                            Fingerprint (*hash)(std::string_view)) {
  Fingerprints prints;
  // `contents` needs an entry for each data file, as the index is not checked.
  for (int file = 0; file < kDataFileCount; ++file) {
    prints[file] = hash(contents[file]);
  }
  return prints;
}

std::string TestCheck::refusalOf(const JournalCommand& command,
                                 std::span<const int>, const DataHeads&) const {
  if (command.unreadable) return "it could not be read";
  // Tested before the comparison below, so an empty `refused_` refuses nothing more.
  if (command.word.empty()) return "no command makes such a record";
  return command.word == refused_ ? "refused by the test" : "";
}

std::string TestCheck::wordOf(const JournalCommand& command) const {
  static const char* const kWords[kDataFileCount] = {"RG", "",   "AH",
                                                     "RH", "AR", "RR"};
  if (command.unreadable || command.chains.empty()) return "";
  return kWords[command.chains[0].file];
}

std::string TestCheck::describe(const JournalCommand& command) const {
  if (command.unreadable) return "unreadable";
  std::string text = command.word.empty() ? "?" : command.word;
  if (command.chains.empty() || command.chains[0].values.empty()) return text;
  const std::vector<std::string>& values = command.chains[0].values;
  text += " " + values[0];
  // An AH gives "AH Faro, Novo", while an RG shows just its first value.
  if (command.word != "RG" && values.size() > 1) text += ", " + values[1];
  return text;
}

const CommandCheck& testCheck() {
  static const TestCheck check;
  return check;
}

std::string headersToTheEnd(std::size_t entries) {
  std::string crafted;
  for (std::size_t i = 0; i < entries; ++i) {
    // The size covers the entries still to come, at 20 bytes each: three entries get 40, 20 and 0.
    // The size is followed by its complement, both low byte first.
    const std::size_t size = (entries - i) * 20 - 20;
    std::string entry(kEntryMarker);
    entry.append(8, 'c');
    for (uint32_t value :
         {static_cast<uint32_t>(size), ~static_cast<uint32_t>(size)}) {
      for (int byte = 0; byte < 4; ++byte) {
        char c = static_cast<char>(value >> (8 * byte));
        entry += c == '\xF5' ? '\xF4' : c;
      }
    }
    crafted += entry;
  }
  return crafted;
}
