#include "app/terminal_reader.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "app/fresh_line.h"
#include "app/hidden_line.h"

ReadEnd TerminalReader::readLine(std::string& line) {
  stops_.takeInterrupt();  // Ctrl-C while no answer was read does nothing
  ReadEnd end = readAnswer();
  // Enter ended a line on the screen too, as echoed or shown.
  if (end == ReadEnd::kAnswer) shownOnStandardOutput("\n");
  if (end == ReadEnd::kAnswer) line = std::move(line_);
  line_.clear();
  return end;
}

ReadEnd TerminalReader::readSecret(const std::string& prompt) {
  return readHiddenLine(prompt, jobs_, stops_, beforeWaiting_, line_);
}

void showOnTerminal(std::string_view text) {
  std::fflush(stdout);
  shownOnStandardOutput(text);
  while (!text.empty()) {
    ssize_t put = write(STDOUT_FILENO, text.data(), text.size());
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(put));
  }
}
