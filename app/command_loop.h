// The program itself: takes the data folder, loads the six files and
// brings back an earlier run's journal; runs the menu until `E` or the end
// of input, handing each kept command's records over to the lists; saves.
// It talks only through the console and stream it is given.

#ifndef REVIEWS_APP_COMMAND_LOOP_H_
#define REVIEWS_APP_COMMAND_LOOP_H_

#include <ostream>
#include <string>
#include <string_view>

#include "core/console.h"
#include "storage/file_system.h"

// The menu and prompt printed at the top of every pass, made from the
// command table (app/commands.h).
extern const std::string_view kMenu;

// Exit codes of a run.
inline constexpr int kExitSaved = 0;      // after E or the end of input
inline constexpr int kExitRefused = 1;    // a command was refused
inline constexpr int kExitFileError = 2;  // a data file could not be used,
                                          // or a command could not be made
                                          // or kept

// What the command line and the run's surroundings change in a session.
struct SessionMode {
  // --keep-going: a refused command is said on a line of its own and
  // dropped, and the run goes on; it then ends with exit code 1.
  bool keepGoing = false;
  // Standard input and output are both terminals: the line end a price
  // bound (HP, RP) leaves is dropped instead of answering the menu, so
  // that the listing is not pushed up by a second menu.
  bool atTerminal = false;
  // The process ends once the run does (the program's own entry point,
  // never a test that runs sessions in one process): the lists, nodes and
  // indexes are then left for the exit to take back, not freed one by one.
  bool processEnds = false;
};

// Runs one session with the data files in `folder` (empty for the working
// directory). Problems with the data files go to `err`. A folder that
// another run holds or that cannot be locked, or a data file that exists
// but cannot be read or may not be followed (see storage/persistence.h),
// stops the run before the menu, saving nothing. A refusal, like `E` and the
// end of input, still saves what the run made; in the keep-going mode the
// run goes on after it. A save that fails replaces no file and keeps the
// run's commands in the journal for the next run; so does running out of
// memory, which ends the run without saving.
// The data files are found and replaced through `fs`; `mode` is what the
// command line and the terminal change.
int runCommandLoop(Console& console, std::ostream& err,
                   const std::string& folder,
                   const FileSystem& fs = realFileSystem(),
                   SessionMode mode = {});

// Applies the entries of the set-aside journal `file` to the data files in
// `folder`, in order, each only if it passes the check its command makes
// when typed, printing one line per entry on the console: applied, or
// refused and why. Refused while a journal of an earlier run is unsettled.
// Then saves as E does and renames `file` to `file`.recovered. Exit codes:
// kExitSaved when every entry was applied, kExitRefused when some were
// refused, kExitFileError when a file could not be used or an entry could
// not be kept. `processEnds` as in SessionMode.
int runRecovery(Console& console, std::ostream& err, const std::string& folder,
                const std::string& file,
                const FileSystem& fs = realFileSystem(),
                bool processEnds = false);

#endif  // REVIEWS_APP_COMMAND_LOOP_H_
