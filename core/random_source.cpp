/*
 * Fills a buffer with random bytes by asking again after each short read until it is full, and
 * reports a failure as a Status. One file-wide pointer, null by default, picks the source for
 * passwords. Each override saves the pointer it found and puts it back, so nested ones must end in
 * reverse order.
 */
#include "core/random_source.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>

namespace {

// What the source could not do; the caller says what it was drawing for.
Status cannotDraw(int error) { return Status("draw", "random bytes", error); }

// The device, for a kernel that refuses the call.
Status fillFromDevice(std::span<unsigned char> bytes) {
  int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return cannotDraw(errno);
  Status status;
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t got = read(fd, bytes.data() + done, bytes.size() - done);
    if (got < 0 && errno == EINTR) continue;
    // A read of 0 sets no errno and would loop here for good, so it is reported as EIO.
    if (got <= 0) {
      status = cannotDraw(got < 0 ? errno : EIO);
      break;
    }
    done += static_cast<std::size_t>(got);
  }
  close(fd);
  return status;
}

class SystemRandom : public RandomSource {
 public:
  Status fill(std::span<unsigned char> bytes) override {
    std::size_t done = 0;
    while (done < bytes.size()) {
      ssize_t got = getrandom(bytes.data() + done, bytes.size() - done, 0);
      if (got < 0 && errno == EINTR) continue;
      // The device fills the whole buffer again from its first byte, whatever getrandom had
      // already put there.
      if (got < 0) return fillFromDevice(bytes);
      done += static_cast<std::size_t>(got);
    }
    return Status();
  }
};

RandomSource* current = nullptr;

}  // namespace

RandomSource& systemRandom() {
  static SystemRandom source;
  return source;
}

RandomSource& passwordSource() {
  return current != nullptr ? *current : systemRandom();
}

UsingRandomSource::UsingRandomSource(RandomSource& source)
    : previous_(current) {
  current = &source;
}

UsingRandomSource::~UsingRandomSource() { current = previous_; }
