// The console as the commands see it: prompts and messages go out, answers
// come in one whole line at a time, or as a whole number for price bounds.
// Tests and the fuzz harness hand it string streams; the program, streams
// over its descriptors. Once output fails, nothing more is read: the run
// ends as at the end of input.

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

enum class NumberRead {
  kOk,
  kBad,    // no digits, or outside the signed 32-bit range
  kEnded,  // standard input ended first
};

class Console {
 public:
  Console(std::istream& in, std::ostream& out) : in_(in), out_(out) {}

  void print(std::string_view text) { out_ << text; }

  // Reads one line without its line end (see line_end.h). False at the end
  // of input.
  bool readLine(std::string& into);

  // Prints `prompt`, then reads one line into `answer`.
  bool ask(std::string_view prompt, std::string& answer);

  // Reads a decimal whole number the way a formatted read does: white space,
  // line ends included, is skipped, then an optional sign and digits; what
  // follows stays unread. A bad number discards the rest of its line.
  NumberRead readWholeNumber(int32_t& into);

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

  // What Tab may complete at a terminal, asked with the prompt the answer
  // is read at and the answer read before it (the city, at a name prompt).
  // The command loop sets it; the line editor asks it.
  using Completions = std::function<std::vector<std::string>(
      std::string_view prompt, std::string_view previousAnswer)>;
  void setCompletions(Completions completions) {
    completions_ = std::move(completions);
  }
  std::vector<std::string> completions(std::string_view prompt,
                                       std::string_view previousAnswer) {
    if (!completions_) return {};
    return completions_(prompt, previousAnswer);
  }

 private:
  // Flushes what was printed; false when output has failed.
  bool outputWorks();
  void discardRestOfLine();

  std::istream& in_;
  std::ostream& out_;
  std::function<void()> beforeWaiting_;
  Completions completions_;
};

#endif  // REVIEWS_CORE_CONSOLE_H_
