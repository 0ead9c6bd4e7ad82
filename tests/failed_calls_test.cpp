// A whole session in-process, with each file-system call of its storage
// failed in turn, one at a time, from the first to the last: whatever
// fails, each data file is old or new and the six are so together, the
// next run saves every command whose menu was shown, once, unless the run
// said at once that it could not keep it, and nothing is left in the folder
// but the six files, the lock file and journals set aside.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <iostream>
#include <map>

#include "storage/data_file_names.h"
#include "storage/journal.h"
#include "testing/changing_sessions.h"
#include "testing/failing_file_system.h"
#include "testing/session.h"

namespace {

// The commands, without the one `word` names when given, and E.
std::string sessionOf(const std::vector<std::string>& commands,
                      std::string_view without = "") {
  std::string session;
  for (const std::string& command : commands) {
    if (without.empty() || !command.starts_with(std::string(without) + "\n")) {
      session += command;
    }
  }
  return session + "E\n";
}

const std::string kSession = sessionOf(kCommands);

// The data files, with the passwords of accounts made after kBefore's made
// alike: each run draws its own.
std::vector<std::string> filesOf(const std::string& folder) {
  std::vector<std::string> files = readDataFiles(folder);
  return withPasswordsAlike(std::move(files));
}

// What is in the folder besides journals set aside.
std::vector<std::string> entriesBesidesSetAside(const std::string& folder) {
  std::vector<std::string> names = folderEntries(folder);
  std::erase_if(names, [](const std::string& name) {
    return name.starts_with(kSetAsidePrefix);
  });
  return names;
}

struct Clean {
  std::vector<std::string> after;
  std::vector<std::string> calls;
};

const std::string kHotelSession = sessionOf(kHotelCommands);

// The creating command a run said it could not keep, or "".
std::string notKept(const std::string& err) {
  std::size_t at = err.find(" was not kept: ");
  if (at == std::string::npos) return "";
  std::size_t start = err.rfind("reviews: ", at) + 9;
  return err.substr(start, at - start);
}

// Writes kBefore into `folder`; with `elsewhere`, the hotels and the
// restaurant reviews live there instead, behind links, so that the save
// works in two folders.
void prepare(const TempFolder& folder, const TempFolder* elsewhere) {
  writeDataFiles(folder.path(), kBefore);
  if (elsewhere == nullptr) return;
  for (int file : {kHotelsFile, kRestaurantReviewsFile}) {
    std::string name = folder / kDataFileNames[file];
    std::string target = *elsewhere / kDataFileNames[file];
    ASSERT_EQ(rename(name.c_str(), target.c_str()), 0);
    ASSERT_EQ(symlink(target.c_str(), name.c_str()), 0);
  }
}

// The file system a session runs on: the kernel's, or one that cannot
// exchange names, as NFS, each with the files mapped under leases; the
// failing fake is stacked on it.
const FileSystem& beneath(bool exchange) {
  static const FileSystemWithLeases leased;
  static const FileSystemWithoutExchange withoutExchange;
  static const FileSystemWithLeases leasedWithoutExchange(withoutExchange);
  return exchange ? static_cast<const FileSystem&>(leased)
                  : leasedWithoutExchange;
}

Clean cleanRun(bool exchange, const std::string& session = kSession,
               bool linked = false) {
  TempFolder folder;
  TempFolder elsewhere;
  prepare(folder, linked ? &elsewhere : nullptr);
  FailingFileSystem counted({}, beneath(exchange));
  SessionResult run = runSession(folder.path(), session, counted);
  // 1 where a command left out makes a later one refused.
  EXPECT_LE(run.exitCode, 1) << run.err;
  EXPECT_EQ(run.err, "");
  return {filesOf(folder.path()), counted.calls()};
}

}  // namespace

TEST(FailedCallsTest, AnyOneFailedCallKeepsEveryPromise) {
  struct Case {
    const char* what;
    const std::vector<std::string>& commands;
    bool exchange;
    bool linked = false;  // two of the files in a second folder
  };
  const Case cases[] = {
      {"every file changed", kCommands, true},
      {"every file changed, without exchange", kCommands, false},
      {"the hotels changed", kHotelCommands, true},
      {"every file changed, two behind links", kCommands, true, true},
  };
  for (const Case& c : cases) {
    const std::string session = sessionOf(c.commands);
    Clean clean = cleanRun(c.exchange, session, c.linked);
    const long count = static_cast<long>(clean.calls.size());
    std::cout << c.what << ": " << count << " file-system calls\n";
    ASSERT_GT(count, 30);
    std::map<std::string, std::vector<std::string>> without;
    for (long n = 1; n <= count; ++n) {
      std::string at = std::string(c.what) + ", call " + std::to_string(n) +
                       " (" + clean.calls[n - 1] + ")";
      TempFolder folder;
      TempFolder elsewhere;
      prepare(folder, c.linked ? &elsewhere : nullptr);
      FailingFileSystem failing({.failAt = {n}}, beneath(c.exchange));
      SessionResult run = runSession(folder.path(), session, failing);
      std::vector<std::string> files = filesOf(folder.path());
      bool started = run.out.find("Opcao: ") != std::string::npos;
      // A command whose journal entry could not be written was refused at
      // once: the run goes on as if it had never been typed.
      std::vector<std::string> expected = clean.after;
      if (std::string word = notKept(run.err); !word.empty()) {
        if (!without.contains(word)) {
          without[word] =
              cleanRun(c.exchange, sessionOf(c.commands, word), c.linked).after;
        }
        expected = without[word];
        EXPECT_EQ(run.exitCode, 2) << at;  // a command not kept fails the run
      }
      bool journalSaid =
          run.err.find("journal " + (folder / std::string(kJournalName))) !=
          std::string::npos;
      if (run.exitCode == 0 || (run.exitCode == 1 && journalSaid)) {
        EXPECT_EQ(files, expected) << at << ": " << run.err;
        // Only what the journal met may be said.
        EXPECT_TRUE(run.err.empty() || journalSaid) << at << ": " << run.err;
      } else {
        EXPECT_EQ(run.exitCode, 2) << at;
        EXPECT_TRUE(run.err.starts_with("reviews: ")) << at;
      }
      if (c.exchange) {
        // The six change together, however the save ended.
        EXPECT_TRUE(files == kBefore || files == expected)
            << at << ": " << run.err;
      }

      SessionResult next = runSession(folder.path(), "");
      EXPECT_EQ(next.exitCode, 0) << at << ": " << next.err;
      EXPECT_EQ(filesOf(folder.path()), started ? expected : kBefore)
          << at << ": " << run.err;
      EXPECT_EQ(entriesBesidesSetAside(folder.path()), runEntries()) << at;
      if (c.linked) {
        // A folder a link leads to that could not be locked itself is
        // locked by a lock file made there, kept as the data folder's is.
        std::vector<std::string> there = folderEntries(elsewhere.path());
        std::erase(there, "reviews.lock");
        EXPECT_EQ(there, (std::vector<std::string>{"RegistoAvaRest.txt",
                                                   "RegistoHoteis.txt"}))
            << at;
      }
    }
  }
}

TEST(FailedCallsTest, ASaveThatCannotSyncItsFolderSaysWhatItDid) {
  Clean clean = cleanRun(true);
  long lastSync = 0;
  for (long n = 1; n <= static_cast<long>(clean.calls.size()); ++n) {
    if (clean.calls[n - 1] == "fsync") lastSync = n;
  }
  TempFolder folder;
  writeDataFiles(folder.path(), kBefore);
  FailingFileSystem failing({.failAt = {lastSync}}, beneath(true));
  SessionResult run = runSession(folder.path(), kSession, failing);
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_EQ(run.err,
            "reviews: cannot sync " + folder.path() +
                ": Input/output error\n"
                "reviews: the data files were replaced, but the "
                "replacement may not outlast a power cut; the journal is kept "
                "for the next run\n");
  EXPECT_EQ(filesOf(folder.path()), clean.after);
  std::vector<std::string> kept = runEntries();
  kept.push_back(std::string(kJournalName));
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(folderEntries(folder.path()), kept);
}

// A refused exchange whose undo is refused too: said, and settled from the
// journal by the next run.
TEST(FailedCallsTest, AnUndoThatFailsIsSaidAndTheNextRunSettlesIt) {
  Clean clean = cleanRun(true);
  std::vector<long> renames;
  for (long n = 1; n <= static_cast<long>(clean.calls.size()); ++n) {
    if (clean.calls[n - 1] == "renameat2") renames.push_back(n);
  }
  // The probe, then the six placements.
  ASSERT_EQ(renames.size(), 7u);
  TempFolder folder;
  writeDataFiles(folder.path(), kBefore);
  // The fifth placement is refused, and so is the undo of the fourth, the
  // first call after it.
  FailingFileSystem failing({.failAt = {renames[5], renames[5] + 1}},
                            beneath(true));
  SessionResult run = runSession(folder.path(), kSession, failing);
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_EQ(
      run.err,
      "reviews: cannot replace " + (folder / "RegistoRest.txt") +
          ": Input/output error\n"
          "reviews: cannot restore " +
          (folder / "RegistoAvaHoteis.txt") +
          ": Input/output error\n"
          "reviews: some data files were replaced and others not; the next "
          "run settles them from the journal\n");
  SessionResult next = runSession(folder.path(), "");
  EXPECT_EQ(next.exitCode, 0) << next.err;
  EXPECT_EQ(filesOf(folder.path()), clean.after);
  EXPECT_EQ(entriesBesidesSetAside(folder.path()), runEntries());
}

// Where the filesystem cannot exchange names, a rename the kernel would
// refuse (another user's file in a sticky folder) is found before the
// first one. Run as another user, in a child, since root may rename
// anything.
TEST(FailedCallsTest, WithoutExchangeARefusedRenameIsFoundBeforeTheFirst) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to make other users' files";
  TempFolder folder;
  ASSERT_EQ(chmod(folder.path().c_str(), 01777), 0);
  writeDataFiles(folder.path(), kBefore);
  for (const char* name : kDataFileNames) {
    chmod((folder / name).c_str(), 0666);
    ASSERT_EQ(chown((folder / name).c_str(), 65534, 65534), 0);
  }
  ASSERT_EQ(chown((folder / "RegistoAvaRest.txt").c_str(), 65533, 65533), 0);
  int report[2];
  ASSERT_EQ(pipe(report), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(report[0]);
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(100);
    SessionResult run = runSession(folder.path(), kSession, beneath(false));
    std::string said = std::to_string(run.exitCode) + "\n" + run.err;
    _exit(write(report[1], said.data(), said.size()) ==
                  static_cast<ssize_t>(said.size())
              ? 0
              : 101);
  }
  close(report[1]);
  std::string said;
  char buffer[4096];
  ssize_t got;
  while ((got = read(report[0], buffer, sizeof buffer)) > 0) {
    said.append(buffer, static_cast<std::size_t>(got));
  }
  close(report[0]);
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(said, "2\nreviews: cannot replace " +
                      (folder / "RegistoAvaRest.txt") +
                      ": it belongs to another user, in a folder where only "
                      "a file's owner may replace it\n"
                      "reviews: no data file was replaced\n");
  EXPECT_EQ(readDataFiles(folder.path()), kBefore);
}

// The mark a save writes before its first replacement is what lets the next
// run tell the files' states apart after a death among the replacements: a
// save that cannot make it durable replaces nothing, and the journal brings
// every command back.
TEST(FailedCallsTest, ASaveThatCannotMarkTheJournalReplacesNoFile) {
  Clean clean = cleanRun(true);
  std::vector<long> renames;
  for (long n = 1; n <= static_cast<long>(clean.calls.size()); ++n) {
    if (clean.calls[n - 1] == "renameat2") renames.push_back(n);
  }
  ASSERT_EQ(renames.size(), 7u);  // the probe, then the six placements
  long markWrite = 0;
  long markSync = 0;
  for (long n = renames[0] + 1; n < renames[1]; ++n) {
    if (clean.calls[n - 1] == "write") markWrite = n;
    if (clean.calls[n - 1] == "fdatasync") markSync = n;
  }
  ASSERT_GT(markWrite, 0);
  ASSERT_GT(markSync, markWrite);
  struct Case {
    const char* what;
    std::vector<long> failAt;
  };
  // A failed sync writes the journal anew, through a temporary: failing
  // the first call after it as well leaves the mark unsafe.
  const Case cases[] = {
      {"the mark cannot be written", {markWrite}},
      {"the mark cannot be synced, nor the journal written anew",
       {markSync, markSync + 1}},
  };
  for (const Case& c : cases) {
    TempFolder folder;
    writeDataFiles(folder.path(), kBefore);
    FailingFileSystem failing({.failAt = c.failAt}, beneath(true));
    SessionResult run = runSession(folder.path(), kSession, failing);
    EXPECT_EQ(run.exitCode, 2) << c.what;
    EXPECT_TRUE(run.err.ends_with("reviews: no data file was replaced\n"))
        << c.what << ": " << run.err;
    EXPECT_EQ(filesOf(folder.path()), kBefore) << c.what;
    SessionResult next = runSession(folder.path(), "");
    EXPECT_EQ(next.exitCode, 0) << c.what << ": " << next.err;
    EXPECT_EQ(filesOf(folder.path()), clean.after) << c.what;
    EXPECT_EQ(entriesBesidesSetAside(folder.path()), runEntries()) << c.what;
  }
}
