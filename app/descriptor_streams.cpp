#include "app/descriptor_streams.h"

#include <limits.h>
#include <poll.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "app/fresh_line.h"

namespace {

constexpr std::size_t kReadSize = 1 << 16;

// 1: `fd` can be read now, 0: it cannot yet, -1: a stop signal came.
int pollInput(int fd, StopSignals& stops, int timeout) {
  if (stops.stopped()) return -1;
  pollfd fds[2] = {{fd, POLLIN, 0}, {stops.fd(), POLLIN, 0}};
  int nfds = stops.fd() >= 0 ? 2 : 1;
  while (::poll(fds, static_cast<nfds_t>(nfds), timeout) < 0) {
    if (errno != EINTR) return 1;  // let the read itself tell what is wrong
  }
  if (nfds == 2 && (fds[1].revents & POLLIN) && stops.received() != 0) {
    return -1;
  }
  return fds[0].revents != 0 ? 1 : 0;
}

// Waits until `fd` can be read (1) or a stop signal came (-1); runs
// `beforeWaiting` first when it would have to wait.
int awaitInput(int fd, StopSignals& stops,
               const std::function<void()>& beforeWaiting) {
  int ready = pollInput(fd, stops, 0);
  if (ready != 0) return ready;
  if (beforeWaiting) beforeWaiting();
  // Woken by a signal that is no stop (a lease's): waits on.
  do {
    ready = pollInput(fd, stops, -1);
  } while (ready == 0);
  return ready;
}

// Waits until `fd` can take a write (1), or a stop signal came and it
// cannot take one at once (-1). Once a stop has come it never waits.
int awaitOutput(int fd, StopSignals& stops) {
  pollfd fds[2] = {{fd, POLLOUT, 0}, {stops.fd(), POLLIN, 0}};
  for (;;) {
    bool stopped = stops.stopped();
    int nfds = stopped || stops.fd() < 0 ? 1 : 2;
    int ready = ::poll(fds, static_cast<nfds_t>(nfds), stopped ? 0 : -1);
    if (ready < 0 && errno == EINTR) continue;
    // Read at every write, so that a long listing answers a lease signal
    // between its writes.
    if (ready > 0 && nfds == 2 && (fds[1].revents & POLLIN)) stops.received();
    // An error, or a descriptor in error: the write tells what is wrong.
    if (ready < 0 || fds[0].revents != 0) return 1;
    if (stopped) return -1;
  }
}

}  // namespace

DescriptorInput::DescriptorInput(int fd, StopSignals& stops)
    : fd_(fd), stops_(stops), buffer_(kReadSize, '\0') {}

DescriptorInput::int_type DescriptorInput::underflow() {
  if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
  // The unfinished line moves to the front, and reading goes on after it.
  std::size_t kept = unfinished_;
  if (kept > 0) std::memmove(buffer_.data(), egptr(), kept);
  unfinished_ = 0;
  setg(nullptr, nullptr, nullptr);
  while (!ended_) {
    if (kept == buffer_.size()) buffer_.resize(buffer_.size() * 2);
    if (awaitInput(fd_, stops_, beforeWaiting_) < 0) {
      kept = 0;  // a stop: a line without its line end is no answer
      break;
    }
    ssize_t got = read(fd_, buffer_.data() + kept, buffer_.size() - kept);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got <= 0) break;
    char* start = buffer_.data();
    auto* lastEnd = static_cast<char*>(
        memrchr(start + kept, '\n', static_cast<std::size_t>(got)));
    kept += static_cast<std::size_t>(got);
    if (lastEnd != nullptr) {
      std::size_t whole = static_cast<std::size_t>(lastEnd + 1 - start);
      unfinished_ = kept - whole;
      setg(start, start, start + whole);
      return traits_type::to_int_type(*gptr());
    }
  }
  ended_ = true;
  if (kept == 0) return traits_type::eof();
  // The end of input: the last line counts without its line end.
  setg(buffer_.data(), buffer_.data(), buffer_.data() + kept);
  return traits_type::to_int_type(*gptr());
}

std::streamsize DescriptorInput::showmanyc() {
  if (ended_) return -1;
  return pollInput(fd_, stops_, 0) > 0 ? 1 : 0;
}

// Writes `left` bytes from `data`, PIPE_BUF bytes at a time, each only once
// the descriptor can take it, so that no write waits.
void DescriptorOutput::writeOut(const char* data, std::size_t left) {
  if (fd_ == STDOUT_FILENO) shownOnStandardOutput({data, left});
  while (error_ == 0 && left > 0) {
    // A stop came and nobody reads: the rest is dropped.
    if (awaitOutput(fd_, stops_) < 0) break;
    ssize_t put = write(fd_, data, std::min<std::size_t>(left, PIPE_BUF));
    if (put < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (put < 0) {
      error_ = errno;
      break;
    }
    data += put;
    left -= static_cast<std::size_t>(put);
  }
}

bool DescriptorOutput::drain() {
  writeOut(pbase(), static_cast<std::size_t>(pptr() - pbase()));
  setp(buffer_, buffer_ + kSize);
  return error_ == 0;
}

DescriptorOutput::int_type DescriptorOutput::overflow(int_type c) {
  if (!drain()) return traits_type::eof();
  if (!traits_type::eq_int_type(c, traits_type::eof())) {
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
  }
  return traits_type::not_eof(c);
}

// A batch the console held comes whole: it is written from where it is,
// not copied through the buffer.
std::streamsize DescriptorOutput::xsputn(const char* data,
                                         std::streamsize size) {
  if (size < epptr() - pptr()) return std::streambuf::xsputn(data, size);
  if (!drain()) return 0;
  writeOut(data, static_cast<std::size_t>(size));
  return error_ == 0 ? size : 0;
}

int DescriptorOutput::sync() { return drain() ? 0 : -1; }
