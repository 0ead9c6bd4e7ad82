// The signals that end a run early: SIGINT (Ctrl-C), SIGTERM and SIGHUP (the
// terminal closed). They are held back from the start and read from a
// descriptor instead, so they take effect only where the program waits for
// input or output: the command under way is dropped as at the end of input,
// the save runs to its end, and then the process dies by the same signal,
// so that whoever started it sees why it ended. The first one read is kept:
// a stop once read is never lost, and every later wait ends at once.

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

  // The signal that came, or 0. Never waits.
  int received();

  // Whether one has been read already; reads nothing, so that a caller
  // that polls the descriptor anyway need not read it too.
  bool stopped() const { return received_ != 0; }

  // Ends the process by `signal`, with the signal's default action.
  [[noreturn]] static void dieBy(int signal);

 private:
  int fd_ = -1;
  int received_ = 0;
};

#endif  // REVIEWS_APP_STOP_SIGNALS_H_
