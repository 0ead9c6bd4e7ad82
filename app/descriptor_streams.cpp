#include "app/descriptor_streams.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

int pollInput(int fd, StopSignals& stops, int timeout) {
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

int awaitInput(int fd, StopSignals& stops,
               const std::function<void()>& beforeWaiting) {
  int ready = pollInput(fd, stops, 0);
  if (ready != 0) return ready;
  if (beforeWaiting) beforeWaiting();
  return pollInput(fd, stops, -1);
}

DescriptorInput::int_type DescriptorInput::underflow() {
  if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
  while (!ended_) {
    if (awaitInput(fd_, stops_, beforeWaiting_) < 0) break;
    ssize_t got = read(fd_, buffer_, kSize);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got <= 0) break;
    setg(buffer_, buffer_, buffer_ + got);
    return traits_type::to_int_type(*gptr());
  }
  ended_ = true;
  return traits_type::eof();
}

std::streamsize DescriptorInput::showmanyc() {
  if (ended_) return -1;
  return pollInput(fd_, stops_, 0) > 0 ? 1 : 0;
}

// Writes what was printed up to `end`; what follows it moves to the front.
bool DescriptorOutput::drain(char* end) {
  const char* data = pbase();
  std::size_t left = static_cast<std::size_t>(end - pbase());
  while (error_ == 0 && left > 0) {
    ssize_t put = write(fd_, data, left);
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) {
      error_ = errno;
      break;
    }
    data += put;
    left -= static_cast<std::size_t>(put);
  }
  std::size_t kept = static_cast<std::size_t>(pptr() - end);
  std::memmove(buffer_, end, kept);
  setp(buffer_, buffer_ + kSize);
  pbump(static_cast<int>(kept));
  return error_ == 0;
}

DescriptorOutput::int_type DescriptorOutput::overflow(int_type c) {
  if (!drain(pptr())) return traits_type::eof();
  if (!traits_type::eq_int_type(c, traits_type::eof())) {
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
  }
  return traits_type::not_eof(c);
}

int DescriptorOutput::sync() {
  return drain(pptr()) ? 0 : -1;
}
