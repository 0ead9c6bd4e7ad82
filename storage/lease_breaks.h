// Where the answer to a broken lease comes from. A writer that opens or
// truncates a data file this run maps under a lease waits until the run
// has copied the file's pages and let the lease go; the kernel says so with
// the lease signal. The program reads that signal where it waits, as it
// reads its stop signals, and answers here; storage itself never handles
// a signal.

#ifndef REVIEWS_STORAGE_LEASE_BREAKS_H_
#define REVIEWS_STORAGE_LEASE_BREAKS_H_

#include <signal.h>

#include <functional>

// The signal the kernel sends the holder of a lease being broken.
constexpr int kLeaseSignal = SIGIO;

// Said by a program that reads the lease signal where it waits and then
// calls answerLeaseBreaks(): from then on the kernel's files may be mapped
// under leases. A process that never says so (a test running sessions in
// it) reads every file, as a writer of its own would wait on it.
void setLeaseBreaksAnswered();
bool leaseBreaksAnswered();

// Lets every holder answer the breaks under way. On the thread that holds
// the leases, never from a signal handler.
void answerLeaseBreaks();

// Lets every holder let all its leases go, the pages copied first, broken
// or not: before the run stops (Ctrl-Z), since a stopped run answers no
// break and the kernel would take the lease back unanswered.
void giveUpLeases();

// A holder of leases, answering through `answer` while registered: with
// false for the breaks under way, with true for every lease it holds.
class LeaseHolder {
 public:
  explicit LeaseHolder(std::function<void(bool everyLease)> answer);
  ~LeaseHolder();
  LeaseHolder(const LeaseHolder&) = delete;
  LeaseHolder& operator=(const LeaseHolder&) = delete;

 private:
  std::function<void(bool everyLease)> answer_;
};

#endif  // REVIEWS_STORAGE_LEASE_BREAKS_H_
