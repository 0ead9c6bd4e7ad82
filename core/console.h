// The console as the commands see it: prompts and messages out, answers in
// a line or a whole number at a time, each read saying how it ended. What
// is printed is held back in batches, each shown only once what it
// acknowledges is durable.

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

  void print(std::string_view text) { heldOut_ << text; }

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

  // Whether a prompting reader reads the answers: it may complete them from
  // the records an AnswerKind names.
  bool prompting() const { return reader_ != nullptr; }

  // Where commands print; held back as print() is.
  std::ostream& out() { return heldOut_; }

  // What makes the output held so far true to show (the command loop makes
  // the journal durable); false when it could not.
  void setMakeDurable(std::function<bool()> hook) {
    makeDurable_ = std::move(hook);
  }

  // Ends the batch of output: makes it durable, then writes it out and
  // flushes. The input calls it right before it would block, the console
  // before a prompting reader shows its prompt and when kBatchLimit bytes
  // are held. False when the output could not be made durable: it stays
  // held, and nothing more is read.
  bool beforeWaiting() {
    if (!makeDurable()) return false;
    release();
    return true;
  }
  // The two halves, for the end of a run, where the save comes between.
  bool makeDurable();
  void release();

  // True once a batch could not be made durable.
  bool heldBack() const { return heldBack_; }

  // The most output held before a batch ends anyway: each end is a sync,
  // and a few large batches let piped commands share them.
  static constexpr std::size_t kBatchLimit = std::size_t{256} << 10;

 private:
  class Lines;  // the prompting reader's lines as a stream
  class Held;   // the output held back, as a stream buffer

  // Shows `prompt` and tells the reader what is asked.
  void announce(std::string_view prompt, const AnswerKind& kind);
  // How the read ended that found the input at its end.
  ReadEnd unanswered();
  // False when output has failed or is held back: the input has ended.
  bool outputWorks();
  void discardRestOfLine();

  PromptingReader* reader_ = nullptr;
  std::unique_ptr<Lines> lines_;
  std::istream readerInput_{nullptr};
  std::istream& in_;
  std::ostream& out_;
  std::function<bool()> makeDurable_;
  std::unique_ptr<Held> held_;
  std::ostream heldOut_;
  bool heldBack_ = false;
  // The last read was a whole number, and its line end came right after
  // it (already read into the input's buffer by the read's last look).
  bool lineEndAfterNumber_ = false;
};

#endif  // REVIEWS_CORE_CONSOLE_H_
