#include "app/terminal_lines.h"

#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "app/hidden_line.h"

TerminalLines::TerminalLines(StopSignals& stops) : TerminalReader(stops) {
  stops_.interruptCancels();
}

void TerminalLines::expect(std::string_view prompt, const Answer& answer,
                           bool) {
  prompt_ = prompt;
  secret_ = answer.kind == Answer::Kind::kSecret;
  // The secret read shows its prompt once echo is off.
  if (!secret_ || gptr() < egptr()) showOnTerminal(prompt_);
}

TerminalLines::Read TerminalLines::readAnswer() {
  if (!secret_) return readLine();
  Read got = readSecret(prompt_);
  secret_ = false;  // a second line is no longer the secret
  return got;
}

TerminalLines::Read TerminalLines::readLine() {
  termios found;
  bool terminal = tcgetattr(STDIN_FILENO, &found) == 0;
  if (terminal) jobs_.beginRead(found);
  Read result = Read::kEnded;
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
      result = Read::kCancelled;
    }
    if (typed != Typed::kInput) break;
    char buffer[4096];
    ssize_t got = read(STDIN_FILENO, buffer, sizeof buffer);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got > 0) {
      line_.assign(buffer, static_cast<std::size_t>(got));
      result = Read::kLine;
    }
    break;
  }
  if (terminal) jobs_.endRead();
  return result;
}
