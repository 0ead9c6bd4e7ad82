// Entry point: one session on the console, with the data files in the
// working directory.

#include <csignal>
#include <iostream>

#include "app/command_loop.h"

int main() {
  // A reader that goes away must not kill the run before it saves.
  std::signal(SIGPIPE, SIG_IGN);
  std::ios::sync_with_stdio(false);
  return runCommandLoop(std::cin, std::cout, std::cerr, "");
}
