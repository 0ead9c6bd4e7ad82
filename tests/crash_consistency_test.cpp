// The real binary killed at many moments of a session of creating commands
// on a data set of a few megabytes, while it waits for input, while it works
// and while it saves: the next run must save the records of the first j
// commands of that session, for one j, the same in every file, each once;
// and every command whose next menu was seen must be among them.

#include <gtest/gtest.h>

#include <csignal>
#include <iostream>

#include "testing/dataset.h"
#include "testing/process.h"
#include "testing/session.h"

namespace {

constexpr std::string_view kPrompt = "Opcao: ";

std::vector<std::string> joinedFiles(
    const std::array<std::vector<std::string>, 6>& lists) {
  std::vector<std::string> files;
  for (const auto& values : lists) {
    std::string text;
    for (const std::string& value : values) text += value + "\n";
    files.push_back(text);
  }
  return files;
}

// The files with the passwords of accounts registered after `before` made
// alike: each run draws its own.
std::vector<std::string> withoutNewPasswords(std::vector<std::string> files,
                                             const std::string& before) {
  std::string& accounts = files[1];
  if (!accounts.starts_with(before)) return files;
  std::string masked = before;
  std::vector<std::string> lines = linesOf(accounts.substr(before.size()));
  for (std::size_t i = 0; i < lines.size(); ++i) {
    masked += (i % 3 == 2 ? "******" : lines[i]) + "\n";
  }
  accounts = masked;
  return files;
}

std::vector<std::string> sessionOf(const std::string& user,
                                   const std::string& password) {
  std::vector<std::string> commands = {"LOGIN\n" + user + "\n" + password +
                                       "\n"};
  for (int k = 1; k <= 3; ++k) {
    std::string n = std::to_string(k);
    commands.push_back("AH\nFaro\nHotel Novo " + n + "\nPerto do mar\n4\n8" +
                       n + "\n");
    commands.push_back("RH\nFaro\nHotel Novo " + n + "\n5\nBom " + n + "\n");
    commands.push_back("AR\nFaro\nTasca Nova " + n +
                       "\nRua Direita 1\nTradicional\n1" + n + "\n");
    commands.push_back("RR\nFaro\nTasca Nova " + n + "\n4\nBoa " + n + "\n");
    commands.push_back("RG\nnovo" + n + "\nNovo " + n + "\nRua " + n +
                       "\nnovo" + n + "@x\n");
  }
  return commands;
}

std::string joined(const std::vector<std::string>& commands, std::size_t from,
                   std::size_t to) {
  std::string text;
  for (std::size_t i = from; i < to; ++i) text += commands[i];
  return text;
}

}  // namespace

TEST(CrashConsistencyTest, AKilledRunLeavesTheFirstCommandsOfItsSession) {
#if defined(__SANITIZE_ADDRESS__)
  // A checked build runs each session some ten times slower.
  auto lists = makeDataSet(50'000, 3);
#else
  auto lists = makeDataSet(250'000, 3);  // about 3.3 MB
#endif
  const std::vector<std::string> before = joinedFiles(lists);
  const std::vector<std::string> commands = sessionOf(lists[1][0], lists[1][2]);
  const std::size_t n = commands.size();
  TempFolder folder;

  // What the files hold after the first j commands and E, for every j.
  std::vector<std::vector<std::string>> expected;
  for (std::size_t j = 0; j <= n; ++j) {
    writeDataFiles(folder.path(), before);
    ASSERT_EQ(
        runProgram(folder.path(), joined(commands, 0, j) + "E\n").exitCode, 0);
    expected.push_back(
        withoutNewPasswords(readDataFiles(folder.path()), before[1]));
  }
  // Each command after the LOGIN leaves its own trace.
  for (std::size_t j = 2; j <= n; ++j) {
    ASSERT_TRUE(expected[j] != expected[j - 1]) << "command " << j;
  }

  // Kill number t waits for the menus after the first `seen` commands, then
  // either kills at once or sends the rest of the session and E and kills
  // `delay` microseconds later: while it works through them or saves.
  constexpr int kKills = 60;
  std::vector<int> kept(n + 1, 0);
  for (int t = 0; t < kKills; ++t) {
    std::size_t seen = static_cast<std::size_t>(t) % (n + 1);
    long delay = t % 3 == 0 ? -1 : (t * 997L) % 12'000;
    writeDataFiles(folder.path(), before);
    {
      RunningProgram run(folder.path());
      for (std::size_t i = 0; i < seen; ++i) {
        run.send(commands[i]);
        ASSERT_TRUE(run.waitForOutput(kPrompt, static_cast<int>(i) + 2));
      }
      if (delay >= 0) {
        run.send(joined(commands, seen, n) + "E\n");
        usleep(static_cast<useconds_t>(delay));
      }
      run.signal(SIGKILL);
      ProcessResult killed = run.finish();
      if (killed.exitCode == 0) seen = n;  // it finished before the kill
    }

    ProcessResult next = runProgram(folder.path(), "");
    ASSERT_EQ(next.exitCode, 0) << next.err;
    std::vector<std::string> now =
        withoutNewPasswords(readDataFiles(folder.path()), before[1]);
    std::size_t j = n + 1;
    while (j > 0 && now != expected[j - 1]) --j;
    ASSERT_GT(j--, 0u) << "kill " << t << " left files of no prefix";
    EXPECT_GE(j, seen) << "kill " << t << " lost a command whose menu was seen";
    ++kept[j];

    ProcessResult after = runProgram(folder.path(), "");
    EXPECT_EQ(after.err, "");
    EXPECT_TRUE(withoutNewPasswords(readDataFiles(folder.path()), before[1]) ==
                now)
        << "the run after kill " << t << " changed the files";
    EXPECT_EQ(folderEntries(folder.path()).size(), 7u);
  }
  std::cout << "commands kept after a kill:";
  for (std::size_t j = 0; j <= n; ++j) std::cout << ' ' << j << ':' << kept[j];
  std::cout << '\n';
}
