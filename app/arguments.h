// What the command line asks for: a session (no arguments), one that goes
// on past refused commands (--keep-going), the usage (-h or --help), the
// version and whether it edits lines (--version), set-aside work brought
// back (--recover FILE), or something the program does not know, which it
// refuses without touching a data file.

#ifndef REVIEWS_APP_ARGUMENTS_H_
#define REVIEWS_APP_ARGUMENTS_H_

#include <ostream>
#include <string>

// What a run that starts is to do.
struct RunRequest {
  std::string recover;     // the set-aside journal to apply; empty: a session
  bool keepGoing = false;  // the session goes on past a refused command
};

// Handles the arguments other than a plain session. Returns the exit code
// when the run ends here, or -1 when a run should start as `request` says.
int handleArguments(int argc, char** argv, std::ostream& out, std::ostream& err,
                    RunRequest& request);

#endif  // REVIEWS_APP_ARGUMENTS_H_
