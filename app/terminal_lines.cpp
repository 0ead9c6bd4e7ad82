#include "app/terminal_lines.h"

#include <termios.h>
#include <unistd.h>

#include <cerrno>

TerminalLines::TerminalLines(StopSignals& stops) : TerminalReader(stops) {
  stops_.interruptCancels();
}

void TerminalLines::expect(std::string_view prompt, const AnswerKind& kind,
                           std::string_view pending) {
  prompt_ = prompt;
  secret_ = kind.kind == AnswerKind::Kind::kSecret;
  // The secret read shows its prompt once echo is off.
  if (!secret_ || !pending.empty()) showOnTerminal(prompt_);
}

ReadEnd TerminalLines::readAnswer() {
  if (!secret_) return readTyped();
  ReadEnd got = readSecret(prompt_);
  secret_ = false;  // a second line is no longer the secret
  return got;
}

ReadEnd TerminalLines::readTyped() {
  termios found;
  bool terminal = tcgetattr(STDIN_FILENO, &found) == 0;
  if (terminal) jobs_.beginRead(found);
  ReadEnd result = ReadEnd::kEnded;
  while (true) {
    Typed typed = jobs_.await(stops_, beforeWaiting_);
    if (typed == Typed::kResumed) {
      // The terminal dropped the half-typed line at Ctrl-Z.
      showOnTerminal(prompt_);
      continue;
    }
    if (typed == Typed::kResized) continue;  // the terminal lays lines out
    if (typed == Typed::kCancelled) {
      // The terminal itself echoes "^C" where it echoes control keys.
      bool echoesIt =
          terminal && (found.c_lflag & ECHO) && (found.c_lflag & ECHOCTL);
      showOnTerminal(echoesIt ? "\n" : "^C\n");
      result = ReadEnd::kCancelled;
    }
    if (typed != Typed::kInput) break;
    char buffer[4096];
    ssize_t got = read(STDIN_FILENO, buffer, sizeof buffer);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got > 0) {
      line_.assign(buffer, static_cast<std::size_t>(got));
      result = ReadEnd::kAnswer;
    }
    break;
  }
  if (terminal) jobs_.endRead();
  return result;
}
