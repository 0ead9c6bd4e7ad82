// Standard input at a terminal when the program is built without line
// editing: whole lines as the terminal's own line discipline hands them
// over, as for a pipe, but a secret answer is typed without echo
// (hidden_line.h), Ctrl-C cancels the answer being typed as it does with
// the line editor, and after Ctrl-Z and fg the prompt is shown again. The
// prompts are written here, as the console would have printed them.

#ifndef REVIEWS_APP_TERMINAL_LINES_H_
#define REVIEWS_APP_TERMINAL_LINES_H_

#include <functional>
#include <streambuf>
#include <string>
#include <string_view>

#include "app/job_control.h"
#include "app/stop_signals.h"
#include "core/answer.h"
#include "core/console.h"

class TerminalLines : public std::streambuf, public PromptingReader {
 public:
  // Reads standard input, which with standard output is a terminal. SIGINT
  // cancels answers from now on.
  explicit TerminalLines(StopSignals& stops);

  void setBeforeWaiting(std::function<void()> hook) {
    beforeWaiting_ = std::move(hook);
  }

  void expect(std::string_view prompt, const Answer& answer,
              bool number) override;
  bool takeCancel() override;

 protected:
  int_type underflow() override;
  std::streamsize showmanyc() override;

 private:
  enum class Read { kLine, kEnded, kCancelled };
  Read readLine();

  StopSignals& stops_;
  JobControl jobs_;
  std::function<void()> beforeWaiting_;
  std::string prompt_;
  bool secret_ = false;
  std::string line_;
  bool cancelled_ = false;
  bool ended_ = false;
};

#endif  // REVIEWS_APP_TERMINAL_LINES_H_
