/*
 * Serves a string as a stream buffer that exposes one line at a time, so that the stream must come
 * back to underflow, and the console is told, before each further line.
 */
#include "testing/waiting_input.h"

#include <istream>

#include "app/command_loop.h"

WaitingInput::int_type WaitingInput::underflow() {
  if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
  if (next_ == input_.size()) return traits_type::eof();
  if (console_ != nullptr) console_->beforeWaiting();
  std::size_t end = input_.find('\n', next_);
  // The line keeps its '\n'; a last line without one runs to the end of the input.
  end = end == std::string::npos ? input_.size() : end + 1;
  char* start = input_.data();
  setg(start + next_, start + next_, start + end);
  next_ = end;
  return traits_type::to_int_type(*gptr());
}

int runWaitingSession(const std::string& folder, std::string_view input,
                      std::ostream& out, std::ostream& err,
                      const FileSystem& fs) {
  WaitingInput lines(input);
  std::istream in(&lines);
  Console console(in, out);
  lines.tell(console);
  return runCommandLoop(console, err, folder, fs);
}
