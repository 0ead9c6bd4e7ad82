// What the command line asks for: a session (no arguments), the usage
// (-h or --help), the version and whether it edits lines (--version),
// set-aside work brought back (--recover FILE), or something the program
// does not know, which it refuses without touching a data file.

#ifndef REVIEWS_APP_ARGUMENTS_H_
#define REVIEWS_APP_ARGUMENTS_H_

#include <ostream>
#include <string>

// Handles the arguments other than a plain session. Returns the exit code
// when the run ends here, or -1 when a session should start; with
// `recover` set to FILE when that session is to recover it.
int handleArguments(int argc, char** argv, std::ostream& out, std::ostream& err,
                    std::string& recover);

#endif  // REVIEWS_APP_ARGUMENTS_H_
