// Standard input at a terminal, each answer edited through libedit with the
// keys of the shells users know, command words of this run and earlier ones
// to recall at the menu, and Tab completing what the answer's kind offers.
// Every byte is kept as typed (typed_text.h); a secret is read unechoed.

#ifndef REVIEWS_APP_LINE_EDITOR_H_
#define REVIEWS_APP_LINE_EDITOR_H_

#include <histedit.h>

#include <string>
#include <string_view>

#include "app/history_file.h"
#include "app/terminal_reader.h"
#include "app/typed_text.h"
#include "core/answer_kind.h"

class LineEditor : public TerminalReader {
 public:
  // Reads standard input, which with standard output is a terminal. SIGINT
  // cancels answers from now on.
  explicit LineEditor(StopSignals& stops);
  ~LineEditor() override;
  LineEditor(const LineEditor&) = delete;
  LineEditor& operator=(const LineEditor&) = delete;

  void expect(std::string_view prompt, const AnswerKind& kind,
              std::string_view pending) override;

 protected:
  ReadEnd readAnswer() override;

 private:
  ReadEnd readEdited();
  bool isCommandWord(std::string_view line) const;
  // The command words of earlier runs, once the menu's words are known.
  void recallEarlierRuns();
  void noticeHistoryFailure();
  void redraw();
  std::string rowsUp() const;
  // The next character typed, for the library: 1, or 0 at the end.
  int nextCharacter(wchar_t& character);

  static LineEditor& of(EditLine* editor);
  static const char* promptOf(EditLine* editor);
  static int readCharacter(EditLine* editor, wchar_t* character);
  static unsigned char complete(EditLine* editor, int key);
  static unsigned char cancel(EditLine* editor, int key);
  static unsigned char deleteOrEnd(EditLine* editor, int key);
  static unsigned char deleteToBlank(EditLine* editor, int key);
  static unsigned char search(EditLine* editor, int key);

  EditLine* editor_;
  History* commandWords_;    // what Up and Down recall at the menu
  History* noHistory_;       // what they recall at every other prompt
  HistoryFile historyFile_;  // the command words kept between runs
  bool recalled_ = false;
  bool failureSaid_ = false;
  TypedDecoder decoder_;
  std::wstring decoded_;  // characters decoded and not yet handed over
  std::string prompt_;
  AnswerKind answer_;
  bool inputEnded_ = false;  // within a read: input ended or a stop came
  bool cancelled_ = false;   // within a read: Ctrl-C
  std::string searching_;    // what a Ctrl-R search shows while it waits
  int columns_ = 0;          // the terminal's width the line was drawn at
};

#endif  // REVIEWS_APP_LINE_EDITOR_H_
