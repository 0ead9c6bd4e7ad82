// What the command line asks for: a session (no arguments), the usage
// (-h or --help), the version and whether it edits lines (--version), or
// something the program does not know, which it refuses without touching a
// data file.

#ifndef REVIEWS_APP_ARGUMENTS_H_
#define REVIEWS_APP_ARGUMENTS_H_

#include <ostream>

// Handles the arguments other than a plain session. Returns the exit code
// when the run ends here, or -1 when a session should start.
int handleArguments(int argc, char** argv, std::ostream& out,
                    std::ostream& err);

#endif  // REVIEWS_APP_ARGUMENTS_H_
