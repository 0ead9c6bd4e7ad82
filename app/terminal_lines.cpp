#include "app/terminal_lines.h"

#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "app/hidden_line.h"

TerminalLines::TerminalLines(StopSignals& stops) : TerminalReader(stops) {
  stops_.interruptCancels();
}

void TerminalLines::expect(std::string_view prompt, const AnswerKind& kind,
                           std::string_view pending) {
  prompt_ = prompt;
  secret_ = kind.kind == AnswerKind::Kind::kSecret;
  // A read shows its prompt once the terminal is set for it (echo off for
  // the secret, Ctrl-Z keeping what is typed); an answer already typed
  // ahead is not read from the terminal.
  promptShown_ = !pending.empty();
  if (promptShown_) showOnTerminal(prompt_);
}

ReadEnd TerminalLines::readAnswer() {
  if (!secret_) return readTyped();
  ReadEnd got = readSecret(prompt_);
  secret_ = false;  // a second line is no longer the secret
  promptShown_ = true;
  return got;
}

ReadEnd TerminalLines::readTyped() {
  while (true) {
    // Whole lines taken out of the terminal come first, as typed ahead.
    if (std::size_t end = taken_.find('\n'); end != std::string::npos) {
      if (!std::exchange(promptShown_, true)) showOnTerminal(prompt_);
      line_ = taken_.substr(0, end + 1);
      taken_.erase(0, end + 1);
      return ReadEnd::kAnswer;
    }
    if (!taken_.empty()) {
      return readEchoedLine(prompt_, std::exchange(taken_, {}), jobs_, stops_,
                            beforeWaiting_, line_);
    }
    ReadEnd end = ReadEnd::kEnded;
    if (readHandedOver(end)) return end;
  }
}

namespace {

// Takes what is typed and not yet read out of the terminal into `into`:
// a half-typed line too, which the terminal hands over once its own line
// editing is off.
void takeTyped(std::string& into) {
  termios now;
  if (tcgetattr(STDIN_FILENO, &now) != 0) return;
  termios raw = now;
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) != 0) return;
  char buffer[4096];
  while (true) {
    ssize_t got = read(STDIN_FILENO, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return;
    into.append(buffer, static_cast<std::size_t>(got));
  }
}

}  // namespace

bool TerminalLines::readHandedOver(ReadEnd& result) {
  termios found;
  bool terminal = tcgetattr(STDIN_FILENO, &found) == 0;
  if (terminal) {
    jobs_.beginRead(found);
    // Ctrl-Z must not drop the half-typed line: it is taken out before the
    // program stops.
    termios keeping = found;
    keeping.c_lflag |= NOFLSH;
    tcsetattr(STDIN_FILENO, TCSANOW, &keeping);
    jobs_.beforeStopping([this] { takeTyped(taken_); });
  }
  if (!std::exchange(promptShown_, true)) showOnTerminal(prompt_);
  result = ReadEnd::kEnded;
  bool handedOver = true;
  while (true) {
    Typed typed = jobs_.await(stops_, beforeWaiting_);
    if (typed == Typed::kResumed) {
      if (!taken_.empty()) {
        handedOver = false;  // the answer goes on key by key
        break;
      }
      showOnTerminal(prompt_);
      continue;
    }
    if (typed == Typed::kResized) continue;  // the terminal lays lines out
    if (typed == Typed::kCancelled) {
      // The terminal keeps what was typed (NOFLSH): it goes with the
      // answer, as the terminal itself would have dropped it.
      tcflush(STDIN_FILENO, TCIFLUSH);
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
  if (terminal) {
    tcsetattr(STDIN_FILENO, TCSANOW, &found);
    jobs_.endRead();
  }
  return handedOver;
}
