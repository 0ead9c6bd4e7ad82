// Standard input at a terminal in a build without line editing: lines as
// the terminal's own line discipline hands them over, the prompts shown
// here, a secret answer typed without echo (hidden_line.h), and Ctrl-C
// cancelling the answer being typed as it does with the line editor.

#ifndef REVIEWS_APP_TERMINAL_LINES_H_
#define REVIEWS_APP_TERMINAL_LINES_H_

#include <string>
#include <string_view>

#include "app/terminal_reader.h"
#include "core/answer_kind.h"

class TerminalLines : public TerminalReader {
 public:
  // Reads standard input, which with standard output is a terminal. SIGINT
  // cancels answers from now on.
  explicit TerminalLines(StopSignals& stops);

  void expect(std::string_view prompt, const AnswerKind& kind,
              std::string_view pending) override;

 protected:
  ReadEnd readAnswer() override;

 private:
  ReadEnd readTyped();

  std::string prompt_;
  bool secret_ = false;
};

#endif  // REVIEWS_APP_TERMINAL_LINES_H_
