/*
 * Forks a child that runs the binary with its standard streams on scratch files, waits for it,
 * then reads the output back. Files, unlike pipes, never fill up waiting for a reader.
 */
#include "tests/process.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <stdexcept>

#include "tests/session.h"

ProcessResult runProgram(const std::string& folder, std::string_view input,
                         ProcessLimits limits) {
  TempFolder io;  // keeps the captured streams out of the data folder
  writeFile(io / "in", input);
  std::string inPath = io / "in";
  std::string outPath = io / "out";
  std::string errPath = io / "err";

  pid_t child = fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    int in = open(inPath.c_str(), O_RDONLY);
    int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // A failed setup shows as exit code 127; _exit skips the parent's exit handlers and buffered
    // output.
    if (in < 0 || out < 0 || err < 0 || chdir(folder.c_str()) != 0) _exit(127);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    if (limits.fileSizeBytes >= 0) {
      // Stays ignored across execl, so an oversized write fails with EFBIG instead of killing the
      // program.
      std::signal(SIGXFSZ, SIG_IGN);
      rlimit limit{static_cast<rlim_t>(limits.fileSizeBytes),
                   static_cast<rlim_t>(limits.fileSizeBytes)};
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    execl(REVIEWS_BINARY, REVIEWS_BINARY, static_cast<char*>(nullptr));
    _exit(127);
  }
  if (limits.killAfterMicros >= 0) {
    usleep(static_cast<useconds_t>(limits.killAfterMicros));
    // A child that ended earlier is still unreaped, so its own exit code survives this.
    kill(child, SIGKILL);
  }
  int status = 0;
  waitpid(child, &status, 0);
  int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return {code, readFile(outPath), readFile(errPath)};
}
