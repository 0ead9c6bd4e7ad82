// The console as the commands see it: prompts and messages go out, answers
// come in a line or a whole number at a time, and each read says how it
// ended. Pipes and files are read as a stream with the prompts printed; a
// prompting reader (the terminal's) is told each prompt and kind instead.

#ifndef REVIEWS_CORE_CONSOLE_H_
#define REVIEWS_CORE_CONSOLE_H_

#include <cstdint>
#include <functional>
#include <istream>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>

#include "core/answer_kind.h"
#include "core/read_end.h"

// A reader that shows the prompts itself and reads whole lines.
class PromptingReader {
 public:
  virtual ~PromptingReader() = default;

  // The next read is of `kind` after `prompt`, the prompt's last line (the
  // console has printed the lines before it). `pending` is what is left of
  // the line read before, which answers first.
  virtual void expect(std::string_view prompt, const AnswerKind& kind,
                      std::string_view pending) = 0;

  // Reads the next line, at least one byte with its line end, into `line`.
  virtual ReadEnd readLine(std::string& line) = 0;
};

class Console {
 public:
  Console(std::istream& in, std::ostream& out);
  Console(PromptingReader& reader, std::ostream& out);
  ~Console();
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  void print(std::string_view text) { out_ << text; }

  // Reads one line without its line end (see line_end.h). Once output
  // fails, nothing more is read: the input has ended.
  ReadEnd readLine(std::string& into);

  // Shows `prompt`, then reads one line of the kind `kind` into `answer`.
  ReadEnd ask(std::string_view prompt, std::string& answer,
              const AnswerKind& kind = AnswerKind::plain());

  // Reads a decimal whole number the way a formatted read does: white space,
  // line ends included, is skipped, then an optional sign and digits; what
  // follows stays unread. An answer that is no number in the signed 32-bit
  // range leaves `into` empty and discards the rest of its line.
  ReadEnd readWholeNumber(std::optional<int32_t>& into);

  // Shows `prompt`, then reads a whole number as readWholeNumber does.
  ReadEnd askWholeNumber(std::string_view prompt, std::optional<int32_t>& into);

  // When the last read was a whole number with the LF of its line right
  // after it, drops that LF, so that the next read starts with the next
  // line; true when it did. Never waits for input.
  bool dropLineEndAfterNumber();

  std::ostream& out() { return out_; }

  // True when more input can be had at once, without waiting for it.
  bool inputWaiting() { return in_.rdbuf()->in_avail() > 0; }

  // What must be done before the program waits for input (the command
  // loop makes the journal durable): the input calls beforeWaiting() right
  // before it would block.
  void setBeforeWaiting(std::function<void()> hook) {
    beforeWaiting_ = std::move(hook);
  }
  void beforeWaiting() {
    if (beforeWaiting_) beforeWaiting_();
  }

 private:
  class Lines;  // the prompting reader's lines as a stream

  // Shows `prompt` and tells the reader what is asked.
  void announce(std::string_view prompt, const AnswerKind& kind);
  // How the read ended that found the input at its end.
  ReadEnd unanswered();
  // Flushes what was printed; false when output has failed.
  bool outputWorks();
  void discardRestOfLine();

  PromptingReader* reader_ = nullptr;
  std::unique_ptr<Lines> lines_;
  std::istream readerInput_{nullptr};
  std::istream& in_;
  std::ostream& out_;
  std::function<void()> beforeWaiting_;
  // The last read was a whole number, and its line end came right after
  // it (already read into the input's buffer by the read's last look).
  bool lineEndAfterNumber_ = false;
};

#endif  // REVIEWS_CORE_CONSOLE_H_
