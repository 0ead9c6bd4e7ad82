// Runs the real program binary in a folder, the way a user would: standard
// input from a text, standard output and error captured whole; or drives a
// run while it goes on, a piece of input at a time, to kill or signal it at
// a chosen moment.

#ifndef REVIEWS_TESTING_PROCESS_H_
#define REVIEWS_TESTING_PROCESS_H_

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

#include "testing/session.h"

struct ProcessResult {
  int exitCode = -1;  // -1 when the program did not exit normally
  int signal = 0;     // the signal that ended it, or 0
  std::string out;
  std::string err;
};

// How the surroundings of a run differ from a user's ordinary terminal.
struct ProcessOptions {
  long fileSizeBytes = -1;      // when set, a file size limit (ulimit -f)
  long addressSpaceBytes = -1;  // when set, an address-space limit (ulimit -v)
  long killAfterMicros = -1;    // when set, SIGKILL after that long
  bool closeStandardError = false;
  std::string standardOutput{};  // when set, the path output goes to
  std::vector<std::string> arguments{};  // after the program's name
  uid_t user = 0;  // when set, the run is this user's (and group's)
};

ProcessResult runProgram(const std::string& folder, std::string_view input,
                         ProcessOptions options = {});

// A run of the program with its input on a pipe the test writes to.
class RunningProgram {
 public:
  explicit RunningProgram(const std::string& folder,
                          ProcessOptions options = {});
  ~RunningProgram();  // a run still going is killed
  RunningProgram(const RunningProgram&) = delete;
  RunningProgram& operator=(const RunningProgram&) = delete;

  void send(std::string_view input);
  // Reads standard output until `text` has been printed `times` times since
  // the start; false when that has not happened within ten seconds, or
  // output ended first.
  bool waitForOutput(std::string_view text, int times = 1);
  void signal(int number);
  void closeInput();
  // Waits for the end of the run.
  ProcessResult finish();

 private:
  TempFolder io_;
  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  std::string printed_;
};

#endif  // REVIEWS_TESTING_PROCESS_H_
