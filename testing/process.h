// Runs the real program binary in a folder, the way a user would: standard
// input from a text, standard output and error captured whole; or drives a
// run while it goes on, a piece of input at a time, to kill or signal it at
// a chosen moment.

#ifndef REVIEWS_TESTING_PROCESS_H_
#define REVIEWS_TESTING_PROCESS_H_

#include <sys/types.h>

#include <chrono>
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
  // RunningProgram only: standard error a pipe that is full already and
  // that nobody reads, so that the first message waits.
  bool fullStandardError = false;
  std::string standardOutput{};          // when set, the path output goes to
  std::vector<std::string> arguments{};  // after the program's name
  uid_t user = 0;  // when set, the run is this user's (and group's)
  // When set, the cgroup folder the run joins before the program starts
  // (see memory_cgroup.h).
  std::string cgroup{};
  // When set, the program run instead of the one this build made.
  std::string program{};
  // When set, a command the program runs under, its own arguments first
  // (a tracer, say), the program's path and arguments after them.
  std::vector<std::string> wrapper{};
};

ProcessResult runProgram(const std::string& folder, std::string_view input,
                         ProcessOptions options = {});

// A run of the program with its input on a pipe the test writes to, and
// its output on a pipe the test reads (or, with `standardOutput` set, in
// that file).
class RunningProgram {
 public:
  explicit RunningProgram(const std::string& folder,
                          ProcessOptions options = {});
  ~RunningProgram();  // a run still going is killed
  RunningProgram(const RunningProgram&) = delete;
  RunningProgram& operator=(const RunningProgram&) = delete;

  void send(std::string_view input);
  // From now on `line` again and again, from a process of its own, as fast
  // as the run takes it, until the run ends.
  void sendForever(std::string_view line);
  // Waits until the run holds its stop signals back, that is, until it
  // reads them as it goes instead of dying at once; false after ten
  // seconds.
  bool waitForStopSignalsHeld();
  // Waits until the output pipe is full, so that the run waits for a
  // reader to go on printing; false after ten seconds.
  bool waitForOutputFull();
  // Reads standard output until `text` has been printed `times` times since
  // the start; false when that has not happened within ten seconds, or
  // output ended first.
  bool waitForOutput(std::string_view text, int times = 1);
  void signal(int number);
  void closeInput();
  // What the run has written to standard error so far.
  std::string errorsSoFar() const;
  // Reads the output to its end and waits for the end of the run. A run
  // still going ten seconds on is killed (SIGKILL), so that a run that
  // does not end fails a test instead of hanging it.
  ProcessResult finish();
  // The same without reading the output: whatever the run still prints
  // waits for a reader that never comes.
  ProcessResult finishUnread();

  // The run's process, for a test to signal it.
  pid_t pid() const { return pid_; }

 private:
  // Waits for the end of the run, killing it at `deadline`.
  ProcessResult awaitEnd(std::chrono::steady_clock::time_point deadline);
  bool readMore(std::chrono::steady_clock::time_point deadline);

  TempFolder io_;
  pid_t pid_ = -1;
  pid_t feeder_ = -1;
  int in_ = -1;
  int out_ = -1;
  int unreadErrors_ = -1;  // the reading end of a full standard error
  std::string printed_;
};

#endif  // REVIEWS_TESTING_PROCESS_H_
