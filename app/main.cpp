// Entry point: one session on the console, with the data files in the
// working directory.

#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <iostream>

#include "app/command_loop.h"
#include "app/descriptor_streams.h"
#include "app/stop_signals.h"
#include "core/console.h"

namespace {

// A standard descriptor that is closed is opened on /dev/null, so that no
// data file or temporary file can take its number and receive what the
// program prints.
void keepStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (opened >= 0 && opened != fd) {
      dup2(opened, fd);
      close(opened);
    }
  }
}

}  // namespace

int main() {
  keepStandardDescriptors();
  // A reader that goes away, or a file size limit, makes a write fail
  // instead of killing the run before it saves.
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
  StopSignals stops;
  stops.install();

  std::ios::sync_with_stdio(false);
  DescriptorInput input(STDIN_FILENO, stops);
  DescriptorOutput output(STDOUT_FILENO);
  std::istream in(&input);
  std::ostream out(&output);
  in.tie(&out);
  Console console(in, out);
  input.setBeforeWaiting([&console] { console.beforeWaiting(); });

  int code = runCommandLoop(console, std::cerr, "");
  out.flush();
  if (output.error() != 0) {
    std::cerr << "reviews: cannot write standard output: "
              << std::strerror(output.error()) << '\n';
    code = kExitFileError;
  }
  if (int signal = stops.received()) StopSignals::dieBy(signal);
  return code;
}
