#include "core/console.h"

#include <limits>

#include "core/line_end.h"

namespace {

bool isBlank(int c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' ||
         c == '\r';
}

bool isDigit(int c) { return c >= '0' && c <= '9'; }

}  // namespace

bool Console::outputWorks() {
  out_.flush();
  return static_cast<bool>(out_);
}

void Console::announce(std::string_view prompt, const Answer& kind,
                       bool number) {
  if (reader_ == nullptr) {
    print(prompt);
    return;
  }
  std::size_t lastLine = prompt.rfind('\n');
  lastLine = lastLine == std::string_view::npos ? 0 : lastLine + 1;
  print(prompt.substr(0, lastLine));
  // What the reader shows comes after everything printed before it.
  if (outputWorks()) reader_->expect(prompt.substr(lastLine), kind, number);
}

bool Console::cancelled() {
  if (reader_ == nullptr || !reader_->takeCancel()) return false;
  in_.clear();
  cancelled_ = true;
  return true;
}

bool Console::readLine(std::string& into) {
  if (!outputWorks()) return false;
  if (!std::getline(in_, into)) {
    cancelled();
    return false;
  }
  into.resize(withoutLineEnd(into).size());
  return true;
}

bool Console::ask(std::string_view prompt, std::string& answer,
                  const Answer& kind) {
  announce(prompt, kind, false);
  return readLine(answer);
}

NumberRead Console::askWholeNumber(std::string_view prompt, int32_t& into) {
  announce(prompt, Answer::plain(), true);
  return readWholeNumber(into);
}

NumberRead Console::readWholeNumber(int32_t& into) {
  using Traits = std::istream::traits_type;
  if (!outputWorks()) return NumberRead::kEnded;
  while (isBlank(in_.peek())) in_.get();
  int c = in_.peek();
  if (c == Traits::eof()) {
    cancelled();
    return NumberRead::kEnded;
  }

  bool negative = false;
  if (c == '+' || c == '-') {
    negative = c == '-';
    in_.get();
    c = in_.peek();
    if (c == Traits::eof()) {
      cancelled();
      return NumberRead::kEnded;
    }
  }
  if (!isDigit(c)) {
    discardRestOfLine();
    return NumberRead::kBad;
  }

  // One past the largest magnitude, so the negative limit still fits.
  constexpr int64_t kLimit = int64_t{std::numeric_limits<int32_t>::max()} + 1;
  int64_t magnitude = 0;
  bool tooLarge = false;
  while (isDigit(c = in_.peek())) {
    in_.get();
    if (!tooLarge) {
      magnitude = magnitude * 10 + (c - '0');
      tooLarge = magnitude > kLimit;
    }
  }
  if (tooLarge || (!negative && magnitude == kLimit)) {
    discardRestOfLine();
    return NumberRead::kBad;
  }
  into = static_cast<int32_t>(negative ? -magnitude : magnitude);
  return NumberRead::kOk;
}

void Console::discardRestOfLine() {
  in_.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
}
