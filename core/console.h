// The console as the commands see it: prompts and messages go out, answers
// come in one whole line at a time, or as a whole number for price bounds.
// Tests and the fuzz harness hand it string streams; the program, streams
// over its descriptors. Once output fails, nothing more is read: the run
// ends as at the end of input.
//
// Every read says what it asks (answer.h). At a terminal the reader shows
// the prompt itself and is told the kind; everywhere else the console
// prints the prompt and the kind goes unused, so that the bytes printed are
// the same whoever reads.

#ifndef REVIEWS_CORE_CONSOLE_H_
#define REVIEWS_CORE_CONSOLE_H_

#include <cstdint>
#include <functional>
#include <istream>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/answer.h"

enum class NumberRead {
  kOk,
  kBad,    // no digits, or outside the signed 32-bit range
  kEnded,  // standard input ended first, or the read was cancelled
};

// The reader behind the console's input when it shows the prompts itself
// and wants to know what each read asks: the line editor at a terminal.
class PromptingReader {
 public:
  virtual ~PromptingReader() = default;

  // The next read is of `answer` after `prompt`, the prompt's last line (the
  // console has printed the lines before it). `number`: a whole number is
  // read, which may be taken from what is left of a line already typed.
  virtual void expect(std::string_view prompt, const Answer& answer,
                      bool number) = 0;

  // True, once, when the read that just ended found no answer because the
  // user cancelled it (Ctrl-C); whatever was left of the line is gone.
  virtual bool takeCancel() = 0;
};

class Console {
 public:
  Console(std::istream& in, std::ostream& out,
          PromptingReader* reader = nullptr)
      : in_(in), out_(out), reader_(reader) {}

  void print(std::string_view text) { out_ << text; }

  // Reads one line without its line end (see line_end.h). False at the end
  // of input.
  bool readLine(std::string& into);

  // Shows `prompt`, then reads one line into `answer`, which is of the kind
  // `kind`. False at the end of input and when the read was cancelled.
  bool ask(std::string_view prompt, std::string& answer,
           const Answer& kind = Answer::plain());

  // Reads a decimal whole number the way a formatted read does: white space,
  // line ends included, is skipped, then an optional sign and digits; what
  // follows stays unread. A bad number discards the rest of its line.
  NumberRead readWholeNumber(int32_t& into);

  // Shows `prompt`, then reads a whole number as readWholeNumber does.
  NumberRead askWholeNumber(std::string_view prompt, int32_t& into);

  // True, once, after a read ended because the user cancelled it at a
  // terminal: the command under way is to be dropped and the run goes on.
  // The input is ready for the next read.
  bool takeCancel() {
    bool cancelled = cancelled_;
    cancelled_ = false;
    return cancelled;
  }

  std::ostream& out() { return out_; }

  // True when more input can be had at once, without waiting for it.
  bool inputWaiting() { return in_.rdbuf()->in_avail() > 0; }

  // What must be done before the program waits for input (the command
  // loop makes the journal durable): the input stream calls
  // beforeWaiting() right before it would block.
  void setBeforeWaiting(std::function<void()> hook) {
    beforeWaiting_ = std::move(hook);
  }
  void beforeWaiting() {
    if (beforeWaiting_) beforeWaiting_();
  }

 private:
  // Shows `prompt` and tells the reader what is asked.
  void announce(std::string_view prompt, const Answer& kind, bool number);
  // After input ended: true when it was a cancel, which clears the stream.
  bool cancelled();
  // Flushes what was printed; false when output has failed.
  bool outputWorks();
  void discardRestOfLine();

  std::istream& in_;
  std::ostream& out_;
  PromptingReader* reader_;
  std::function<void()> beforeWaiting_;
  bool cancelled_ = false;
};

#endif  // REVIEWS_CORE_CONSOLE_H_
