// What the two readers of a terminal share, with line editing and without:
// each line read says how it ended, Ctrl-C cancelling the answer being
// typed, and what only the screen needs is written straight to it. How a
// line is read is the reader's own.

#ifndef REVIEWS_APP_TERMINAL_READER_H_
#define REVIEWS_APP_TERMINAL_READER_H_

#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "app/job_control.h"
#include "app/stop_signals.h"
#include "core/console.h"

class TerminalReader : public PromptingReader {
 public:
  void setBeforeWaiting(std::function<void()> hook) {
    beforeWaiting_ = std::move(hook);
  }

  ReadEnd readLine(std::string& line) final;

 protected:
  explicit TerminalReader(StopSignals& stops) : stops_(stops) {}

  // Reads the next answer into `line_` (kAnswer), or says why there is none.
  virtual ReadEnd readAnswer() = 0;
  // Reads a secret answer into `line_` with echo off, showing `prompt`
  // first (hidden_line.h).
  ReadEnd readSecret(const std::string& prompt);

  StopSignals& stops_;
  JobControl jobs_;
  std::function<void()> beforeWaiting_;
  std::string line_;
};

// Writes `text` straight to the terminal (standard output), after whatever
// standard output's FILE holds.
void showOnTerminal(std::string_view text);

#endif  // REVIEWS_APP_TERMINAL_READER_H_
