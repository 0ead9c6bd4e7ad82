// Standard input and output as stream buffers over their descriptors. A
// stop signal ends every wait, so that neither a silent writer nor a reader
// that never reads can hold it; input hands over whole lines, and output
// remembers why a write first failed, for the run to report it.

#ifndef REVIEWS_APP_DESCRIPTOR_STREAMS_H_
#define REVIEWS_APP_DESCRIPTOR_STREAMS_H_

#include <functional>
#include <streambuf>
#include <string>
#include <utility>

#include "app/stop_signals.h"

// What follows the last line end waits for its line end, so that a stop in
// the middle of a line drops it; at the plain end of input a last line
// without its line end still counts.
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

// After the first failed write everything is dropped; after a stop, what
// the descriptor cannot take at once.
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
  std::streamsize xsputn(const char* data, std::streamsize size) override;
  int sync() override;

 private:
  void writeOut(const char* data, std::size_t left);
  bool drain();

  static constexpr int kSize = 1 << 16;
  int fd_;
  StopSignals& stops_;
  int error_ = 0;
  char buffer_[kSize];
};

#endif  // REVIEWS_APP_DESCRIPTOR_STREAMS_H_
