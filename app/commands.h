// The commands of the menu, one row each, in the order the loop compares
// them: word, menu line, --help line, whether it needs a session, the files
// its records go to, the lists it walks, and its adapter. The menu, the
// usage's commands, the words Tab completes, each hand-over and each parse
// are made from these rows.

#ifndef REVIEWS_APP_COMMANDS_H_
#define REVIEWS_APP_COMMANDS_H_

#include <array>
#include <span>
#include <string>
#include <string_view>

#include "core/outcome.h"

struct RunObjects;

struct Command {
  std::string_view word;
  std::string_view menuLine;  // as the menu shows it, without its line end
  std::string_view help;      // what --help says it does
  // For --help and the desk mode only: the guard stays the first step of
  // the handlers that need one.
  bool needsSession;
  // Where the chains it hands over through user1's lists of the same kind
  // go, in the order they are kept.
  std::span<const int> writes;
  // The global lists its handler walks, by data file: parsed, where they
  // were not yet, before it runs. A list it only hands records over to is
  // not among them.
  std::span<const int> walks;
  // Runs the command's handler on the run's objects; null for E, which the
  // loop tests for itself.
  Outcome (*run)(RunObjects& objects);
  // Those of `walks` whose file's bytes it may search instead, not parsed
  // (RunObjects::unparsedLines), where no answer is completed from them.
  std::span<const int> searches = {};
  // Those of `walks` it only checks a value or a pair against: their bytes
  // may be searched instead for a list's first few checks, after which its
  // nodes are made, and its index answers the checks after.
  std::span<const int> checks = {};
  // Whether those checks are of a pair of values (AH, AR), not of one.
  bool checksPairs = false;
};

extern const std::array<Command, 14> kCommands;

// The row whose word equals `line` exactly; null when there is none.
const Command* findCommand(std::string_view line);

// The menu: its title, the rows' lines and the prompt.
std::string menuText();

// The usage's list of commands: one line per row, its word and its help.
std::string commandUsage();

#endif  // REVIEWS_APP_COMMANDS_H_
