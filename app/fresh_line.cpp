/*
 * Remembers whether the last byte reported ended a line, and adds a line end if not.
 */
#include "app/fresh_line.h"

#include <unistd.h>

namespace {

bool lineEnded = true;  // nothing shown yet

}  // namespace

void shownOnStandardOutput(std::string_view bytes) {
  // An empty write leaves the state unchanged.
  if (!bytes.empty()) lineEnded = bytes.back() == '\n';
}

void endLineForTheShell() {
  if (lineEnded || !isatty(STDOUT_FILENO)) return;
  if (write(STDOUT_FILENO, "\n", 1) == 1) lineEnded = true;
}
