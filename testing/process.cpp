#include "testing/process.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <stdexcept>
#include <thread>

namespace {

constexpr auto kPatience = std::chrono::seconds(10);
const std::string kBuiltProgram = REVIEWS_BINARY;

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
  // Into the cgroup while still root, who may move a process.
  if (!options.cgroup.empty()) {
    std::string pid = std::to_string(getpid());
    int procs = open((options.cgroup + "/cgroup.procs").c_str(), O_WRONLY);
    if (procs < 0 || write(procs, pid.data(), pid.size()) < 0) _exit(126);
    close(procs);
  }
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
  const std::string& program =
      options.program.empty() ? kBuiltProgram : options.program;
  std::vector<char*> argv;
  for (const std::string& word : options.wrapper) {
    argv.push_back(const_cast<char*>(word.c_str()));
  }
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& argument : options.arguments) {
    argv.push_back(const_cast<char*>(argument.c_str()));
  }
  argv.push_back(nullptr);
  execvp(argv[0], argv.data());
  _exit(127);
}

// A pipe with no room left, for its writing end to be handed to a run.
// It is filled through a second, non-blocking opening of that end, so that
// the end the run gets still blocks. The reading end goes to `reader`.
int fullPipe(int& reader) {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  int filler = open(("/proc/self/fd/" + std::to_string(ends[1])).c_str(),
                    O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (filler < 0) throw std::runtime_error("cannot open the pipe again");
  // Big writes first, then single bytes into what is left of each page.
  const std::string block(4096, 'x');
  while (write(filler, block.data(), block.size()) > 0) {
  }
  while (write(filler, "x", 1) > 0) {
  }
  close(filler);
  reader = ends[0];
  return ends[1];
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
  int fullErrors = options.fullStandardError ? fullPipe(unreadErrors_) : -1;
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    int out = options.standardOutput.empty()
                  ? output[1]
                  : open(options.standardOutput.c_str(),
                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err = fullErrors >= 0
                  ? fullErrors
                  : open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    startProgram(folder, input[0], out, err, options);
  }
  if (fullErrors >= 0) close(fullErrors);
  close(input[0]);
  close(output[1]);
  in_ = input[1];
  out_ = output[0];
}

RunningProgram::~RunningProgram() {
  for (pid_t pid : {pid_, feeder_}) {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }
  for (int fd : {in_, out_, unreadErrors_}) {
    if (fd >= 0) close(fd);
  }
}

void RunningProgram::send(std::string_view input) {
  while (!input.empty()) {
    ssize_t put = write(in_, input.data(), input.size());
    if (put <= 0) return;
    input.remove_prefix(static_cast<std::size_t>(put));
  }
}

void RunningProgram::sendForever(std::string_view line) {
  std::string many;
  while (many.size() < 4096) many += line;
  feeder_ = fork();
  if (feeder_ < 0) throw std::runtime_error("fork failed");
  if (feeder_ == 0) {
    // Ends when the run has closed its end of the pipe.
    while (write(in_, many.data(), many.size()) > 0) {
    }
    _exit(0);
  }
}

bool RunningProgram::waitForStopSignalsHeld() {
  // Bit n - 1 of the blocked mask stands for signal n.
  const unsigned long held = 1ul << (SIGTERM - 1);
  auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (std::chrono::steady_clock::now() < deadline) {
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    for (std::string line; std::getline(status, line);) {
      if (line.starts_with("SigBlk:") &&
          (std::stoul(line.substr(7), nullptr, 16) & held) != 0) {
        return true;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

bool RunningProgram::waitForOutputFull() {
  // A pipe fills page by page, and a write that does not fit the last page
  // takes a new one, so a full pipe may hold less than its capacity: it is
  // full once it holds half of it at least and has not grown for a while.
  const int capacity = fcntl(out_, F_GETPIPE_SZ);
  const auto still = std::chrono::milliseconds(100);
  auto deadline = std::chrono::steady_clock::now() + kPatience;
  int last = -1;
  auto since = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() < deadline) {
    int queued = 0;
    if (ioctl(out_, FIONREAD, &queued) != 0) return false;
    auto now = std::chrono::steady_clock::now();
    if (queued != last) {
      last = queued;
      since = now;
    } else if (queued >= capacity / 2 && now - since >= still) {
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

// Reads what the run printed next; false once `deadline` has passed or
// output has ended.
bool RunningProgram::readMore(std::chrono::steady_clock::time_point deadline) {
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
  return true;
}

bool RunningProgram::waitForOutput(std::string_view text, int times) {
  auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (occurrences(printed_, text) < times) {
    if (!readMore(deadline)) return false;
  }
  return true;
}

void RunningProgram::signal(int number) { kill(pid_, number); }

void RunningProgram::closeInput() {
  close(in_);
  in_ = -1;
}

std::string RunningProgram::errorsSoFar() const {
  return readFile(io_ / "err");
}

ProcessResult RunningProgram::finish() {
  auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (readMore(deadline)) {
  }
  return awaitEnd(deadline);
}

ProcessResult RunningProgram::finishUnread() {
  return awaitEnd(std::chrono::steady_clock::now() + kPatience);
}

ProcessResult RunningProgram::awaitEnd(
    std::chrono::steady_clock::time_point deadline) {
  int status = 0;
  while (waitpid(pid_, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() >= deadline) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  pid_ = -1;
  ProcessResult result = resultOf(status);
  result.out = printed_;
  result.err = readFile(io_ / "err");
  return result;
}
