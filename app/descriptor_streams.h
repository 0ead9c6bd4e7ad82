// The program's standard input and output as stream buffers over their
// descriptors. Input waits for data and for a stop signal at once, so that
// Ctrl-C ends a wait as the end of input does, and tells the console right
// before it waits. It hands lines over whole: what follows the last line
// end waits for its line end, so that a stop in the middle of a line drops
// it (at the plain end of input a last line without a line end still
// counts). Output (standard output, and standard error) waits for its
// descriptor and for a stop signal at once too, so that a reader that never
// reads cannot hold a stop: once a stop has come, what the descriptor
// cannot take at once is dropped. It remembers why a write first failed
// and then drops everything, so that a full disk or a reader that went away
// ends the run with a report instead of silently.

#ifndef REVIEWS_APP_DESCRIPTOR_STREAMS_H_
#define REVIEWS_APP_DESCRIPTOR_STREAMS_H_

#include <functional>
#include <streambuf>

#include "app/stop_signals.h"

// Waits until `fd` can be read (1) or a stop signal came (-1); runs
// `beforeWaiting` first when it would have to wait.
int awaitInput(int fd, StopSignals& stops,
               const std::function<void()>& beforeWaiting);

// 1: `fd` can be read now, 0: it cannot yet, -1: a stop signal came.
int pollInput(int fd, StopSignals& stops, int timeout);

// Waits until `fd` can take a write (1), or a stop signal came and it
// cannot take one at once (-1). Once a stop has come it never waits.
int awaitOutput(int fd, StopSignals& stops);

class DescriptorInput : public std::streambuf {
 public:
  DescriptorInput(int fd, StopSignals& stops);

  // Runs right before a read would wait for input.
  void setBeforeWaiting(std::function<void()> hook) {
    beforeWaiting_ = std::move(hook);
  }

 protected:
  int_type underflow() override;
  std::streamsize showmanyc() override;

 private:
  int fd_;
  StopSignals& stops_;
  std::function<void()> beforeWaiting_;
  bool ended_ = false;
  // What was read: the whole lines handed over, then `unfinished_` bytes
  // of a line whose end has not come yet. It grows for a longer line.
  std::string buffer_;
  std::size_t unfinished_ = 0;
};

class DescriptorOutput : public std::streambuf {
 public:
  DescriptorOutput(int fd, StopSignals& stops) : fd_(fd), stops_(stops) {
    setp(buffer_, buffer_ + kSize);
  }

  // Why the first write failed (an errno value), or 0. Output dropped on a
  // stop is no failure.
  int error() const { return error_; }

 protected:
  int_type overflow(int_type c) override;
  int sync() override;

 private:
  bool drain();

  static constexpr int kSize = 1 << 16;
  int fd_;
  StopSignals& stops_;
  int error_ = 0;
  char buffer_[kSize];
};

#endif  // REVIEWS_APP_DESCRIPTOR_STREAMS_H_
