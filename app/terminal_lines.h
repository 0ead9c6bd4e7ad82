// Standard input at a terminal in a build without line editing: lines as
// the terminal's line discipline hands them over, a secret typed unechoed,
// Ctrl-C cancelling the answer, and Ctrl-Z keeping what was typed (taken out
// of the terminal before the stop, shown again after fg; hidden_line.h).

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
