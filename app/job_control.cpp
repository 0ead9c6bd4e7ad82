#include "app/job_control.h"

#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>

#include "storage/lease_breaks.h"

namespace {

sigset_t jobSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTSTP);
  sigaddset(&set, SIGCONT);
  sigaddset(&set, SIGWINCH);
  return set;
}

bool inForeground() { return tcgetpgrp(STDIN_FILENO) == getpgrp(); }

// Stops until continued as the foreground job; false when the terminal is
// gone (the stop signals then end the run).
bool awaitForeground() {
  while (true) {
    pid_t owner = tcgetpgrp(STDIN_FILENO);
    if (owner == -1) return false;
    if (owner == getpgrp()) return true;
    raise(SIGSTOP);
  }
}

void setMode(const termios& mode) {
  while (tcsetattr(STDIN_FILENO, TCSADRAIN, &mode) != 0 && errno == EINTR) {
  }
}

}  // namespace

JobControl::JobControl() {
  sigset_t set = jobSignals();
  fd_ = signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
}

JobControl::~JobControl() {
  if (fd_ >= 0) close(fd_);
}

// While an answer is read, SIGTSTP, SIGCONT and SIGWINCH are held back and
// read from the descriptor; outside reads they keep their default actions.
void JobControl::beginRead(const termios& found) {
  found_ = found;
  modeKnown_ = false;
  resized_ = false;
  if (fd_ < 0) return;
  sigset_t set = jobSignals();
  reading_ = sigprocmask(SIG_BLOCK, &set, nullptr) == 0;
}

void JobControl::endRead() {
  beforeStop_ = nullptr;
  if (!reading_) return;
  reading_ = false;
  bool stop = false;
  bool continued = false;
  take(stop, continued);
  sigset_t set = jobSignals();
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  // A Ctrl-Z that came as the answer ended: the terminal is back as found.
  if (stop) {
    giveUpLeases();
    raise(SIGTSTP);
  }
}

void JobControl::take(bool& stop, bool& continued) {
  signalfd_siginfo info;
  while (read(fd_, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
    if (info.ssi_signo == SIGTSTP) stop = true;
    if (info.ssi_signo == SIGCONT) continued = true;
    if (info.ssi_signo == SIGWINCH) resized_ = true;
  }
}

Typed JobControl::await(StopSignals& stops,
                        const std::function<void()>& beforeWaiting) {
  if (!modeKnown_ && inForeground()) {
    modeKnown_ = tcgetattr(STDIN_FILENO, &mode_) == 0;
  }
  pollfd fds[3] = {{STDIN_FILENO, POLLIN, 0},
                   {stops.fd(), POLLIN, 0},
                   {reading_ ? fd_ : -1, POLLIN, 0}};
  bool waited = false;
  while (true) {
    // A stop already read elsewhere (by output waiting) ends every wait.
    if (stops.stopped()) return Typed::kEnded;
    int timeout = waited ? -1 : 0;
    if (::poll(fds, 3, timeout) < 0) {
      if (errno == EINTR) continue;
      return Typed::kInput;  // let the read itself tell what is wrong
    }
    if ((fds[2].revents & POLLIN) && stopOrResume()) return Typed::kResumed;
    if (resized_) {
      resized_ = false;
      return Typed::kResized;
    }
    if (fds[1].revents & POLLIN) {
      if (stops.received() != 0) return Typed::kEnded;
      if (stops.takeInterrupt()) return Typed::kCancelled;
    }
    if (fds[0].revents != 0) return Typed::kInput;
    if (!waited) {
      if (beforeWaiting) beforeWaiting();
      waited = true;
    }
  }
}

// On Ctrl-Z the terminal is given back as found, then the program stops as
// Ctrl-Z stops it. Once continued it touches the terminal only as the
// foreground job, stopping again until it is: a terminal call from the
// background would stop it by SIGTTOU, and SIGTTOU is never blocked to get
// past that, as the shell's own modes would be overwritten.
bool JobControl::stopOrResume() {
  bool stop = false;
  bool continued = false;
  take(stop, continued);
  if (stop) {
    if (modeKnown_ && inForeground()) {
      if (beforeStop_) beforeStop_();
      setMode(found_);
    }
    stopAsCtrlZ();
    take(stop, continued);  // the SIGCONT that continued it
    continued = true;
  }
  if (!continued || !awaitForeground()) return false;
  take(stop, continued);  // the SIGCONT of fg, when it stopped again
  if (modeKnown_) setMode(mode_);
  return true;
}

// As Ctrl-Z would have stopped it: by SIGTSTP with its default action, so
// that the shell says so.
void JobControl::stopAsCtrlZ() {
  // Stopped, the run could not answer a writer of a data file it maps.
  giveUpLeases();
  raise(SIGTSTP);  // held back: pending until let through
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  sigprocmask(SIG_BLOCK, &set, nullptr);
}
