#include "app/descriptor_streams.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

int DescriptorInput::poll(int timeout) {
  pollfd fds[2] = {{fd_, POLLIN, 0}, {stops_.fd(), POLLIN, 0}};
  int nfds = stops_.fd() >= 0 ? 2 : 1;
  while (::poll(fds, static_cast<nfds_t>(nfds), timeout) < 0) {
    if (errno != EINTR) return 1;  // let the read itself tell what is wrong
  }
  if (nfds == 2 && (fds[1].revents & POLLIN) && stops_.received() != 0) {
    return -1;
  }
  return fds[0].revents != 0 ? 1 : 0;
}

DescriptorInput::int_type DescriptorInput::underflow() {
  if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
  while (!ended_) {
    int ready = poll(0);
    if (ready == 0) {
      if (beforeWaiting_) beforeWaiting_();
      ready = poll(-1);
    }
    if (ready < 0) break;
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
  return poll(0) > 0 ? 1 : 0;
}

bool DescriptorOutput::drain() {
  const char* data = pbase();
  std::size_t left = static_cast<std::size_t>(pptr() - pbase());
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

int DescriptorOutput::sync() { return drain() ? 0 : -1; }
