// How long one small fdatasync takes in the current folder, for bench/run
// to print beside its figures: the median, in milliseconds, of 31 appends
// of 64 bytes to a scratch file, each followed by fdatasync, as a journal
// entry is written. The scratch file is removed.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

int main() {
  const char* name = ".sync-latency-scratch";
  int fd = open(name, O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, 0600);
  if (fd < 0) {
    std::perror(name);
    return 1;
  }
  constexpr int kSyncs = 31;
  char entry[64] = {};
  std::vector<double> taken;
  for (int i = 0; i < kSyncs; ++i) {
    auto start = std::chrono::steady_clock::now();
    if (write(fd, entry, sizeof entry) != sizeof entry || fdatasync(fd) != 0) {
      std::perror(name);
      return 1;
    }
    std::chrono::duration<double, std::milli> spent =
        std::chrono::steady_clock::now() - start;
    taken.push_back(spent.count());
  }
  close(fd);
  unlink(name);
  std::nth_element(taken.begin(), taken.begin() + kSyncs / 2, taken.end());
  std::printf("%.2f\n", taken[kSyncs / 2]);
  return 0;
}
