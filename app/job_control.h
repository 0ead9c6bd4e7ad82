// Waiting for a key at a terminal whose mode a read has changed (line
// editing, or echo off at the password), with Ctrl-Z, fg and a change of
// window size handled so that the shell always gets its terminal back as it
// was and the read gets its mode back when it is in the foreground again.

#ifndef REVIEWS_APP_JOB_CONTROL_H_
#define REVIEWS_APP_JOB_CONTROL_H_

#include <termios.h>

#include <functional>
#include <utility>

#include "app/stop_signals.h"

enum class Typed {
  kInput,      // standard input can be read
  kEnded,      // a stop signal came: the run is to end
  kCancelled,  // Ctrl-C: the answer is cancelled
  kResumed,    // continued in the foreground: the reader redraws
  kResized,    // the window changed size (SIGWINCH)
};

class JobControl {
 public:
  JobControl();
  ~JobControl();
  JobControl(const JobControl&) = delete;
  JobControl& operator=(const JobControl&) = delete;

  // From the start of one read to its end: `found` is the terminal's mode
  // before the read changed it.
  void beginRead(const termios& found);
  void endRead();

  // Runs `hook` at Ctrl-Z during this read, before the terminal is given
  // back and the program stops: the reader may take what is typed out of
  // the terminal, so that the shell never reads it. Cleared by endRead.
  void beforeStopping(std::function<void()> hook) {
    beforeStop_ = std::move(hook);
  }

  // Waits for standard input, a stop signal, Ctrl-C (while SIGINT cancels)
  // or a stop and continue; runs `beforeWaiting` first when it would wait.
  Typed await(StopSignals& stops, const std::function<void()>& beforeWaiting);

 private:
  // Handles a SIGTSTP or SIGCONT that came; true when the program is in the
  // foreground again with the answer's mode set.
  bool stopOrResume();
  void stopAsCtrlZ();
  // Reads what came on the descriptor.
  void take(bool& stop, bool& continued);

  int fd_ = -1;  // where the held-back signals are read
  bool resized_ = false;
  std::function<void()> beforeStop_;
  bool reading_ = false;
  termios found_{};
  termios mode_{};  // the answer's mode, as it was while waiting
  bool modeKnown_ = false;
};

#endif  // REVIEWS_APP_JOB_CONTROL_H_
