#include "app/stop_signals.h"

#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include "storage/lease_breaks.h"

namespace {

sigset_t stopSet() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  // Read the same way, but no stop: a writer waits on a mapped data file.
  sigaddset(&set, kLeaseSignal);
  return set;
}

}  // namespace

void StopSignals::install() {
  sigset_t set = stopSet();
  if (sigprocmask(SIG_BLOCK, &set, nullptr) != 0) return;
  fd_ = signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
  if (fd_ < 0) {
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    return;
  }
  // Every wait reads this descriptor, so a broken lease is answered there.
  setLeaseBreaksAnswered();
}

int StopSignals::received() {
  if (fd_ < 0) return received_;
  signalfd_siginfo info;
  while (read(fd_, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
    int signal = static_cast<int>(info.ssi_signo);
    if (signal == kLeaseSignal) {
      answerLeaseBreaks();
    } else if (signal == SIGINT && interruptCancels_) {
      interrupted_ = true;
    } else if (received_ == 0) {
      received_ = signal;
    }
  }
  return received_;
}

void StopSignals::dieBy(int signal) {
  ::signal(signal, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal);
  // Pending already if it came twice; raised again either way.
  raise(signal);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  _exit(128 + signal);
}
