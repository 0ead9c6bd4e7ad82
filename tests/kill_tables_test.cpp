// A session typed line by line on the real file system, killed at its Nth
// file-system call; the next run killed at its Mth; then a clean run. Every
// command whose following menu reached standard output before the first
// kill is saved exactly once, none twice, each file is wholly one version,
// and nothing is left in the folder but the files a run keeps. The tables
// are sampled at a stride; REVIEWS_KILL_TABLES=all (the kill-tables preset)
// runs every pair.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <sstream>
#include <streambuf>

#include "app/command_loop.h"
#include "core/console.h"
#include "storage/data_file_names.h"
#include "storage/folder_lock.h"
#include "storage/journal_settling.h"
#include "testing/changing_sessions.h"
#include "testing/failing_file_system.h"
#include "testing/session.h"
#include "testing/waiting_input.h"

namespace {

// A command of the session, and the line of one file that only it adds.
struct Command {
  std::string input;
  int file;  // -1: it adds nothing
  std::string line;
};

const std::vector<Command> kSession = {
    {kCommands[1], -1, ""},
    {kCommands[0], kProfilesFile, "ana@x"},
    {kCommands[2], kHotelsFile, "Novo"},
    {kCommands[3], kHotelReviewsFile, "Otimo"},
    {kCommands[4], kRestaurantsFile, "Rua Direita"},
    {kCommands[5], kRestaurantReviewsFile, "Boa"},
};

std::string sessionInput() {
  std::string input;
  for (const Command& command : kSession) input += command.input;
  return input + "E\n";
}

// Standard output that goes straight to a pipe: what the console released
// is what the other end reads, even if the writer dies the next moment.
class PipeOutput : public std::streambuf {
 public:
  explicit PipeOutput(int fd) : fd_(fd) {}

 protected:
  std::streamsize xsputn(const char* data, std::streamsize size) override {
    std::streamsize done = 0;
    while (done < size) {
      ssize_t n = ::write(fd_, data + done, static_cast<size_t>(size - done));
      if (n <= 0) return done;
      done += n;
    }
    return done;
  }
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) {
      return traits_type::not_eof(c);
    }
    char byte = traits_type::to_char_type(c);
    return xsputn(&byte, 1) == 1 ? c : traits_type::eof();
  }

 private:
  int fd_;
};

struct Killed {
  bool killed;      // false: the run ended before its Nth call
  std::string out;  // what it wrote to standard output
};

// Runs `run` in a child whose file system kills it at its `call`th call.
Killed killAt(
    long call,
    const std::function<void(std::ostream&, const FileSystem&)>& run) {
  int ends[2];
  EXPECT_EQ(pipe(ends), 0);
  pid_t child = fork();
  EXPECT_GE(child, 0);
  if (child == 0) {
    close(ends[0]);
    FailingFileSystem killing({.before = [call](const std::string&, long at) {
      if (at == call) raise(SIGKILL);
    }});
    PipeOutput pipe(ends[1]);
    std::ostream out(&pipe);
    run(out, killing);
    _exit(0);
  }
  close(ends[1]);
  std::string out;
  char buffer[4096];
  ssize_t n;
  while ((n = read(ends[0], buffer, sizeof buffer)) > 0) {
    out.append(buffer, static_cast<std::size_t>(n));
  }
  close(ends[0]);
  int status = 0;
  waitpid(child, &status, 0);
  bool killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
  if (!killed) {
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  return {killed, out};
}

void firstRun(const std::string& folder, std::ostream& out,
              const FileSystem& fs) {
  std::ostringstream err;
  runWaitingSession(folder, sessionInput(), out, err, fs);
}

void nextRun(const std::string& folder, std::ostream& out,
             const FileSystem& fs) {
  std::istringstream in("E\n");
  std::ostringstream err;
  Console console(in, out);
  runCommandLoop(console, err, folder, fs);
}

// How many commands of the session had the menu after them shown.
std::size_t released(const std::string& out) {
  int menus = occurrences(out, kMenu);
  return menus > 0 ? static_cast<std::size_t>(menus - 1) : 0;
}

void copyFolder(const std::string& from, const std::string& to) {
  namespace fs = std::filesystem;
  for (const fs::directory_entry& entry : fs::directory_iterator(from)) {
    fs::copy_file(entry.path(), fs::path(to) / entry.path().filename(),
                  fs::copy_options::overwrite_existing);
  }
}

// Whether `file` holds `version`: a registration draws its password, so
// the accounts' last line is known by its length alone.
bool isVersion(int file, const std::string& text, const std::string& version) {
  if (file != kAccountsFile) return text == version;
  std::vector<std::string> lines = linesOf(text);
  std::vector<std::string> expected = linesOf(version);
  if (lines.size() != expected.size() || lines.empty()) return false;
  if (lines.back().size() != expected.back().size()) return false;
  lines.pop_back();
  expected.pop_back();
  return lines == expected && text.ends_with('\n');
}

// What breaks a promise in `folder` after the clean run, "" if nothing.
std::string violation(const std::string& folder, std::size_t shown,
                      const std::vector<std::string>& saved) {
  std::vector<std::string> files = readDataFiles(folder);
  for (int file = 0; file < kDataFileCount; ++file) {
    if (files[file] != kBefore[file] &&
        !isVersion(file, files[file], saved[file])) {
      return std::string(kDataFileNames[file]) +
             " is neither as before nor as saved:\n" + files[file];
    }
  }
  for (std::size_t i = 0; i < kSession.size(); ++i) {
    const Command& command = kSession[i];
    if (command.file < 0) continue;
    int count =
        occurrences("\n" + files[command.file], "\n" + command.line + "\n");
    if (count > 1 || (i < shown && count != 1)) {
      return command.input.substr(0, 2) + " saved " + std::to_string(count) +
             " times, its menu " + (i < shown ? "shown" : "not shown");
    }
  }
  for (const std::string& name : folderEntries(folder)) {
    bool kept = name == kLockName || name.starts_with(kSetAsidePrefix);
    for (std::string_view data : kDataFileNames) kept = kept || name == data;
    if (!kept) return "left in the folder: " + name;
  }
  return "";
}

}  // namespace

TEST(KillTablesTest, EveryCommandWhoseMenuWentOutIsSavedOnceAfterTwoKills) {
  const char* all = std::getenv("REVIEWS_KILL_TABLES");
  const bool whole = all != nullptr && std::string(all) == "all";
  const long strideN = whole ? 1 : 7;
  const long strideM = whole ? 1 : 5;
  auto started = std::chrono::steady_clock::now();

  TempFolder clean;
  writeDataFiles(clean.path(), kBefore);
  FailingFileSystem counting;
  std::ostringstream shownClean;
  firstRun(clean.path(), shownClean, counting);
  const long calls = static_cast<long>(counting.calls().size());
  const std::vector<std::string> saved = readDataFiles(clean.path());
  ASSERT_EQ(released(shownClean.str()), kSession.size());
  ASSERT_GT(calls, 20);

  long pairs = 0;
  long someShown = 0;
  for (long n = 1; n <= calls + 1; n += strideN) {
    TempFolder first;
    writeDataFiles(first.path(), kBefore);
    Killed one = killAt(n, [&](std::ostream& out, const FileSystem& fs) {
      firstRun(first.path(), out, fs);
    });
    const std::size_t shown = released(one.out);
    if (shown > 0 && shown < kSession.size()) ++someShown;
    // The next run killed at each of its calls, from a copy of what the
    // first left, until one runs to its end.
    for (long m = 1 + n % strideM;; m += strideM) {
      SCOPED_TRACE("first run killed at call " + std::to_string(n) +
                   ", the next at call " + std::to_string(m));
      TempFolder folder;
      copyFolder(first.path(), folder.path());
      Killed two = killAt(m, [&](std::ostream& out, const FileSystem& fs) {
        nextRun(folder.path(), out, fs);
      });
      ASSERT_LE(m, 10 * calls) << "the next run never ends";
      SessionResult last = runSession(folder.path(), "E\n");
      ASSERT_EQ(last.exitCode, 0) << last.err;
      ++pairs;
      EXPECT_EQ(violation(folder.path(), shown, saved), "");
      if (!two.killed) break;
    }
  }
  double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started)
          .count();
  std::cout << calls << " calls in a clean run; " << pairs << " pairs of kills"
            << (whole ? "" : " sampled") << ", " << someShown
            << " first runs with some but not all menus shown, " << seconds
            << " s\n";
  EXPECT_GT(someShown, 0);
}
