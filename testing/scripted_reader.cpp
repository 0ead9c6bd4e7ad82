#include "testing/scripted_reader.h"

#include <istream>
#include <sstream>

#include "app/command_loop.h"

ScriptedReader::int_type ScriptedReader::underflow() {
  if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
  if (next_ == lines_.size()) return traits_type::eof();
  std::string line = lines_[next_++];
  if (line == kCancel) {
    cancelled_ = true;
    setg(nullptr, nullptr, nullptr);
    return traits_type::eof();
  }
  line_ = line + "\n";
  setg(line_.data(), line_.data(), line_.data() + line_.size());
  return traits_type::to_int_type(*gptr());
}

SessionResult runScriptedSession(const std::string& folder,
                                 ScriptedReader& reader) {
  std::istream in(&reader);
  std::ostringstream out;
  std::ostringstream err;
  Console console(in, out, &reader);
  int code = runCommandLoop(console, err, folder);
  return {code, out.str(), err.str()};
}
