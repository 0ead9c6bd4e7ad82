#include "app/terminal_reader.h"

#include "app/hidden_line.h"

bool TerminalReader::takeCancel() {
  bool cancelled = lineCancelled_;
  lineCancelled_ = false;
  return cancelled;
}

TerminalReader::int_type TerminalReader::underflow() {
  if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
  if (ended_) return traits_type::eof();
  stops_.takeInterrupt();  // Ctrl-C while no answer was read does nothing
  Read got = readAnswer();
  if (got == Read::kLine) {
    setg(line_.data(), line_.data(), line_.data() + line_.size());
    return traits_type::to_int_type(*gptr());
  }
  line_.clear();
  setg(nullptr, nullptr, nullptr);
  if (got == Read::kCancelled) {
    lineCancelled_ = true;
  } else {
    ended_ = true;
  }
  return traits_type::eof();
}

std::streamsize TerminalReader::showmanyc() { return ended_ ? -1 : 0; }

TerminalReader::Read TerminalReader::readSecret(const std::string& prompt) {
  return readHiddenLine(prompt, jobs_, stops_, beforeWaiting_, line_);
}
