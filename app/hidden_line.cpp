#include "app/hidden_line.h"

#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "app/terminal_reader.h"

namespace {

// Drops the last character of `text`, all of its bytes; true when there
// was one.
bool eraseLast(std::string& text) {
  if (text.empty()) return false;
  while (!text.empty() &&
         (static_cast<unsigned char>(text.back()) & 0xC0) == 0x80) {
    text.pop_back();
  }
  if (!text.empty()) text.pop_back();
  return true;
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// What an echo shows of `byte`: printable bytes and those of a character
// beyond ASCII as they are, control keys not at all.
bool shows(char byte) {
  auto value = static_cast<unsigned char>(byte);
  return value >= 0x20 && value != 0x7f;
}

ReadEnd readKeys(const std::string& prompt, std::string text, bool echo,
                 JobControl& jobs, StopSignals& stops,
                 const std::function<void()>& beforeWaiting,
                 std::string& line) {
  // Echo goes off before the prompt shows, so that nothing typed after it
  // can appear but what is shown here. The terminal's line editing goes
  // off too and is done here,
  // on the terminal's own keys, so that each byte is taken as it is typed:
  // Ctrl-Z cannot leave half a password for the shell to read, and what was
  // typed before it is still there after fg.
  termios found;
  bool terminal = tcgetattr(STDIN_FILENO, &found) == 0;
  if (terminal) {
    jobs.beginRead(found);
    termios silent = found;
    silent.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON);
    silent.c_cc[VMIN] = 1;
    silent.c_cc[VTIME] = 0;
    tcsetattr(STDIN_FILENO, TCSANOW, &silent);
  }
  // What the screen shows of the answer: nothing, or every character.
  auto shown = [&] { return echo ? text : std::string(); };
  // Erases the last `count` characters shown.
  auto unshow = [&](std::size_t count) {
    std::string back;
    for (std::size_t i = 0; echo && i < count; ++i) back += "\b \b";
    showOnTerminal(back);
  };
  showOnTerminal((text.empty() ? "" : "\r\x1b[K") + prompt + shown());
  ReadEnd result = ReadEnd::kEnded;
  while (true) {
    Typed typed = jobs.await(stops, beforeWaiting);
    if (typed == Typed::kResumed) {
      showOnTerminal("\r\x1b[K" + prompt + shown());
      continue;
    }
    if (typed == Typed::kResized) continue;  // the terminal lays it out
    if (typed == Typed::kCancelled) result = ReadEnd::kCancelled;
    if (typed != Typed::kInput) break;
    char byte = 0;
    ssize_t got = read(STDIN_FILENO, &byte, 1);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got != 1) {
      if (!text.empty()) result = ReadEnd::kAnswer;
      break;
    }
    if (byte == '\n' || byte == '\r') {
      text += '\n';
      result = ReadEnd::kAnswer;
      break;
    }
    if (terminal && byte == static_cast<char>(found.c_cc[VEOF])) {
      if (text.empty()) break;  // Ctrl-D on an empty line: the end of input
      continue;
    }
    std::size_t erased = 0;
    if (byte == '\x7f' || byte == '\b' ||
        (terminal && byte == static_cast<char>(found.c_cc[VERASE]))) {
      erased += eraseLast(text) ? 1 : 0;
    } else if (terminal && byte == static_cast<char>(found.c_cc[VKILL])) {
      while (eraseLast(text)) ++erased;
    } else if (terminal && byte == static_cast<char>(found.c_cc[VWERASE])) {
      while (!text.empty() && isBlank(text.back())) erased += eraseLast(text);
      while (!text.empty() && !isBlank(text.back())) erased += eraseLast(text);
    } else {
      text += byte;
      if (echo && shows(byte)) showOnTerminal(std::string(1, byte));
    }
    unshow(erased);
  }
  if (terminal) {
    tcsetattr(STDIN_FILENO, TCSANOW, &found);
    jobs.endRead();
  }
  // The line end that Enter would have shown.
  showOnTerminal(result == ReadEnd::kCancelled ? "^C\n" : "\n");
  if (result == ReadEnd::kAnswer) line = std::move(text);
  return result;
}

}  // namespace

ReadEnd readHiddenLine(const std::string& prompt, JobControl& jobs,
                       StopSignals& stops,
                       const std::function<void()>& beforeWaiting,
                       std::string& line) {
  return readKeys(prompt, "", false, jobs, stops, beforeWaiting, line);
}

ReadEnd readEchoedLine(const std::string& prompt, std::string typed,
                       JobControl& jobs, StopSignals& stops,
                       const std::function<void()>& beforeWaiting,
                       std::string& line) {
  return readKeys(prompt, std::move(typed), true, jobs, stops, beforeWaiting,
                  line);
}
