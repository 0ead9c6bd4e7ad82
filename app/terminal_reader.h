// What the two readers of a terminal share, with line editing and without:
// a stream buffer holding one answer at a time, so whole-number reads
// behave as they do for pipes and files; a Ctrl-C that cancels the answer
// being typed, told to the console once; and the end of input, after
// which nothing more is read. How a line is read is the reader's own.

#ifndef REVIEWS_APP_TERMINAL_READER_H_
#define REVIEWS_APP_TERMINAL_READER_H_

#include <functional>
#include <streambuf>
#include <string>
#include <utility>

#include "app/hidden_line.h"
#include "app/job_control.h"
#include "app/stop_signals.h"
#include "core/console.h"

class TerminalReader : public std::streambuf, public PromptingReader {
 public:
  void setBeforeWaiting(std::function<void()> hook) {
    beforeWaiting_ = std::move(hook);
  }

  bool takeCancel() override;

 protected:
  explicit TerminalReader(StopSignals& stops) : stops_(stops) {}

  using Read = TerminalRead;
  // Reads the next answer into `line_` (kLine), or says why there is none.
  virtual Read readAnswer() = 0;
  // Reads a secret answer into `line_` with echo off, showing `prompt`
  // first (hidden_line.h).
  Read readSecret(const std::string& prompt);

  int_type underflow() override;
  std::streamsize showmanyc() override;

  StopSignals& stops_;
  JobControl jobs_;
  std::function<void()> beforeWaiting_;
  std::string line_;

 private:
  bool lineCancelled_ = false;  // the last read was cancelled
  bool ended_ = false;
};

#endif  // REVIEWS_APP_TERMINAL_READER_H_
