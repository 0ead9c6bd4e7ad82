// A stand-in for the terminal's reader, in-process: it serves the lines of
// a script one at a time, cancels where the script says so (as Ctrl-C at a
// terminal does), and records what each read asked for, so that sessions
// show what the line editor would be told and what a cancel leaves.

#ifndef REVIEWS_TESTING_SCRIPTED_READER_H_
#define REVIEWS_TESTING_SCRIPTED_READER_H_

#include <string>
#include <string_view>
#include <vector>

#include "core/answer_kind.h"
#include "core/console.h"
#include "testing/session.h"

class ScriptedReader : public PromptingReader {
 public:
  // A script line that cancels the read it answers.
  static constexpr std::string_view kCancel = "^C";

  // What one read was told: its prompt, its kind, what Tab would offer and
  // what was left of the line before.
  struct Asked {
    std::string prompt;
    AnswerKind::Kind kind;
    std::vector<std::string> completions;
    std::string pending;
  };

  // Each line is one answer typed with Enter, or kCancel.
  explicit ScriptedReader(std::vector<std::string> lines)
      : lines_(std::move(lines)) {}

  const std::vector<Asked>& asked() const { return asked_; }

  void expect(std::string_view prompt, const AnswerKind& kind,
              std::string_view pending) override {
    asked_.push_back({std::string(prompt), kind.kind, completionsFor(kind),
                      std::string(pending)});
  }
  ReadEnd readLine(std::string& line) override;

 private:
  std::vector<std::string> lines_;
  std::size_t next_ = 0;
  std::vector<Asked> asked_;
};

// Runs the whole program in-process on `reader`, with its data in `folder`,
// in `mode` (app/command_loop.h) or the plain one.
struct SessionMode;
SessionResult runScriptedSession(const std::string& folder,
                                 ScriptedReader& reader);
SessionResult runScriptedSession(const std::string& folder,
                                 ScriptedReader& reader,
                                 const SessionMode& mode);

#endif  // REVIEWS_TESTING_SCRIPTED_READER_H_
