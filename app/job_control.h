// Waiting for a key at a terminal whose mode the program has changed (line
// editing, or echo off at the password), with job control that never
// strands the user. While an answer is read, SIGTSTP (Ctrl-Z) and SIGCONT
// are held back and read from a descriptor: on Ctrl-Z the program gives the
// terminal back as it found it, then stops as Ctrl-Z stops it; once
// continued, it touches the terminal only when it is the foreground job
// again, and stops once more until it is (a terminal call from the
// background would stop it by SIGTTOU, and SIGTTOU is never blocked to get
// past that: the shell's own modes would be overwritten). Then the mode of
// the answer is set again and the reader redraws its prompt. A change of
// window size is passed on the same way. Outside reads the three keep
// their default actions.

#ifndef REVIEWS_APP_JOB_CONTROL_H_
#define REVIEWS_APP_JOB_CONTROL_H_

#include <termios.h>

#include <functional>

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
  bool resized_ = false;

  int fd_ = -1;
  bool reading_ = false;
  termios found_{};
  termios mode_{};  // the answer's mode, as it was while waiting
  bool modeKnown_ = false;
};

#endif  // REVIEWS_APP_JOB_CONTROL_H_
