// Where a run's time goes, seen from outside, for bench/run: runs COMMAND in
// the current folder on standard input INPUT, with its standard output a
// pipe read here, and prints one line of figures:
//
//   start commands save exit total minor-faults major-faults peak-kib
//
// the times in microseconds: start is until the first output byte (the
// first prompt), commands until the last one (the prompt before the last
// command word, which writes nothing), save until the journal is removed,
// exit from then (without a journal, from the last output) until the
// process is reaped; total is all of it. A phase that cannot be told is -1.
// The faults and peak resident size are the kernel's counts for the
// process (getrusage).
//
//   phases INPUT COMMAND [ARGUMENT...]

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>

namespace {

long long microsecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::steady_clock::now() - start)
      .count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: phases INPUT COMMAND [ARGUMENT...]\n");
    return 2;
  }
  int input = open(argv[1], O_RDONLY | O_CLOEXEC);
  int changes = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  int output[2];
  if (input < 0 || changes < 0 || pipe2(output, O_CLOEXEC) != 0 ||
      inotify_add_watch(changes, ".", IN_DELETE) < 0) {
    std::perror("phases");
    return 1;
  }
  auto began = std::chrono::steady_clock::now();
  pid_t child = fork();
  if (child < 0) {
    std::perror("phases: fork");
    return 1;
  }
  if (child == 0) {
    dup2(input, 0);
    dup2(output[1], 1);
    execvp(argv[2], argv + 2);
    std::perror(argv[2]);
    _exit(127);
  }
  close(output[1]);
  long long firstOutput = -1, lastOutput = -1;
  long long journalGone = -1;
  alignas(inotify_event) char buffer[1 << 16];
  pollfd watched[2] = {{output[0], POLLIN, 0}, {changes, POLLIN, 0}};
  for (bool reading = true; reading;) {
    if (poll(watched, 2, -1) < 0) continue;
    long long now = microsecondsSince(began);
    if (watched[1].revents & POLLIN) {
      ssize_t got;
      while ((got = read(changes, buffer, sizeof buffer)) > 0) {
        for (char* at = buffer; at < buffer + got;) {
          const inotify_event* event = reinterpret_cast<inotify_event*>(at);
          if ((event->mask & IN_DELETE) && event->len > 0 &&
              std::strcmp(event->name, "reviews.journal") == 0) {
            journalGone = now;
          }
          at += sizeof(inotify_event) + event->len;
        }
      }
    }
    if (watched[0].revents & (POLLIN | POLLHUP)) {
      ssize_t got = read(output[0], buffer, sizeof buffer);
      if (got > 0) {
        if (firstOutput < 0) firstOutput = now;
        lastOutput = now;
      } else {
        reading = false;
      }
    }
  }
  int status = 0;
  rusage usage{};
  if (wait4(child, &status, 0, &usage) != child) {
    std::perror("phases: wait4");
    return 1;
  }
  long long reaped = microsecondsSince(began);
  // Output held back until the save is done comes after it, and so does a
  // run's without a journal (start + E): the save cannot then be told from
  // the commands, but the exit can. It starts at the journal's removal, or
  // without one at the last output, the run's last act: what is closed
  // after that, the exit closes.
  bool saveTold =
      journalGone >= 0 && lastOutput >= 0 && journalGone >= lastOutput;
  long long exitFrom = journalGone >= 0 ? journalGone : lastOutput;
  std::printf("%lld %lld %lld %lld %lld %ld %ld %ld\n", firstOutput,
              firstOutput < 0 ? -1 : lastOutput - firstOutput,
              saveTold ? journalGone - lastOutput : -1,
              exitFrom < 0 ? -1 : reaped - exitFrom, reaped, usage.ru_minflt,
              usage.ru_majflt, usage.ru_maxrss);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
