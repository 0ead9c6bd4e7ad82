#include "app/terminal_lines.h"

#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "app/hidden_line.h"

TerminalLines::TerminalLines(StopSignals& stops) : stops_(stops) {
  stops_.interruptCancels();
}

void TerminalLines::expect(std::string_view prompt, const Answer& answer,
                           bool) {
  prompt_ = prompt;
  secret_ = answer.kind == Answer::Kind::kSecret;
  // The secret read shows its prompt once echo is off.
  if (!secret_ || gptr() < egptr()) showOnTerminal(prompt_);
}

bool TerminalLines::takeCancel() {
  bool cancelled = cancelled_;
  cancelled_ = false;
  return cancelled;
}

TerminalLines::int_type TerminalLines::underflow() {
  if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
  if (ended_) return traits_type::eof();
  stops_.takeInterrupt();  // Ctrl-C while no answer was read does nothing
  Read got = Read::kEnded;
  if (secret_) {
    switch (readHiddenLine(prompt_, jobs_, stops_, beforeWaiting_, line_)) {
      case HiddenRead::kLine:
        got = Read::kLine;
        break;
      case HiddenRead::kCancelled:
        got = Read::kCancelled;
        break;
      case HiddenRead::kEnded:
        break;
    }
    secret_ = false;  // a second line is no longer the secret
  } else {
    got = readLine();
  }
  if (got == Read::kLine) {
    setg(line_.data(), line_.data(), line_.data() + line_.size());
    return traits_type::to_int_type(*gptr());
  }
  line_.clear();
  setg(nullptr, nullptr, nullptr);
  if (got == Read::kCancelled) {
    cancelled_ = true;
  } else {
    ended_ = true;
  }
  return traits_type::eof();
}

std::streamsize TerminalLines::showmanyc() { return ended_ ? -1 : 0; }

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
