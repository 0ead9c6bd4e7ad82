// The signals that end a run early, SIGINT, SIGTERM and SIGHUP, held back
// and read from a descriptor, so they take effect only where the program
// waits: the command under way is dropped, the save runs, and the process
// dies by the same signal. The first one read is never lost. The lease
// signal comes the same way and is answered wherever it is read.

#ifndef REVIEWS_APP_STOP_SIGNALS_H_
#define REVIEWS_APP_STOP_SIGNALS_H_

class StopSignals {
 public:
  StopSignals() = default;
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  // Holds the three back and opens their descriptor. Where that fails they
  // keep their default action.
  void install();

  // Readable once one of the three has come; -1 when not installed.
  int fd() const { return fd_; }

  // The signal that came, or 0. Never waits; answers a lease signal read.
  int received();

  // Whether one has been read already; reads nothing, so that a caller
  // that polls the descriptor anyway need not read it too.
  bool stopped() const { return received_ != 0; }

  // From now on SIGINT cancels instead of ending the run.
  void interruptCancels() { interruptCancels_ = true; }

  // In that mode: true when SIGINT came since the last call. Never waits.
  bool takeInterrupt() {
    received();
    bool interrupted = interrupted_;
    interrupted_ = false;
    return interrupted;
  }

  // Ends the process by `signal`, with the signal's default action.
  [[noreturn]] static void dieBy(int signal);

 private:
  int fd_ = -1;
  int received_ = 0;
  bool interruptCancels_ = false;
  bool interrupted_ = false;
};

#endif  // REVIEWS_APP_STOP_SIGNALS_H_
