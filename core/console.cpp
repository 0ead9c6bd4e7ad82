#include "core/console.h"

#include <limits>
#include <streambuf>
#include <string>

#include "core/line_end.h"

namespace {

bool isBlank(int c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' ||
         c == '\r';
}

bool isDigit(int c) { return c >= '0' && c <= '9'; }

}  // namespace

// One line at a time, so that a whole number leaves the rest of its line
// for the next read, as a stream does; a line is asked for only when the
// last one is used up. Each read that finds no line says why.
class Console::Lines : public std::streambuf {
 public:
  explicit Lines(PromptingReader& reader) : reader_(reader) {}

  std::string_view pending() const {
    return {gptr(), static_cast<std::size_t>(egptr() - gptr())};
  }
  // How the last read without a line ended.
  ReadEnd end() const { return end_; }

 protected:
  int_type underflow() override {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    if (end_ == ReadEnd::kEnded) return traits_type::eof();
    end_ = reader_.readLine(line_);
    if (end_ == ReadEnd::kAnswer && !line_.empty()) {
      setg(line_.data(), line_.data(), line_.data() + line_.size());
      return traits_type::to_int_type(*gptr());
    }
    if (end_ == ReadEnd::kAnswer) end_ = ReadEnd::kEnded;
    line_.clear();
    setg(nullptr, nullptr, nullptr);
    return traits_type::eof();
  }

 private:
  PromptingReader& reader_;
  std::string line_;
  ReadEnd end_ = ReadEnd::kAnswer;
};

// What is printed, kept until the batch ends; a batch that grows to the
// limit ends at once.
class Console::Held : public std::streambuf {
 public:
  // Room for a few screens at once: a run's output then grows its copy
  // a few times, not a dozen.
  explicit Held(Console& console) : console_(console) { bytes_.reserve(4096); }

  const std::string& bytes() const { return bytes_; }
  void clear() { bytes_.clear(); }

 protected:
  std::streamsize xsputn(const char* data, std::streamsize size) override {
    bytes_.append(data, static_cast<std::size_t>(size));
    if (bytes_.size() >= kBatchLimit && !console_.heldBack_) {
      console_.beforeWaiting();
    }
    return size;
  }
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) {
      return traits_type::not_eof(c);
    }
    char byte = traits_type::to_char_type(c);
    xsputn(&byte, 1);
    return c;
  }

 private:
  Console& console_;
  std::string bytes_;
};

Console::Console(std::istream& in, std::ostream& out)
    : in_(in),
      out_(out),
      held_(std::make_unique<Held>(*this)),
      heldOut_(held_.get()) {}

Console::Console(PromptingReader& reader, std::ostream& out)
    : reader_(&reader),
      lines_(std::make_unique<Lines>(reader)),
      readerInput_(lines_.get()),
      in_(readerInput_),
      out_(out),
      held_(std::make_unique<Held>(*this)),
      heldOut_(held_.get()) {}

Console::~Console() = default;

bool Console::makeDurable() {
  if (makeDurable_ && !makeDurable_()) heldBack_ = true;
  return !heldBack_;
}

void Console::release() {
  const std::string& bytes = held_->bytes();
  if (!bytes.empty()) {
    out_.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    held_->clear();
  }
  out_.flush();
}

bool Console::outputWorks() { return !heldBack_ && static_cast<bool>(out_); }

void Console::announce(std::string_view prompt, const AnswerKind& kind) {
  if (reader_ == nullptr) {
    print(prompt);
    return;
  }
  std::size_t lastLine = prompt.rfind('\n');
  lastLine = lastLine == std::string_view::npos ? 0 : lastLine + 1;
  print(prompt.substr(0, lastLine));
  // What the reader shows comes after everything printed before it.
  if (beforeWaiting() && outputWorks()) {
    reader_->expect(prompt.substr(lastLine), kind, lines_->pending());
  }
}

ReadEnd Console::unanswered() {
  if (lines_ == nullptr || lines_->end() != ReadEnd::kCancelled) {
    return ReadEnd::kEnded;
  }
  in_.clear();  // a cancel leaves the input ready for the next read
  return ReadEnd::kCancelled;
}

ReadEnd Console::readLine(std::string& into) {
  lineEndAfterNumber_ = false;
  if (!outputWorks()) return ReadEnd::kEnded;
  if (!std::getline(in_, into)) return unanswered();
  // A line that came while its wait's batch could not be made durable is
  // not taken.
  if (heldBack_) return ReadEnd::kEnded;
  into.resize(withoutLineEnd(into).size());
  return ReadEnd::kAnswer;
}

ReadEnd Console::ask(std::string_view prompt, std::string& answer,
                     const AnswerKind& kind) {
  announce(prompt, kind);
  return readLine(answer);
}

ReadEnd Console::askWholeNumber(std::string_view prompt,
                                std::optional<int32_t>& into) {
  announce(prompt, AnswerKind::wholeNumber());
  return readWholeNumber(into);
}

ReadEnd Console::readWholeNumber(std::optional<int32_t>& into) {
  using Traits = std::istream::traits_type;
  into.reset();
  lineEndAfterNumber_ = false;
  if (!outputWorks()) return ReadEnd::kEnded;
  while (isBlank(in_.peek())) in_.get();
  int c = in_.peek();
  if (c == Traits::eof()) return unanswered();
  if (heldBack_) return ReadEnd::kEnded;

  bool negative = false;
  if (c == '+' || c == '-') {
    negative = c == '-';
    in_.get();
    c = in_.peek();
    if (c == Traits::eof()) return unanswered();
  }
  if (!isDigit(c)) {
    discardRestOfLine();
    return ReadEnd::kAnswer;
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
    return ReadEnd::kAnswer;
  }
  into = static_cast<int32_t>(negative ? -magnitude : magnitude);
  lineEndAfterNumber_ = c == '\n';
  return ReadEnd::kAnswer;
}

bool Console::dropLineEndAfterNumber() {
  if (!lineEndAfterNumber_) return false;
  lineEndAfterNumber_ = false;
  in_.get();  // at hand: the number's read looked at it
  return true;
}

void Console::discardRestOfLine() {
  in_.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
}
