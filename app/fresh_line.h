// Whether standard output, at a terminal, was left in the middle of a line
// (a bare refusal, Ctrl-D at an answer), so that the run ends that line
// before the shell's prompt follows. Every writer to standard output tells
// it what it wrote; a line typed at the terminal ends one too.

#ifndef REVIEWS_APP_FRESH_LINE_H_
#define REVIEWS_APP_FRESH_LINE_H_

#include <string_view>

void shownOnStandardOutput(std::string_view bytes);

// Writes a line end to standard output when it is a terminal and what was
// shown there last does not end a line. Elsewhere nothing is written.
void endLineForTheShell();

#endif  // REVIEWS_APP_FRESH_LINE_H_
