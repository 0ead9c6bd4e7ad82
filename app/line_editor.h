// Standard input at a terminal: each answer is read through libedit, with
// emacs keys, this run's command words to recall with Up and Down at the
// menu, and Tab completing what the console's completions offer. The
// answer to "Password: " is read with echo off instead, and the terminal is
// given back as it was found, around a stop (Ctrl-Z) too.
//
// It is a stream buffer like the one for pipes and files, holding one line
// at a time, so whole-number reads ("10 20" answering both bounds) behave
// exactly as they do there: the editor is asked for a line only when the
// last one is used up. The prompt the editor shows is what the program
// printed since the last line end, taken from the output, so that the
// screen shows exactly the program's texts and what was typed.

#ifndef REVIEWS_APP_LINE_EDITOR_H_
#define REVIEWS_APP_LINE_EDITOR_H_

#include <histedit.h>

#include <cwchar>
#include <functional>
#include <streambuf>
#include <string>
#include <string_view>

#include "app/descriptor_streams.h"
#include "app/stop_signals.h"
#include "core/console.h"

class LineEditor : public std::streambuf {
 public:
  // Reads standard input, which with standard output is a terminal.
  LineEditor(StopSignals& stops, DescriptorOutput& output);
  ~LineEditor() override;
  LineEditor(const LineEditor&) = delete;
  LineEditor& operator=(const LineEditor&) = delete;

  void setBeforeWaiting(std::function<void()> hook) {
    beforeWaiting_ = std::move(hook);
  }
  void setConsole(Console* console) { console_ = console; }

 protected:
  int_type underflow() override;
  std::streamsize showmanyc() override;

 private:
  bool readEdited();
  bool readHidden();
  // Only command words typed at the menu are recalled by Up and Down.
  bool isCommandWord(std::string_view line);
  void keepLine(std::string line);
  // One byte of standard input; false at its end or on a stop signal.
  bool readByte(unsigned char& byte);

  static const char* promptOf(EditLine* editor);
  static int readCharacter(EditLine* editor, wchar_t* character);
  static unsigned char complete(EditLine* editor, int key);

  StopSignals& stops_;
  DescriptorOutput& output_;
  Console* console_ = nullptr;
  std::function<void()> beforeWaiting_;
  EditLine* editor_;
  History* commandWords_;  // what Up and Down recall at the menu
  History* noHistory_;     // what they recall at every other prompt
  std::mbstate_t decoding_{};
  std::string prompt_;
  std::string previousAnswer_;
  std::string line_;
  bool ended_ = false;
};

#endif  // REVIEWS_APP_LINE_EDITOR_H_
