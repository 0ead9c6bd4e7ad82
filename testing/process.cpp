#include "testing/process.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <stdexcept>

namespace {

void setLimit(int resource, long bytes) {
  if (bytes < 0) return;
  rlimit limit{static_cast<rlim_t>(bytes), static_cast<rlim_t>(bytes)};
  setrlimit(resource, &limit);
}

// In the child: the descriptors in place, then the program.
[[noreturn]] void startProgram(const std::string& folder, int in, int out,
                               int err, const ProcessOptions& options) {
  if (in < 0 || out < 0 || err < 0) _exit(127);
  dup2(in, 0);
  dup2(out, 1);
  dup2(err, 2);
  for (int fd : {in, out, err}) {
    if (fd > 2) close(fd);
  }
  if (options.closeStandardError) close(2);
  // As the user the run is for, so that a folder only that user may enter
  // can be the data folder.
  if (options.user != 0 &&
      (setgroups(0, nullptr) != 0 || setgid(options.user) != 0 ||
       setuid(options.user) != 0)) {
    _exit(127);
  }
  if (chdir(folder.c_str()) != 0) _exit(127);
  setLimit(RLIMIT_FSIZE, options.fileSizeBytes);
  setLimit(RLIMIT_AS, options.addressSpaceBytes);
  std::vector<char*> argv = {const_cast<char*>(REVIEWS_BINARY)};
  for (const std::string& argument : options.arguments) {
    argv.push_back(const_cast<char*>(argument.c_str()));
  }
  argv.push_back(nullptr);
  execv(REVIEWS_BINARY, argv.data());
  _exit(127);
}

ProcessResult resultOf(int status) {
  ProcessResult result;
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  return result;
}

}  // namespace

ProcessResult runProgram(const std::string& folder, std::string_view input,
                         ProcessOptions options) {
  TempFolder io;  // keeps the captured streams out of the data folder
  writeFile(io / "in", input);
  std::string inPath = io / "in";
  std::string outPath =
      options.standardOutput.empty() ? io / "out" : options.standardOutput;
  std::string errPath = io / "err";

  pid_t child = fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    startProgram(folder, open(inPath.c_str(), O_RDONLY),
                 open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600),
                 open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600),
                 options);
  }
  int status = 0;
  if (options.killAfterMicros >= 0) {
    // Polls rather than sleeps, so that a run that ends early is not waited
    // for, and one that is still going is killed on time.
    auto deadline = std::chrono::steady_clock::now() +
                    std::chrono::microseconds(options.killAfterMicros);
    while (waitpid(child, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() >= deadline) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        break;
      }
      usleep(100);
    }
  } else {
    waitpid(child, &status, 0);
  }
  ProcessResult result = resultOf(status);
  if (options.standardOutput.empty()) result.out = readFile(outPath);
  result.err = readFile(errPath);
  return result;
}

RunningProgram::RunningProgram(const std::string& folder,
                               ProcessOptions options) {
  std::signal(SIGPIPE, SIG_IGN);  // a run that ended does not end the test
  int input[2], output[2];
  if (pipe2(input, O_CLOEXEC) != 0 || pipe2(output, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  std::string errPath = io_ / "err";
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    startProgram(folder, input[0], output[1],
                 open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600),
                 options);
  }
  close(input[0]);
  close(output[1]);
  in_ = input[1];
  out_ = output[0];
}

RunningProgram::~RunningProgram() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (in_ >= 0) close(in_);
  if (out_ >= 0) close(out_);
}

void RunningProgram::send(std::string_view input) {
  while (!input.empty()) {
    ssize_t put = write(in_, input.data(), input.size());
    if (put <= 0) return;
    input.remove_prefix(static_cast<std::size_t>(put));
  }
}

bool RunningProgram::waitForOutput(std::string_view text, int times) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (occurrences(printed_, text) < times) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd ready{out_, POLLIN, 0};
    if (left.count() <= 0 ||
        poll(&ready, 1, static_cast<int>(left.count())) <= 0) {
      return false;
    }
    char buffer[4096];
    ssize_t got = read(out_, buffer, sizeof buffer);
    if (got <= 0) return false;
    printed_.append(buffer, static_cast<std::size_t>(got));
  }
  return true;
}

void RunningProgram::signal(int number) { kill(pid_, number); }

void RunningProgram::closeInput() {
  close(in_);
  in_ = -1;
}

ProcessResult RunningProgram::finish() {
  char buffer[4096];
  ssize_t got;
  while ((got = read(out_, buffer, sizeof buffer)) > 0) {
    printed_.append(buffer, static_cast<std::size_t>(got));
  }
  int status = 0;
  waitpid(pid_, &status, 0);
  pid_ = -1;
  ProcessResult result = resultOf(status);
  result.out = printed_;
  result.err = readFile(io_ / "err");
  return result;
}
