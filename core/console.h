// The console as the commands see it: prompts and messages go out, answers
// come in one whole line at a time, or as a whole number for price bounds.
// Tests and the fuzz harness hand it string streams.

#ifndef REVIEWS_CORE_CONSOLE_H_
#define REVIEWS_CORE_CONSOLE_H_

#include <cstdint>
#include <istream>
#include <ostream>
#include <string>
#include <string_view>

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

 private:
  void discardRestOfLine();

  std::istream& in_;
  std::ostream& out_;
};

#endif  // REVIEWS_CORE_CONSOLE_H_
