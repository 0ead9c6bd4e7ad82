/*
 * Runs the command loop on a script held in memory, collecting its output and errors in string
 * streams. Without a mode given, a default-made SessionMode is used.
 */
#include "testing/scripted_reader.h"

#include <sstream>

#include "app/command_loop.h"

ReadEnd ScriptedReader::readLine(std::string& line) {
  if (next_ == lines_.size()) return ReadEnd::kEnded;
  const std::string& typed = lines_[next_++];
  // A cancel uses up its script line but leaves `line` as the caller passed it.
  if (typed == kCancel) return ReadEnd::kCancelled;
  line = typed + "\n";
  return ReadEnd::kAnswer;
}

SessionResult runScriptedSession(const std::string& folder,
                                 ScriptedReader& reader) {
  return runScriptedSession(folder, reader, SessionMode{});
}

SessionResult runScriptedSession(const std::string& folder,
                                 ScriptedReader& reader,
                                 const SessionMode& mode) {
  std::ostringstream out;
  std::ostringstream err;
  Console console(reader, out);
  int code = runCommandLoop(console, err, folder, realFileSystem(), mode);
  return {code, out.str(), err.str()};
}
