// The program itself: loads the six data files, runs the menu until `E` or
// the end of input, and saves. Everything goes through the streams it is
// given, so a whole session can run in-process.

#ifndef REVIEWS_APP_COMMAND_LOOP_H_
#define REVIEWS_APP_COMMAND_LOOP_H_

#include <istream>
#include <ostream>
#include <string>
#include <string_view>

// The menu and prompt printed at the top of every pass.
extern const std::string_view kMenu;

// Exit codes of a run.
inline constexpr int kExitSaved = 0;     // after E or the end of input
inline constexpr int kExitRefused = 1;   // a command was refused
inline constexpr int kExitFileError = 2; // a data file could not be used

// Runs one session with the data files in `folder` (empty for the working
// directory). Problems with the data files go to `err`; a data file that
// exists but cannot be read stops the run before the menu, saving nothing.
// A refusal, like `E` and the end of input, still saves what the run made.
int runCommandLoop(std::istream& in, std::ostream& out, std::ostream& err,
                   const std::string& folder);

#endif  // REVIEWS_APP_COMMAND_LOOP_H_
