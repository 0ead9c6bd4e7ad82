// Standard input at a terminal in a build without line editing: lines as
// the terminal's own line discipline hands them over, the prompts shown
// here, a secret answer typed without echo (hidden_line.h), and Ctrl-C
// cancelling the answer being typed as it does with the line editor.
// Ctrl-Z keeps what was typed: it is taken out of the terminal before the
// program stops, so that the shell never reads it, and after fg the prompt
// shows again with it, the rest of that answer read key by key
// (hidden_line.h) so that Backspace can take it back.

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
  // Reads a line as the terminal hands it over into `line_`; false when
  // the program was stopped and continued with text taken out of the
  // terminal, in `taken_`.
  bool readHandedOver(ReadEnd& end);

  std::string prompt_;
  bool secret_ = false;
  bool promptShown_ = false;
  std::string taken_;  // typed before Ctrl-Z, not yet part of an answer
};

#endif  // REVIEWS_APP_TERMINAL_LINES_H_
