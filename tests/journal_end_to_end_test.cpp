// The journal between two processes, shown on the real binary: a journal
// planted by someone else, damage in the middle of one, data files changed
// after a run died, and a journal that cannot be written while a run goes
// on. Each run that dies is killed for real; each next run is a new process.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <sstream>

#include "app/command_loop.h"
#include "app/journal_check.h"
#include "core/console.h"
#include "storage/data_file_names.h"
#include "storage/journal.h"
#include "testing/failing_file_system.h"
#include "testing/process.h"
#include "testing/session.h"

namespace {

constexpr std::string_view kPrompt = "Opcao: ";
constexpr uid_t kNobody = 65534;
const std::string kLogin = "LOGIN\nbob\nABCDEF\n";
const std::string kAccounts = "bob\nbob@x\nABCDEF\n";
const std::string kAddMar = "AH\nFaro\nMar\nPraia\n4\n80\n";
const std::string kRateMar = "RH\nFaro\nMar\n5\nBom\n";
const std::string kAddSol = "AH\nFaro\nSol\nCentro\n3\n60\n";
const std::string kRegisterRui = "RG\nrui\nRui\nRua\nrui@x\n";
const std::string kRestaurants = "Porto\nTasca\nRua\nTipica\n12\n";

std::vector<std::string> startingFiles() {
  return {"", kAccounts, "", "", kRestaurants, ""};
}

std::vector<std::string> setAsideIn(const std::string& folder) {
  std::vector<std::string> found;
  for (const std::string& name : folderEntries(folder)) {
    if (name.starts_with(kSetAsidePrefix)) found.push_back(name);
  }
  return found;
}

// A run that logs in, makes `commands` one by one (each seen through to its
// next menu) and is then killed: its journal is all that is left of them.
void runAndKill(const std::string& folder,
                const std::vector<std::string>& commands) {
  RunningProgram run(folder);
  run.send(kLogin);
  ASSERT_TRUE(run.waitForOutput(kPrompt, 2));
  for (std::size_t i = 0; i < commands.size(); ++i) {
    run.send(commands[i]);
    ASSERT_TRUE(run.waitForOutput(kPrompt, static_cast<int>(i) + 3));
  }
  run.signal(SIGKILL);
  run.finish();
  ASSERT_TRUE(fileExists(folder + "/" + std::string(kJournalName)));
}

// A run of `input`, in a child, killed (SIGKILL) right before its first
// call on the file system once `now()` holds.
void killedWhen(const std::string& folder, const std::string& input,
                const std::function<bool()>& now) {
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    FailingFileSystem killing({.before = [&](const std::string&, long) {
      if (now()) raise(SIGKILL);
    }});
    runSession(folder, input, killing);
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
}

// A folder the user may not write to can still be locked, through a lock
// file that is theirs.
void givenLockFile(const std::string& folder) {
  const std::string lock = folder + "/reviews.lock";
  writeFile(lock, "");
  ASSERT_EQ(chown(lock.c_str(), kNobody, kNobody), 0);
  ASSERT_EQ(chmod(lock.c_str(), 0600), 0);
}

// The journal a planted one would be: a mark of the six files as they are,
// and one command adding a hotel.
std::string plantedJournal(const std::vector<std::string>& files) {
  Fingerprints prints;
  for (int file = 0; file < kDataFileCount; ++file) {
    prints[file] = fingerprintOf(files[file]);
  }
  StringList hotel = listOf({"Faro", "Planted", "x", "1", "1"});
  const JournalChain chains[] = {{kHotelsFile, hotel.getHead()}};
  RunId planter;
  planter.bytes.fill(0x77);
  return journalHeader(planter) + markEntry({}, prints) +
         commandEntry({planter, 1}, "AH", chains);
}

}  // namespace

// Someone who may write to the data folder replaces a data file with a link
// to a file of root's and plants a journal that fits: a run as root must
// not write through the link for them. A journal is trusted only from the
// running user or root, and only one that nobody else may write.
TEST(JournalEndToEndTest, APlantedJournalIsSetAsideUnapplied) {
  struct Case {
    const char* what;
    uid_t journalOwner;
    mode_t mode;
    uid_t folderOwner;
    bool applied;
  } cases[] = {
      {"another user's journal that others may write", kNobody, 0666, 0, false},
      {"root's journal that others may write", 0, 0666, 0, false},
      {"root's own journal", 0, 0600, 0, true},
  };
  for (const Case& c : cases) {
    TempFolder folder;
    TempFolder elsewhere;
    const std::string target = elsewhere / "hotels";
    const std::string hotels = "Lisboa\nTivoli\nCentral\n5\n120\n";
    writeFile(target, hotels);
    chmod(target.c_str(), 0644);
    std::vector<std::string> files = startingFiles();
    for (int file = 0; file < kDataFileCount; ++file) {
      if (file != kHotelsFile)
        writeFile(folder / kDataFileNames[file], files[file]);
    }
    ASSERT_EQ(symlink(target.c_str(), (folder / "RegistoHoteis.txt").c_str()),
              0);
    files[kHotelsFile] = hotels;
    const std::string journal = folder / std::string(kJournalName);
    writeFile(journal, plantedJournal(files));
    ASSERT_EQ(chmod(journal.c_str(), c.mode), 0);
    ASSERT_EQ(chown(journal.c_str(), c.journalOwner, c.journalOwner), 0);
    ASSERT_EQ(chown(folder.path().c_str(), c.folderOwner, c.folderOwner), 0);

    ProcessResult result = runProgram(folder.path(), "E\n");
    EXPECT_EQ(result.exitCode, 0) << c.what << ": " << result.err;
    bool planted = readFile(target).find("Planted") != std::string::npos;
    EXPECT_EQ(planted, c.applied) << c.what;
    std::vector<std::string> aside = setAsideIn(folder.path());
    if (c.applied) {
      EXPECT_EQ(result.err,
                "reviews: brought back 1 command of an earlier run\n"
                "reviews: brought back: AH Faro, Planted\n")
          << c.what;
      EXPECT_TRUE(aside.empty()) << c.what;
      continue;
    }
    ASSERT_EQ(aside.size(), 1u) << c.what;
    EXPECT_TRUE(
        result.err.starts_with("reviews: the journal reviews.journal "
                               "was not applied: "))
        << result.err;
    EXPECT_TRUE(result.err.ends_with("; it is kept as " + aside[0] + "\n"))
        << result.err;
    EXPECT_EQ(readFile(folder / aside[0]), plantedJournal(files)) << c.what;
  }
}

// A journal of another user's that nobody else may write is their work:
// the run neither applies it nor sets it aside, but stops and says who
// must settle it, for root as for anyone else.
TEST(JournalEndToEndTest, AnotherUsersJournalStopsTheRun) {
  struct Case {
    uid_t runner;
    uid_t journalOwner;
    std::string owner;  // as said
  } cases[] = {
      {0, kNobody, "nobody"},
      {kNobody, 4321, "'#4321'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.owner);
    TempFolder folder;
    writeDataFiles(folder.path(), startingFiles());
    const std::string journal = folder / std::string(kJournalName);
    writeFile(journal, plantedJournal(startingFiles()));
    ASSERT_EQ(chmod(journal.c_str(), 0600), 0);
    ASSERT_EQ(chown(journal.c_str(), c.journalOwner, c.journalOwner), 0);
    if (c.runner != 0) {
      for (const std::string& name : folderEntries(folder.path())) {
        if (name == kJournalName) continue;
        ASSERT_EQ(chown((folder / name).c_str(), c.runner, c.runner), 0);
      }
      ASSERT_EQ(chown(folder.path().c_str(), c.runner, c.runner), 0);
    }
    ProcessResult run = runProgram(folder.path(), "E\n", {.user = c.runner});
    EXPECT_EQ(run.exitCode, 2);
    std::string name = c.owner.starts_with("'") ? "4321" : c.owner;
    EXPECT_EQ(run.err, "reviews: the journal reviews.journal belongs to " +
                           name +
                           ", not to this user; it is theirs to settle: sudo "
                           "-u " +
                           c.owner + " reviews\n");
    EXPECT_EQ(readFile(journal), plantedJournal(startingFiles()));
    struct stat info;
    ASSERT_EQ(stat(journal.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, c.journalOwner);
    EXPECT_TRUE(setAsideIn(folder.path()).empty());
    EXPECT_EQ(readDataFiles(folder.path()), startingFiles());
  }
}

// A journal that must be set aside but cannot be stops the run before
// anything is read or written.
TEST(JournalEndToEndTest, AJournalThatCannotBeSetAsideStopsTheRun) {
  TempFolder folder;
  writeDataFiles(folder.path(), startingFiles());
  const std::string journal = folder / std::string(kJournalName);
  writeFile(journal, plantedJournal(startingFiles()));
  ASSERT_EQ(chown(journal.c_str(), 1234, 1234), 0);
  ASSERT_EQ(chmod(journal.c_str(), 0666), 0);  // anyone's: set aside
  givenLockFile(folder.path());
  ASSERT_EQ(chmod(folder.path().c_str(), 0755), 0);
  ProcessResult result =
      runProgram(folder.path(), kLogin + kAddMar + "E\n", {.user = kNobody});
  EXPECT_EQ(result.exitCode, 2);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err,
            "reviews: cannot set aside the journal reviews.journal: "
            "Permission denied\n");
  EXPECT_EQ(readDataFiles(folder.path()), startingFiles());
  EXPECT_TRUE(fileExists(journal));
}

// Root never runs in a user's folder, so it neither applies nor sets aside
// the journal that user's run left; the user's own next run brings it back.
TEST(JournalEndToEndTest, RootLeavesAUsersJournalToThem) {
  TempFolder folder;
  writeDataFiles(folder.path(), startingFiles());
  const std::string journal = folder / std::string(kJournalName);
  writeFile(journal, plantedJournal(startingFiles()));
  ASSERT_EQ(chmod(journal.c_str(), 0600), 0);
  for (const std::string& name : folderEntries(folder.path())) {
    ASSERT_EQ(chown((folder / name).c_str(), kNobody, kNobody), 0);
  }
  ASSERT_EQ(chown(folder.path().c_str(), kNobody, kNobody), 0);
  ProcessResult root = runProgram(folder.path(), "E\n");
  EXPECT_EQ(root.exitCode, 2);
  EXPECT_EQ(readFile(journal), plantedJournal(startingFiles()));
  EXPECT_TRUE(setAsideIn(folder.path()).empty());
  ProcessResult next = runProgram(folder.path(), "E\n", {.user = kNobody});
  EXPECT_EQ(next.exitCode, 0) << next.err;
  EXPECT_EQ(next.err,
            "reviews: brought back 1 command of an earlier run\n"
            "reviews: brought back: AH Faro, Planted\n");
  EXPECT_NE(readDataFiles(folder.path())[kHotelsFile].find("Planted"),
            std::string::npos);
}

// A flipped bit in the first of four commands: none of them may be lost,
// and the run must say so.
TEST(JournalEndToEndTest, DamageInTheMiddleIsCountedAndKept) {
  TempFolder folder;
  writeDataFiles(folder.path(), startingFiles());
  runAndKill(folder.path(), {kAddMar, kRateMar, kAddSol, kRegisterRui});
  const std::string journal = folder / std::string(kJournalName);
  std::string bytes = readFile(journal);
  std::size_t first = bytes.find(kEntryMarker, bytes.find(kEntryMarker) + 1);
  ASSERT_NE(first, std::string::npos);
  bytes[first + 30] ^= 0x04;
  writeFile(journal, bytes);

  ProcessResult next = runProgram(folder.path(), "E\n");
  EXPECT_EQ(next.exitCode, 0);
  std::vector<std::string> aside = setAsideIn(folder.path());
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(next.err,
            "reviews: the journal reviews.journal is damaged: 1 entry could "
            "not be read, and 3 commands after the damage were not applied\n"
            "reviews: what was not applied is kept in " +
                aside[0] +
                "; to apply it, leave this run with E, then run 'reviews "
                "--recover " +
                aside[0] + "'\n");
  EXPECT_EQ(readDataFiles(folder.path()), startingFiles());
  JournalContents kept =
      parseJournal(readFile(folder / aside[0]), JournalCheck());
  ASSERT_EQ(kept.commands.size(), 4u);
  EXPECT_TRUE(kept.commands[0].unreadable);
  EXPECT_EQ(JournalCheck().describe(kept.commands[3]), "RG rui");
}

// A registration is two records in two files. A run killed between placing
// the profile and the account, then a run killed once it has settled that:
// the third run gives the accounts file the account, once, and the
// profiles file nothing, since each file is given only what it lacks.
TEST(JournalEndToEndTest, ARegistrationCarriedOnKeepsBothItsRecords) {
  TempFolder folder;
  writeDataFiles(folder.path(), startingFiles());
  const std::string profiles = folder / "BaseDados.txt";
  killedWhen(folder.path(), kRegisterRui + "E\n", [&] {
    return readFile(profiles).find("rui") != std::string::npos;
  });
  ASSERT_EQ(readDataFiles(folder.path())[kAccountsFile], kAccounts);

  RunningProgram settling(folder.path());
  ASSERT_TRUE(settling.waitForOutput(kPrompt));
  settling.signal(SIGKILL);
  ProcessResult second = settling.finish();
  EXPECT_EQ(second.err,
            "reviews: brought back 1 command of an earlier run\n"
            "reviews: brought back: RG rui\n");

  ProcessResult third = runProgram(folder.path(), "E\n");
  EXPECT_EQ(third.exitCode, 0) << third.err;
  EXPECT_EQ(third.err,
            "reviews: brought back 1 command of an earlier run\n"
            "reviews: brought back: RG rui\n");
  std::vector<std::string> files = readDataFiles(folder.path());
  EXPECT_EQ(files[kProfilesFile], "rui\nRui\nRua\nrui@x\n");
  EXPECT_EQ(occurrences(files[kAccountsFile], "rui\nrui@x\n"), 1)
      << files[kAccountsFile];
  EXPECT_TRUE(files[kAccountsFile].starts_with(kAccounts));
  EXPECT_TRUE(setAsideIn(folder.path()).empty());
}

// What was kept aside comes back on request, each entry as its command
// would be made now, and only once.
TEST(JournalEndToEndTest, RecoverAppliesWhatWasKeptAside) {
  TempFolder folder;
  writeDataFiles(folder.path(), startingFiles());
  runAndKill(folder.path(), {kAddMar, kRateMar, kAddSol, kRegisterRui});
  const std::string journal = folder / std::string(kJournalName);
  std::string bytes = readFile(journal);
  bytes[bytes.find(kEntryMarker, bytes.find(kEntryMarker) + 1) + 30] ^= 0x04;
  writeFile(journal, bytes);
  ASSERT_EQ(runProgram(folder.path(), "E\n").exitCode, 0);
  const std::string aside = setAsideIn(folder.path()).at(0);

  // Not while a journal of an earlier run is there to settle.
  writeFile(journal, "");
  ProcessResult early =
      runProgram(folder.path(), "", {.arguments = {"--recover", aside}});
  EXPECT_EQ(early.exitCode, 2);
  EXPECT_EQ(early.err, "reviews: cannot recover " + aside +
                           ": the journal reviews.journal of an earlier run is "
                           "not settled yet; run reviews once to settle it\n");
  unlink(journal.c_str());

  ProcessResult recovered =
      runProgram(folder.path(), "", {.arguments = {"--recover", aside}});
  EXPECT_EQ(recovered.exitCode, 1);
  EXPECT_EQ(recovered.out,
            "entry 1 (unreadable): refused: it could not be read\n"
            "entry 2 (RH Faro, Mar): refused: the hotel is not known\n"
            "entry 3 (AH Faro, Sol): applied\n"
            "entry 4 (RG rui): applied\n");
  EXPECT_EQ(recovered.err, "");
  std::vector<std::string> files = readDataFiles(folder.path());
  EXPECT_EQ(files[kHotelsFile], "Faro\nSol\nCentro\n3\n60\n");
  EXPECT_EQ(files[kProfilesFile], "rui\nRui\nRua\nrui@x\n");
  EXPECT_TRUE(fileExists(folder / (aside + ".recovered")));
  EXPECT_FALSE(fileExists(folder / aside));

  // Applied once: the file is gone by its name, and the same incident
  // under any name, the retired file itself too, is known by its bytes.
  ProcessResult again =
      runProgram(folder.path(), "", {.arguments = {"--recover", aside}});
  EXPECT_EQ(again.exitCode, 2);
  EXPECT_EQ(again.err,
            "reviews: cannot read " + aside + ": No such file or directory\n");
  writeFile(folder / "copy", readFile(folder / (aside + ".recovered")));
  ASSERT_EQ(chmod((folder / "copy").c_str(), 0600), 0);
  for (const std::string& name : {std::string("copy"), aside + ".recovered"}) {
    ProcessResult twice =
        runProgram(folder.path(), "", {.arguments = {"--recover", name}});
    EXPECT_EQ(twice.exitCode, 2);
    EXPECT_EQ(twice.out, "");
    EXPECT_EQ(twice.err, "reviews: cannot recover " + name +
                             ": it was recovered already, as " + aside +
                             ".recovered\n");
  }
  EXPECT_EQ(readDataFiles(folder.path()), files);
  EXPECT_TRUE(fileExists(folder / "copy"));
}

// --recover takes a file under the trust a journal has: never through a
// link, never one another user owns or others may write, and only a
// journal. Each is refused in one line and left where it is, unrenamed.
TEST(JournalEndToEndTest, RecoverRefusesAFileItMayNotTrust) {
  struct Case {
    std::string name;
    std::string content;
    uid_t owner;
    mode_t mode;
    std::string why;
  };
  const std::string journal = plantedJournal(startingFiles());
  const std::string restaurants = kDataFileNames[kRestaurantsFile];
  const std::vector<Case> cases = {
      {"link", "", 0, 0600, "it is a symbolic link; name the file itself"},
      {"theirs", journal, kNobody, 0666,
       "users other than its owner may write to it"},
      {"private", journal, kNobody, 0600,
       "it belongs to user 65534, who may not write this run's data"},
      {restaurants, kRestaurants, 0, 0644,
       "it is not a journal of this program"},
      {"no-magic", journal.substr(4), 0, 0600,
       "it is not a journal of this program"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    writeDataFiles(folder.path(), startingFiles());
    const std::string file = folder / c.name;
    if (c.name == "link") {
      writeFile(folder / "target", journal);
      ASSERT_EQ(chmod((folder / "target").c_str(), 0600), 0);
      ASSERT_EQ(symlink("target", file.c_str()), 0);
    } else {
      writeFile(file, c.content);
      ASSERT_EQ(chown(file.c_str(), c.owner, c.owner), 0);
      ASSERT_EQ(chmod(file.c_str(), c.mode), 0);
    }
    ProcessResult run =
        runProgram(folder.path(), "", {.arguments = {"--recover", c.name}});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err,
              "reviews: cannot recover " + c.name + ": " + c.why + "\n");
    struct stat info;
    EXPECT_EQ(lstat(file.c_str(), &info), 0);
    EXPECT_FALSE(fileExists(file + ".recovered"));
    EXPECT_EQ(readDataFiles(folder.path()), startingFiles());
  }
}

// A recovery ends as a session does: everything applied, 0; its output
// lost, 2 and said, the entries saved all the same; the file retired
// either way, and nothing else left in the folder.
TEST(JournalEndToEndTest, ARecoveryEndsWithItsOutputFilesAndCode) {
  struct Case {
    const char* what;
    std::string output;  // where standard output goes; empty: captured
    int exitCode;
    std::string out;
    std::string err;
  } cases[] = {
      {"every entry applied", "", 0, "entry 1 (AH Faro, Planted): applied\n",
       ""},
      {"its output lost", "/dev/full", 2, "",
       "reviews: cannot write standard output: No space left on device\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder folder;
    writeDataFiles(folder.path(), startingFiles());
    writeFile(folder / "aside", plantedJournal(startingFiles()));
    ASSERT_EQ(chmod((folder / "aside").c_str(), 0600), 0);
    ProcessResult run = runProgram(
        folder.path(), "",
        {.standardOutput = c.output, .arguments = {"--recover", "aside"}});
    EXPECT_EQ(run.exitCode, c.exitCode);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, c.err);
    std::vector<std::string> files = startingFiles();
    files[kHotelsFile] = "Faro\nPlanted\nx\n1\n1\n";
    EXPECT_EQ(readDataFiles(folder.path()), files);
    std::vector<std::string> entries = runEntries();
    entries.push_back("aside.recovered");
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(folderEntries(folder.path()), entries);
  }
}

namespace {

// A --recover of `file` in `folder`, in-process on `fs`: its exit code.
int recoverIn(const std::string& folder, const std::string& file,
              const FileSystem& fs) {
  std::istringstream in;
  std::ostringstream out, err;
  Console console(in, out);
  return runRecovery(console, err, folder, folder + "/" + file, fs);
}

}  // namespace

// A --recover killed at any one of its calls, then a run, then the file
// recovered again if it is still there, then a run: each entry is applied
// once, as one --recover that is never killed applies it.
TEST(JournalEndToEndTest, ARecoverKilledAnywhereAppliesEachEntryOnce) {
  const std::string aside = std::string(kSetAsidePrefix) + "kept";
  TempFolder made;
  writeDataFiles(made.path(), startingFiles());
  runAndKill(made.path(), {kAddMar, kRateMar, kAddSol, kRateMar});
  const std::string kept = readFile(made / std::string(kJournalName));
  auto fresh = [&](TempFolder& folder) {
    writeDataFiles(folder.path(), startingFiles());
    writeFile(folder / aside, kept);
    ASSERT_EQ(chmod((folder / aside).c_str(), 0600), 0);
  };
  TempFolder whole;
  fresh(whole);
  FailingFileSystem counting;
  ASSERT_EQ(recoverIn(whole.path(), aside, counting), 0);
  const long calls = static_cast<long>(counting.calls().size());
  const std::vector<std::string> once = readDataFiles(whole.path());
  ASSERT_GT(calls, 20);

  for (long call = 1; call <= calls; ++call) {
    SCOPED_TRACE("killed at call " + std::to_string(call));
    TempFolder folder;
    fresh(folder);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      FailingFileSystem killing({.before = [&](const std::string&, long at) {
        if (at == call) raise(SIGKILL);
      }});
      recoverIn(folder.path(), aside, killing);
      _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_EQ(runProgram(folder.path(), "E\n").exitCode, 0);
    if (fileExists(folder / aside)) {
      ProcessResult again =
          runProgram(folder.path(), "", {.arguments = {"--recover", aside}});
      EXPECT_LE(again.exitCode, 1) << again.err;
    }
    ASSERT_EQ(runProgram(folder.path(), "E\n").exitCode, 0);
    EXPECT_EQ(readDataFiles(folder.path()), once);
  }
}

// A data file changed after the run died holds back only the commands that
// touch it (and those that need what they hold); the rest comes back.
TEST(JournalEndToEndTest, AChangedFileHoldsBackOnlyWhatTouchesIt) {
  const std::string kAllFour =
      "reviews: brought back: AH Faro, Mar\n"
      "reviews: brought back: RH Faro, Mar\n"
      "reviews: brought back: AH Faro, Sol\n"
      "reviews: brought back: RG rui\n";
  struct Case {
    const char* what;
    int file;
    std::function<std::string(const std::string&)> change;
    std::size_t broughtBack;
    std::string err;
  } cases[] = {
      {"restaurants converted to CR LF", kRestaurantsFile,
       [](const std::string& text) {
         std::string crlf;
         for (char c : text)
           crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
         return crlf;
       },
       4, "reviews: brought back 4 commands of an earlier run\n" + kAllFour},
      {"a line added to the restaurant reviews", kRestaurantReviewsFile,
       [](const std::string& text) { return text + "by hand\n"; }, 4,
       "reviews: brought back 4 commands of an earlier run\n" + kAllFour},
      {"a line added to the hotels", kHotelsFile,
       [](const std::string& text) { return text + "by hand\n"; }, 1,
       "reviews: brought back 1 command of an earlier run\n"
       "reviews: brought back: RG rui\n"
       "reviews: RegistoHoteis.txt changed since the journal of an earlier run "
       "was written: 2 commands touching it were not applied\n"
       "reviews: RH Faro, Mar: the hotel is not known; not applied\n"},
  };
  for (const Case& c : cases) {
    TempFolder folder;
    writeDataFiles(folder.path(), startingFiles());
    runAndKill(folder.path(), {kAddMar, kRateMar, kAddSol, kRegisterRui});
    const std::string path = folder / kDataFileNames[c.file];
    const std::string changed = c.change(readFile(path));
    writeFile(path, changed);

    ProcessResult next = runProgram(folder.path(), "E\n");
    EXPECT_EQ(next.exitCode, 0) << c.what;
    std::vector<std::string> aside = setAsideIn(folder.path());
    std::string err = c.err;
    if (c.broughtBack < 4) {
      ASSERT_EQ(aside.size(), 1u) << c.what;
      err +=
          "reviews: what was not applied is kept in " + aside[0] +
          "; to apply it, leave this run with E, then run 'reviews --recover " +
          aside[0] + "'\n";
    }
    EXPECT_EQ(next.err, err) << c.what;
    std::vector<std::string> files = readDataFiles(folder.path());
    EXPECT_EQ(files[kProfilesFile], "rui\nRui\nRua\nrui@x\n") << c.what;
    if (c.broughtBack == 4) {
      EXPECT_EQ(files[kHotelsFile],
                "Faro\nMar\nPraia\n4\n80\nFaro\nSol\nCentro\n3\n60\n")
          << c.what;
      EXPECT_EQ(files[kHotelReviewsFile], "Faro\nMar\n5\nBom\n") << c.what;
    } else {
      EXPECT_EQ(files[kHotelsFile], changed) << c.what;
      EXPECT_EQ(parseJournal(readFile(folder / aside[0]), JournalCheck())
                    .commands.size(),
                3u);
    }
  }
}

// A command whose journal entry cannot be written is not made: refused at
// once, by name, and later commands see the data without it.
TEST(JournalEndToEndTest, ACommandThatCannotBeKeptIsRefusedAtOnce) {
  TempFolder folder;
  writeDataFiles(folder.path(), startingFiles());
  // Room for the messages, not for the journal's first entries; output goes
  // to a pipe, which the limit does not bind.
  RunningProgram run(folder.path(), {.fileSizeBytes = 150});
  run.send(kLogin + kAddMar);
  ASSERT_TRUE(run.waitForOutput(kPrompt, 3));
  EXPECT_EQ(run.errorsSoFar(),
            "reviews: AH was not kept: cannot write the journal "
            "reviews.journal: File too large\n");
  run.send(kRateMar + "E\n");
  ProcessResult result = run.finish();
  // The hotel was never made, so rating it is refused; a command not kept
  // fails the run, and that wins over the refusal.
  EXPECT_TRUE(result.out.ends_with("hotel unavaible")) << result.out;
  EXPECT_EQ(result.exitCode, 2);
  EXPECT_EQ(readDataFiles(folder.path()), startingFiles());
  EXPECT_EQ(folderEntries(folder.path()), runEntries());
}

// A folder that cannot take a journal is said before the first menu, and
// every creating command is refused.
TEST(JournalEndToEndTest, AFolderThatCannotTakeAJournalIsSaidAtStart) {
  TempFolder folder;
  writeDataFiles(folder.path(), startingFiles());
  givenLockFile(folder.path());
  ASSERT_EQ(chmod(folder.path().c_str(), 0555), 0);
  RunningProgram run(folder.path(), {.user = kNobody});
  ASSERT_TRUE(run.waitForOutput(kPrompt));
  char* resolved = realpath(folder.path().c_str(), nullptr);
  const std::string name = resolved;
  free(resolved);
  EXPECT_EQ(run.errorsSoFar(),
            "reviews: the data folder " + name +
                " cannot take a journal: Permission denied; commands that add "
                "anything cannot be kept and will be refused\n");
  run.send(kLogin + kAddMar);
  ASSERT_TRUE(run.waitForOutput(kPrompt, 3));
  EXPECT_NE(run.errorsSoFar().find("reviews: AH was not kept"),
            std::string::npos);
  run.send("E\n");
  ProcessResult ended = run.finish();
  EXPECT_EQ(ended.exitCode, 2);  // nor can the six files be saved
  chmod(folder.path().c_str(), 0700);
  EXPECT_EQ(readDataFiles(folder.path()), startingFiles());
}

// On a full disk the command is refused; once room is freed, the next one
// is kept, and survives a kill.
TEST(JournalEndToEndTest, OnceRoomIsFreedTheNextCommandIsKept) {
  TempFolder scratch;
  const std::string folder = scratch / "disk";
  mkdir(folder.c_str(), 0700);
  if (mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=256k") != 0) {
    GTEST_SKIP() << "cannot mount a small filesystem here";
  }
  writeDataFiles(folder, startingFiles());
  {
    std::ofstream filler(folder + "/filler");
    std::string block(4096, 'x');
    while (filler.write(block.data(), block.size())) {
    }
  }
  RunningProgram run(folder);
  run.send(kLogin + kAddMar);
  ASSERT_TRUE(run.waitForOutput(kPrompt, 3));
  EXPECT_EQ(run.errorsSoFar(),
            "reviews: AH was not kept: cannot write the journal "
            "reviews.journal: No space left on device\n");
  unlink((folder + "/filler").c_str());
  run.send(kAddSol);
  ASSERT_TRUE(run.waitForOutput(kPrompt, 4));
  run.signal(SIGKILL);
  run.finish();
  ProcessResult next = runProgram(folder, "E\n");
  EXPECT_EQ(next.err,
            "reviews: brought back 1 command of an earlier run\n"
            "reviews: brought back: AH Faro, Sol\n");
  EXPECT_EQ(readDataFiles(folder)[kHotelsFile], "Faro\nSol\nCentro\n3\n60\n");
  umount2(folder.c_str(), MNT_DETACH);
}
