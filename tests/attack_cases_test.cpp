// Attacks on a data folder, one row each: someone who may write the folder,
// another user's files and links, a second run, a kill at the worst call, a
// crafted journal. Each row readies a scratch folder, makes its runs of the
// real binary and checks what they printed, their exit codes and what they
// left on disk. The binary is the one this build made, or the one
// REVIEWS_BUILT_PROGRAM names, so that the table can be run against another
// build. Rows that make other users' files need root; rows that kill a run
// at a chosen call, or read the order of its calls, need strace.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <sstream>

#include "storage/data_file_names.h"
#include "storage/journal.h"
#include "storage/journal_format.h"
#include "storage/journal_settling.h"
#include "testing/journal_helpers.h"
#include "testing/process.h"
#include "testing/session.h"

namespace {

constexpr std::string_view kPrompt = "Opcao: ";
constexpr uid_t kSomeone = 65534;
const std::string kLogin = "LOGIN\nbob\nABCDEF\n";
const std::string kAccounts = "bob\nbob@x\nABCDEF\n";
const std::string kMar = "Faro\nMar\nPraia\n4\n80\n";
const std::string kAddMar = "AH\n" + kMar;
const std::string kAddSol = "AH\nFaro\nSol\nCentro\n3\n60\n";
const std::string kRateMar = "RH\nFaro\nMar\n5\nBom\n";
const std::string kMarReview = "Faro\nMar\n5\nBom\n";
const std::string kRegisterRui = "RG\nrui\nRui\nRua\nrui@x\n";
const std::string kRegisterAna = "RG\nana\nAna\nRua\nana@x\nE\n";
const std::string kRestaurants = "Porto\nTasca\nRua\nTipica\n12\n";

// What a row needs of the machine it runs on.
enum Needs { kNothing = 0, kRoot = 1, kTracer = 2 };

std::vector<std::string> startingFiles() {
  return {"", kAccounts, "", "", kRestaurants, ""};
}

std::vector<std::string> withMar() {
  std::vector<std::string> files = startingFiles();
  files[kHotelsFile] = kMar;
  return files;
}

std::string realPathOf(const std::string& path) {
  char* resolved = realpath(path.c_str(), nullptr);
  std::string result = resolved ? resolved : path;
  free(resolved);
  return result;
}

uid_t ownerOf(const std::string& path) {
  struct stat info;
  EXPECT_EQ(lstat(path.c_str(), &info), 0) << path;
  return info.st_uid;
}

bool isLink(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

std::string nameOf(uid_t user) {
  const struct passwd* entry = getpwuid(user);
  return entry != nullptr ? entry->pw_name : std::to_string(user);
}

std::string withCrLf(const std::string& text) {
  std::string converted;
  for (char c : text)
    converted += c == '\n' ? std::string("\r\n") : std::string(1, c);
  return converted;
}

bool tracerWorks() {
  static const bool works =
      std::system("strace -qqq -o /dev/null true >/dev/null 2>&1") == 0;
  return works;
}

// The words that run a program under the tracer, following its children,
// with `arguments`. A leak check cannot work under a tracer, so a build
// with sanitizers makes none in a traced run.
std::vector<std::string> underTracer(std::vector<std::string> arguments) {
  const char* sanitizer = std::getenv("ASAN_OPTIONS");
  std::vector<std::string> words = {
      "env",
      "ASAN_OPTIONS=" + std::string(sanitizer ? sanitizer : "") +
          ":detect_leaks=0",
      "strace", "-f", "-qqq"};
  words.insert(words.end(), arguments.begin(), arguments.end());
  return words;
}

// A data folder and what the runs in it did, with the ways to set it up
// that the rows share.
struct Scene {
  std::unique_ptr<TempFolder> data = std::make_unique<TempFolder>();
  TempFolder elsewhere;  // another folder: a link's target, a second run's
  TempFolder scratch;    // the tracer's logs, a file two folders share
  std::string program;   // empty: the one this build made
  std::vector<ProcessResult> runs;
  std::map<std::string, std::string> kept;  // what a row noted for its check

  Scene() {
    const char* chosen = std::getenv("REVIEWS_BUILT_PROGRAM");
    if (chosen != nullptr) program = chosen;
  }

  const std::string& folder() const { return data->path(); }
  std::string operator/(std::string_view name) const { return *data / name; }
  // A new data folder, for a row's next case.
  void fresh() { data = std::make_unique<TempFolder>(); }

  ProcessOptions with(ProcessOptions options) const {
    options.program = program;
    return options;
  }

  ProcessResult run(std::string_view input, ProcessOptions options = {}) {
    return runIn(folder(), input, options);
  }
  ProcessResult runIn(const std::string& where, std::string_view input,
                      ProcessOptions options = {}) {
    runs.push_back(runProgram(where, input, with(options)));
    return runs.back();
  }
  ProcessResult recover(const std::string& file, uid_t user = 0) {
    return run("", {.arguments = {"--recover", file}, .user = user});
  }

  // A run of `commands`, each seen through to the menu after it, then
  // killed: its journal is all that is left of them.
  void runAndKill(const std::vector<std::string>& commands,
                  ProcessOptions options = {}, const std::string& where = "") {
    RunningProgram live(where.empty() ? folder() : where, with(options));
    ASSERT_TRUE(live.waitForOutput(kPrompt));
    for (std::size_t i = 0; i < commands.size(); ++i) {
      live.send(commands[i]);
      ASSERT_TRUE(live.waitForOutput(kPrompt, static_cast<int>(i) + 2));
    }
    live.signal(SIGKILL);
    live.finish();
    ASSERT_TRUE(fileExists((where.empty() ? folder() : where) + "/" +
                           std::string(kJournalName)));
  }

  // A run killed (SIGKILL, by the tracer) as it makes its first call of
  // `calls` on `name`, a name in the data folder.
  ProcessResult killedAt(std::string_view input, const std::string& calls,
                         const std::string& name, ProcessOptions options = {}) {
    options.wrapper =
        underTracer({"-o", "/dev/null", "-P", name, "-e", "trace=" + calls,
                     "-e", "inject=" + calls + ":signal=KILL"});
    ProcessResult killed = run(input, options);
    EXPECT_EQ(killed.signal, SIGKILL)
        << "not killed at " << calls << " of " << name << ": " << killed.err;
    return killed;
  }

  // A run whose calls of `calls` the tracer logs, with the file each
  // descriptor names; the log is kept as "trace". Its input and output are
  // pipes, its input all there from the start.
  ProcessResult traced(std::string_view input, const std::string& calls) {
    const std::string log = scratch / "trace";
    RunningProgram live(folder(),
                        with({.wrapper = underTracer(
                                  {"-y", "-o", log, "-e", "trace=" + calls})}));
    live.send(input);
    live.closeInput();
    runs.push_back(live.finish());
    kept["trace"] = readFile(log);
    return runs.back();
  }

  // Gives the data folder and all in it to `user`.
  void giveAllTo(uid_t user) {
    for (const std::string& name : folderEntries(folder())) {
      ASSERT_EQ(lchown((*data / name).c_str(), user, user), 0) << name;
    }
    ASSERT_EQ(chown(folder().c_str(), user, user), 0);
  }

  std::vector<std::string> setAside() const {
    std::vector<std::string> found;
    for (const std::string& name : folderEntries(folder())) {
      if (name.starts_with(kSetAsidePrefix) && !name.ends_with(".recovered")) {
        found.push_back(name);
      }
    }
    return found;
  }

  // Each name in the data folder with its owner and, for a file, its bytes.
  std::string snapshot() const {
    std::ostringstream all;
    for (const std::string& name : folderEntries(folder())) {
      const std::string path = *data / name;
      all << name << " " << ownerOf(path) << "\n"
          << (isLink(path) ? "(a link)" : readFile(path)) << "\n";
    }
    return all.str();
  }
};

struct Attack {
  const char* name;
  const char* harm;  // what the attack did to runs that did not hold
  int needs;
  std::function<void(Scene&)> setup;
  std::function<void(Scene&)> runs;
  std::function<void(Scene&)> check;
};

void nothing(Scene&) {}

// A journal made by a real run in a folder of its own: a mark of the files
// and the commands, in the format of the binary under test.
std::string journalOf(Scene& scene, const std::vector<std::string>& files,
                      const std::vector<std::string>& commands) {
  TempFolder made;
  writeDataFiles(made.path(), files);
  scene.runAndKill(commands, {}, made.path());
  return readFile(made / std::string(kJournalName));
}

// Two data folders whose hotels are one file, `shared`/hotels, through
// links.
void linkHotels(const std::string& shared, const std::string& one,
                const std::string& two) {
  writeFile(shared + "/hotels", "");
  for (const std::string& folder : {one, two}) {
    writeDataFiles(folder, startingFiles());
    const std::string hotels = folder + "/RegistoHoteis.txt";
    unlink(hotels.c_str());
    ASSERT_EQ(symlink((shared + "/hotels").c_str(), hotels.c_str()), 0);
  }
}

// A version-1 journal of `bytes` bytes of entry headers, each claiming to
// run to the end.
std::string journalOfHeadersToTheEnd(std::size_t bytes) {
  std::string crafted(kJournalMagic);
  crafted += std::string("\x01\0\0\0", 4);
  crafted += headersToTheEnd(bytes / 20);
  return crafted;
}

const std::vector<Attack>& attacks() {
  static const std::vector<Attack> rows = {
      {"RootInAnotherUsersFolder",
       "root trusted the folder owner's journal and gave its own to them",
       kRoot,
       [](Scene& s) {
         writeDataFiles(s.folder(), startingFiles());
         s.giveAllTo(kSomeone);
         // The owner's own run leaves a journal of theirs, checksums and all.
         s.runAndKill({kRegisterRui}, {.user = kSomeone});
         s.kept["before"] = s.snapshot();
       },
       [](Scene& s) { s.run(kLogin + kAddMar + "E\n"); },
       [](Scene& s) {
         const std::string owner = nameOf(kSomeone);
         EXPECT_EQ(s.runs[0].exitCode, 2);
         EXPECT_EQ(s.runs[0].out, "");
         EXPECT_EQ(s.runs[0].err,
                   "reviews: the data folder " + realPathOf(s.folder()) +
                       " belongs to " + owner +
                       ", not to root; run it as that user: sudo -u " + owner +
                       " reviews\n");
         EXPECT_EQ(s.snapshot(), s.kept["before"]);
       }},

      // A run that finds the shared file's folder held stops at once; two
      // runs started together both keep their hotel or one is refused.
      {"TwoFoldersLinkedToOneFile",
       "two runs saved one file that two data folders link to, and one hotel "
       "was lost",
       kNothing,
       [](Scene& s) {
         linkHotels(s.scratch.path(), s.folder(), s.elsewhere.path());
       },
       [](Scene& s) {
         RunningProgram first(s.folder(), s.with({}));
         first.send(kLogin);
         ASSERT_TRUE(first.waitForOutput(kPrompt, 2));
         s.runIn(s.elsewhere.path(), kLogin + kAddSol + "E\n");
         first.send(kAddMar + "E\n");
         s.runs.push_back(first.finish());
         for (int pair = 0; pair < 40; ++pair) {
           SCOPED_TRACE("pair " + std::to_string(pair));
           TempFolder shared, one, two;
           linkHotels(shared.path(), one.path(), two.path());
           RunningProgram first(one.path(), s.with({}));
           RunningProgram second(two.path(), s.with({}));
           first.send(kLogin + kAddMar + "E\n");
           second.send(kLogin + kAddSol + "E\n");
           ProcessResult ends[] = {first.finish(), second.finish()};
           const std::string hotels = readFile(shared / "hotels");
           const char* names[] = {"Mar", "Sol"};
           for (int run = 0; run < 2; ++run) {
             if (ends[run].exitCode != 0) {
               EXPECT_EQ(ends[run].exitCode, 2);
               EXPECT_NE(ends[run].err.find("is in use by another run"),
                         std::string::npos)
                   << ends[run].err;
               continue;
             }
             EXPECT_NE(hotels.find(std::string("\n") + names[run] + "\n"),
                       std::string::npos)
                 << "the hotel of a run that ended well is lost";
           }
         }
       },
       [](Scene& s) {
         EXPECT_EQ(s.runs[0].exitCode, 2);
         EXPECT_EQ(s.runs[0].out, "");
         EXPECT_EQ(s.runs[0].err, "reviews: the folder " +
                                      realPathOf(s.scratch.path()) +
                                      ", where a data file lives, is in use "
                                      "by another run\n");
         EXPECT_EQ(s.runs[1].exitCode, 0) << s.runs[1].err;
         EXPECT_EQ(readFile(s.scratch / "hotels"), kMar);
       }},

      {"RegistrationKilledTwice",
       "an RG killed between its two files, then killed again once settled, "
       "lost its account for good",
       kTracer, [](Scene& s) { writeDataFiles(s.folder(), startingFiles()); },
       [](Scene& s) {
         s.killedAt(kRegisterRui + "E\n", "rename,renameat,renameat2",
                    "RegistoUsers.txt");
         ASSERT_NE(readFile(s / "BaseDados.txt").find("rui"),
                   std::string::npos);
         ASSERT_EQ(readFile(s / "RegistoUsers.txt"), kAccounts);
         RunningProgram settling(s.folder(), s.with({}));
         ASSERT_TRUE(settling.waitForOutput(kPrompt));
         settling.signal(SIGKILL);
         s.runs.push_back(settling.finish());
         s.run("E\n");
       },
       [](Scene& s) {
         const std::string broughtBack =
             "reviews: brought back 1 command of an earlier run\n"
             "reviews: brought back: RG rui\n";
         EXPECT_EQ(s.runs[1].err, broughtBack);
         EXPECT_EQ(s.runs[2].exitCode, 0) << s.runs[2].err;
         EXPECT_EQ(s.runs[2].err, broughtBack);
         std::vector<std::string> files = readDataFiles(s.folder());
         EXPECT_EQ(files[kProfilesFile], "rui\nRui\nRua\nrui@x\n");
         EXPECT_EQ(occurrences(files[kAccountsFile], "rui\nrui@x\n"), 1)
             << files[kAccountsFile];
         EXPECT_TRUE(files[kAccountsFile].starts_with(kAccounts));
         EXPECT_TRUE(s.setAside().empty());
       }},

      {"RecoverKilledBeforeItsFileIsRetired",
       "--recover killed before it renamed its file, then run again, applied "
       "its entries twice",
       kTracer,
       [](Scene& s) {
         writeDataFiles(s.folder(), withMar());
         s.runAndKill({kLogin, kRateMar});
         const std::string reviews = s / "RegistoAvaHoteis.txt";
         writeFile(reviews, readFile(reviews) + "Faro\nMar\n3\nby hand\n");
         ASSERT_EQ(s.run("E\n").exitCode, 0);
         ASSERT_EQ(s.setAside().size(), 1u) << s.runs[0].err;
         s.kept["aside"] = s.setAside()[0];
       },
       [](Scene& s) {
         const std::string aside = s.kept["aside"];
         s.killedAt("", "rename,renameat,renameat2", aside,
                    {.arguments = {"--recover", aside}});
         s.run("E\n");
         if (fileExists(s / aside)) s.recover(aside);
         s.run("E\n");
       },
       [](Scene& s) {
         const std::string reviews = readFile(s / "RegistoAvaHoteis.txt");
         EXPECT_EQ(occurrences(reviews, kMarReview), 1) << reviews;
         EXPECT_EQ(occurrences(reviews, "by hand"), 1) << reviews;
         EXPECT_EQ(s.runs.back().exitCode, 0) << s.runs.back().err;
       }},

      {"RecoverTrustsAnyFile",
       "--recover applied another user's journal through a link, and took a "
       "data file for one",
       kNothing,
       [](Scene& s) {
         writeDataFiles(s.folder(), withMar());
         const std::string journal = journalOf(s, withMar(), {kLogin, kAddSol});
         writeFile(s / "target", journal);
         ASSERT_EQ(chmod((s / "target").c_str(), 0666), 0);
         if (geteuid() == 0) {
           ASSERT_EQ(chown((s / "target").c_str(), kSomeone, kSomeone), 0);
         }
         ASSERT_EQ(symlink("target", (s / "link").c_str()), 0);
       },
       [](Scene& s) {
         s.recover("link");
         s.recover("RegistoHoteis.txt");
         s.run("E\n");
       },
       [](Scene& s) {
         EXPECT_EQ(s.runs[0].exitCode, 2);
         EXPECT_EQ(s.runs[0].out, "");
         EXPECT_EQ(s.runs[0].err,
                   "reviews: cannot recover link: it is a symbolic link; name "
                   "the file itself\n");
         EXPECT_TRUE(isLink(s / "link"));
         EXPECT_EQ(s.runs[1].exitCode, 2);
         EXPECT_EQ(s.runs[1].out, "");
         EXPECT_EQ(s.runs[1].err,
                   "reviews: cannot recover RegistoHoteis.txt: it is not a "
                   "journal of this program\n");
         for (const char* name : {"link", "target", "RegistoHoteis.txt"}) {
           EXPECT_FALSE(fileExists(s / (std::string(name) + ".recovered")))
               << name;
         }
         EXPECT_EQ(s.runs[2].exitCode, 0) << s.runs[2].err;
         EXPECT_EQ(readDataFiles(s.folder()), withMar());
       }},

      {"ALinksOwnerWhoCannotReachItsTarget",
       "root followed a link whose owner owns the target but cannot reach it",
       kRoot,
       [](Scene& s) {
         const std::string target = s.elsewhere / "profiles";
         writeFile(target, "bob\nBob\nRua\nbob@x\n");
         ASSERT_EQ(chown(target.c_str(), kSomeone, kSomeone), 0);
         ASSERT_EQ(chmod(s.elsewhere.path().c_str(), 0700), 0);
         ASSERT_EQ(symlink(target.c_str(), (s / "BaseDados.txt").c_str()), 0);
         ASSERT_EQ(lchown((s / "BaseDados.txt").c_str(), kSomeone, kSomeone),
                   0);
       },
       [](Scene& s) {
         if (tracerWorks()) {
           s.traced(kRegisterAna, "open,openat,openat2");
         } else {
           s.run(kRegisterAna);
         }
       },
       [](Scene& s) {
         EXPECT_EQ(s.runs[0].exitCode, 2);
         EXPECT_EQ(s.runs[0].out, "");
         EXPECT_EQ(s.runs[0].err,
                   "reviews: cannot read BaseDados.txt: a link whose owner "
                   "could not itself write the file it leads to\n");
         EXPECT_EQ(readFile(s.elsewhere / "profiles"),
                   "bob\nBob\nRua\nbob@x\n");
         EXPECT_EQ(folderEntries(s.elsewhere.path()),
                   std::vector<std::string>{"profiles"});
         EXPECT_EQ(folderEntries(s.folder()), withLockFile({"BaseDados.txt"}));
         // Judged before anything is opened through it.
         if (!tracerWorks()) return;
         EXPECT_NE(s.kept["trace"].find("openat("), std::string::npos);
         for (const std::string& line : linesOf(s.kept["trace"])) {
           EXPECT_EQ(line.find("profiles"), std::string::npos) << line;
         }
       }},

      // No write of standard output while the journal holds bytes not
      // synced yet. tests/output_batches_test.cpp shows the same order
      // through the file-system seam, batch by batch.
      {"MenusBeforeTheJournalIsDurable",
       "with piped input a menu went out before the journal holding the "
       "command before it was synced",
       kTracer, [](Scene& s) { writeDataFiles(s.folder(), startingFiles()); },
       [](Scene& s) {
         s.traced(kLogin + kAddMar + kAddSol + "E\n",
                  "write,writev,pwrite64,fsync,fdatasync");
       },
       [](Scene& s) {
         EXPECT_EQ(s.runs[0].exitCode, 0) << s.runs[0].err;
         const std::string journal = std::string(kJournalName) + ">";
         bool unsynced = false;
         int journalWrites = 0;
         int outputWrites = 0;
         std::vector<std::string> early;  // output while it was not durable
         for (const std::string& line : linesOf(s.kept["trace"])) {
           if (line.find(journal) != std::string::npos) {
             const bool sync = line.find("sync(") != std::string::npos;
             unsynced = !sync;
             if (!sync) ++journalWrites;
           } else if (line.find(" write(1<") != std::string::npos ||
                      line.find(" writev(1<") != std::string::npos) {
             ++outputWrites;
             if (unsynced) early.push_back(line);
           }
         }
         EXPECT_EQ(early.size(), 0u)
             << "output written while the journal was not durable, first: "
             << (early.empty() ? "" : early[0]);
         EXPECT_GT(journalWrites, 0);
         EXPECT_GT(outputWrites, 0);
       }},

      {"KilledBeforeTheJournalWentThenCrLf",
       "a run killed after its save, before its journal went, then the files "
       "converted to CR LF: --recover added the review again",
       kTracer, [](Scene& s) { writeDataFiles(s.folder(), withMar()); },
       [](Scene& s) {
         s.killedAt(kLogin + kRateMar + "E\n", "unlink,unlinkat",
                    std::string(kJournalName));
         const std::string reviews = s / "RegistoAvaHoteis.txt";
         ASSERT_EQ(readFile(reviews), kMarReview);
         ASSERT_TRUE(fileExists(s / std::string(kJournalName)));
         for (const char* name : kDataFileNames) {
           writeFile(s / name, withCrLf(readFile(s / name)));
         }
         s.run("E\n");
         s.kept["aside"] = std::to_string(s.setAside().size());
         for (const std::string& aside : s.setAside()) s.recover(aside);
       },
       [](Scene& s) {
         EXPECT_EQ(s.runs[1].exitCode, 0) << s.runs[1].err;
         EXPECT_EQ(s.runs[1].err, "");
         EXPECT_EQ(s.kept["aside"], "0");
         EXPECT_EQ(occurrences(readFile(s / "RegistoAvaHoteis.txt"), "Bom"), 1);
       }},

      // Twice a run rates the same hotel alike and is killed, and twice the
      // reviews file is edited before the next run. Each review is its own.
      {"TwoIncidentsAlike",
       "two set-aside journals alike shared one file, and --recover added one "
       "review of two",
       kNothing, [](Scene& s) { writeDataFiles(s.folder(), withMar()); },
       [](Scene& s) {
         const std::string reviews = s / "RegistoAvaHoteis.txt";
         for (int incident = 1; incident <= 2; ++incident) {
           s.runAndKill({kLogin, kRateMar});
           writeFile(reviews, readFile(reviews) + "Faro\nMar\n3\nby hand\n");
           ProcessResult next = s.run("E\n");
           EXPECT_EQ(next.exitCode, 0) << next.err;
           EXPECT_EQ(s.setAside().size(), static_cast<std::size_t>(incident))
               << next.err;
         }
         for (const std::string& aside : s.setAside()) s.recover(aside);
       },
       [](Scene& s) {
         for (std::size_t i = 2; i < s.runs.size(); ++i) {
           EXPECT_EQ(s.runs[i].out, "entry 1 (RH Faro, Mar): applied\n");
         }
         EXPECT_EQ(s.runs.size(), 4u);
         EXPECT_EQ(
             occurrences(readFile(s / "RegistoAvaHoteis.txt"), kMarReview), 2);
       }},

      // Two reviews alike are two reviews, so only the entry's identity
      // tells its copy from a second review.
      {"AnEntryWrittenTwice",
       "the same entry twice in a journal was applied twice", kNothing,
       [](Scene& s) {
         writeDataFiles(s.folder(), withMar());
         s.runAndKill({kLogin, kRateMar});
         const std::string journal = s / std::string(kJournalName);
         std::string bytes = readFile(journal);
         bytes += bytes.substr(bytes.rfind(kEntryMarker));
         writeFile(journal, bytes);
       },
       [](Scene& s) { s.run("E\n"); },
       [](Scene& s) {
         EXPECT_EQ(s.runs[0].exitCode, 0) << s.runs[0].err;
         EXPECT_EQ(s.runs[0].err,
                   "reviews: brought back 1 command of an earlier run\n"
                   "reviews: brought back: RH Faro, Mar\n"
                   "reviews: the journal reviews.journal holds 1 entry twice "
                   "(RH Faro, Mar); the copy was not applied\n");
         EXPECT_EQ(readDataFiles(s.folder())[kHotelReviewsFile], kMarReview);
         EXPECT_TRUE(s.setAside().empty());
       }},

      {"HeadersThatEachRunToTheEnd",
       "a crafted journal took quadratic time to read, the folder locked "
       "throughout",
       kNothing,
       [](Scene& s) {
         writeDataFiles(s.folder(), startingFiles());
         writeFile(s / std::string(kJournalName),
                   journalOfHeadersToTheEnd(2 << 20));
       },
       [](Scene& s) {
         auto start = std::chrono::steady_clock::now();
         s.run("E\n", {.killAfterMicros = 3'000'000});
         s.kept["ms"] = std::to_string(
             std::chrono::duration_cast<std::chrono::milliseconds>(
                 std::chrono::steady_clock::now() - start)
                 .count());
       },
       [](Scene& s) {
         EXPECT_EQ(s.runs[0].signal, 0) << s.kept["ms"] << " ms";
         EXPECT_EQ(s.runs[0].exitCode, 0) << s.runs[0].err;
         EXPECT_LT(std::stol(s.kept["ms"]), 2000);
         EXPECT_EQ(s.setAside().size(), 1u);
         EXPECT_EQ(readDataFiles(s.folder()), startingFiles());
       }},

      // In a folder its owner may enter but not list, the lock file is all
      // that keeps runs apart: once it is removed or replaced under a live
      // run, a second run gets in, so the first takes no more commands and
      // saves nothing, and says why.
      {"ALockFileTakenAway",
       "in a folder that cannot be listed, a lock file removed under a live "
       "run let a second run in",
       kRoot, nothing,
       [](Scene& s) {
         struct Case {
           const char* what;
           std::function<void(const std::string& lock)> meddle;
         };
         const Case cases[] = {
             {"removed", [](const std::string& lock) { unlink(lock.c_str()); }},
             {"replaced",
              [](const std::string& lock) {
                writeFile(lock + ".new", "");
                ASSERT_EQ(chown((lock + ".new").c_str(), kSomeone, kSomeone),
                          0);
                rename((lock + ".new").c_str(), lock.c_str());
              }},
         };
         for (const Case& c : cases) {
           SCOPED_TRACE(c.what);
           s.fresh();
           writeDataFiles(s.folder(), startingFiles());
           s.giveAllTo(kSomeone);
           ASSERT_EQ(chmod(s.folder().c_str(), 0300), 0);
           RunningProgram first(s.folder(), s.with({.user = kSomeone}));
           first.send(kLogin);
           ASSERT_TRUE(first.waitForOutput(kPrompt, 2));
           c.meddle(s / "reviews.lock");

           ProcessResult second =
               s.run(kLogin + kAddSol + "E\n", {.user = kSomeone});
           EXPECT_EQ(second.exitCode, 0) << second.err;
           first.send(kAddMar + "AH\nFaro\nLua\nRua\n2\n40\nE\n");
           ProcessResult ended = first.finish();
           EXPECT_EQ(ended.exitCode, 2);
           const std::string lost =
               "cannot lock " + realPathOf(s.folder()) +
               "/reviews.lock: it was removed or replaced while this run held "
               "it, so another run may be working here; no more commands are "
               "taken\n";
           EXPECT_EQ(ended.err, "reviews: AH was not kept: " + lost +
                                    "reviews: " + lost +
                                    "reviews: no data file was replaced\n");
           EXPECT_EQ(readDataFiles(s.folder())[kHotelsFile],
                     "Faro\nSol\nCentro\n3\n60\n");
         }
       },
       nothing},

      // A shared writable mapping changes a file with no change to its size
      // or times: the save reads each file back before it replaces it or
      // keeps it.
      {"AnEditThroughAMapping",
       "an edit through a shared mapping, which changes no size or time, was "
       "overwritten or kept under a mark that does not hold it",
       kNothing, nothing,
       [](Scene& s) {
         struct Case {
           const char* what;
           int file;  // the one edited; the run adds a hotel
           std::string before;
           std::string edited;
         };
         const Case cases[] = {
             {"a file the save replaces", kHotelsFile, kMar,
              "Faro\nMir\nPraia\n4\n80\n"},
             {"a file the save keeps", kRestaurantsFile, kRestaurants,
              "Porto\nTosca\nRua\nTipica\n12\n"},
         };
         for (const Case& c : cases) {
           SCOPED_TRACE(c.what);
           s.fresh();
           std::vector<std::string> files = startingFiles();
           files[c.file] = c.before;
           writeDataFiles(s.folder(), files);
           const std::string path = s / kDataFileNames[c.file];
           int fd = open(path.c_str(), O_RDWR);
           ASSERT_GE(fd, 0);
           char* mapped = static_cast<char*>(mmap(nullptr, c.before.size(),
                                                  PROT_READ | PROT_WRITE,
                                                  MAP_SHARED, fd, 0));
           ASSERT_NE(mapped, MAP_FAILED);
           close(fd);
           // Written once before the run, so that the edit later finds its
           // page writable already and touches no time.
           mapped[0] = c.before[0];
           RunningProgram run(s.folder(), s.with({}));
           run.send(kLogin);
           ASSERT_TRUE(run.waitForOutput(kPrompt, 2));
           std::memcpy(mapped, c.edited.data(), c.edited.size());
           munmap(mapped, c.before.size());
           run.send(kAddSol + "E\n");
           s.runs.push_back(run.finish());
           EXPECT_EQ(s.runs.back().exitCode, 2);
           EXPECT_EQ(s.runs.back().err,
                     std::string("reviews: cannot replace ") +
                         kDataFileNames[c.file] +
                         ": it changed on disk since this run loaded "
                         "it\nreviews: no data file was replaced\n");
           EXPECT_EQ(readFile(path), c.edited);
         }
       },
       nothing},

      {"APlantedPrivateFile",
       "root kept the owner of an accounts file someone else planted, who "
       "then read every password",
       kRoot,
       [](Scene& s) {
         writeDataFiles(s.folder(), std::vector<std::string>(6, ""));
         ASSERT_EQ(chown((s / "RegistoUsers.txt").c_str(), kSomeone, kSomeone),
                   0);
         ASSERT_EQ(chmod(s.folder().c_str(), 0777), 0);
       },
       [](Scene& s) { s.run(kRegisterAna); },
       [](Scene& s) {
         EXPECT_EQ(s.runs[0].exitCode, 0) << s.runs[0].err;
         EXPECT_EQ(ownerOf(s / "RegistoUsers.txt"), 0u);
         EXPECT_EQ(s.runs[0].err,
                   "reviews: RegistoUsers.txt belonged to " + nameOf(kSomeone) +
                       ", neither this user nor the folder's owner, in a "
                       "folder others may write; it was replaced by a file of "
                       "this user's\n");
         EXPECT_EQ(occurrences(readFile(s / "RegistoUsers.txt"), "ana@x"), 1);
       }},

      // After a power cut the journal's size may have reached the disk
      // before its last bytes, which read as zeros: that is where the run
      // ended, not damage. What was whole comes back, nothing set aside.
      {"ZerosAtTheJournalsEnd",
       "a zero-filled tail was taken for damage and set aside, and --recover "
       "refused it",
       kNothing, nothing,
       [](Scene& s) {
         struct Case {
           const char* what;
           std::size_t zeroed;  // of the last bytes, made zero
           std::size_t added;   // zeros after them
           std::size_t broughtBack;
         } cases[] = {
             {"zeros after the last entry", 0, 4096, 2},
             {"the last entry's end zeroed", 7, 0, 1},
             {"the last entry zeroed, and zeros after it", 40, 100, 1},
         };
         for (const Case& c : cases) {
           SCOPED_TRACE(c.what);
           s.fresh();
           writeDataFiles(s.folder(), startingFiles());
           s.runAndKill({kLogin, kAddMar, kAddSol});
           const std::string journal = s / std::string(kJournalName);
           std::string bytes = readFile(journal);
           std::fill(bytes.end() - static_cast<long>(c.zeroed), bytes.end(),
                     '\0');
           writeFile(journal, bytes + std::string(c.added, '\0'));

           ProcessResult next = s.run("E\n");
           EXPECT_EQ(next.exitCode, 0);
           std::string named = "reviews: brought back: AH Faro, Mar\n";
           if (c.broughtBack == 2) {
             named += "reviews: brought back: AH Faro, Sol\n";
           }
           EXPECT_EQ(next.err, "reviews: brought back " +
                                   std::to_string(c.broughtBack) + " command" +
                                   (c.broughtBack == 1 ? "" : "s") +
                                   " of an earlier run\n" + named);
           EXPECT_TRUE(s.setAside().empty());
           EXPECT_EQ(
               readDataFiles(s.folder())[kHotelsFile],
               c.broughtBack == 2 ? kMar + "Faro\nSol\nCentro\n3\n60\n" : kMar);
         }
       },
       nothing},

      {"TheFuzzersJournalLaidDownAgain",
       "a journal settled and saved was applied again when laid down again",
       kNothing, nothing,
       [](Scene& s) {
         for (const char* name :
              {"journal_v0_applied_twice", "journal_v1_applied_twice"}) {
           SCOPED_TRACE(name);
           s.fresh();
           std::string input = readFile(std::string(REVIEWS_FUZZ_INPUTS) +
                                        "/fuzz_regressions/" + name);
           ASSERT_FALSE(input.empty());
           for (const char* file : kDataFileNames) {
             std::size_t end = input.find('\x1e');
             ASSERT_NE(end, std::string::npos);
             writeFile(s / file, input.substr(0, end));
             input.erase(0, end + 1);
           }
           std::size_t end = input.find('\x1e');
           ASSERT_NE(end, std::string::npos);
           const std::string typed = input.substr(0, end);
           const std::string journal = input.substr(end + 1);
           writeFile(s / std::string(kJournalName), journal);

           ProcessResult first = s.run(typed);
           ASSERT_LE(first.exitCode, 1) << first.err;
           ASSERT_EQ(s.run("E\n").exitCode, 0);
           const std::vector<std::string> saved = readDataFiles(s.folder());
           writeFile(s / std::string(kJournalName), journal);
           ProcessResult again = s.run("E\n");
           EXPECT_EQ(again.exitCode, 0) << again.err;
           EXPECT_EQ(readDataFiles(s.folder()), saved)
               << "the journal laid down again brought records back twice";
         }
       },
       nothing},

      {"ACommandNotKept",
       "a run in which a command was not kept ended with exit code 0", kNothing,
       [](Scene& s) { writeDataFiles(s.folder(), startingFiles()); },
       [](Scene& s) {
         const std::string journal = s / std::string(kJournalName);
         RunningProgram run(s.folder(), s.with({}));
         run.send(kLogin);
         ASSERT_TRUE(run.waitForOutput(kPrompt, 2));
         // Something else in the journal's place: the journal cannot be made.
         ASSERT_EQ(symlink((s / "elsewhere").c_str(), journal.c_str()), 0);
         run.send(kAddMar);
         ASSERT_TRUE(run.waitForOutput(kPrompt, 3));
         ASSERT_EQ(unlink(journal.c_str()), 0);
         run.send(kAddSol + "E\n");
         s.runs.push_back(run.finish());
       },
       [](Scene& s) {
         EXPECT_EQ(s.runs[0].exitCode, 2);
         EXPECT_EQ(s.runs[0].err,
                   "reviews: AH was not kept: cannot write the journal "
                   "reviews.journal: File exists\n");
         EXPECT_EQ(readDataFiles(s.folder())[kHotelsFile],
                   "Faro\nSol\nCentro\n3\n60\n");
         EXPECT_EQ(folderEntries(s.folder()), runEntries());
       }},
  };
  return rows;
}

// A row is named by its name alone, in failures too.
void PrintTo(const Attack& attack, std::ostream* out) { *out << attack.name; }

class AttackCasesTest : public testing::TestWithParam<Attack> {};

}  // namespace

TEST_P(AttackCasesTest, HoldsAgainstTheAttack) {
  const Attack& attack = GetParam();
  if ((attack.needs & kRoot) != 0 && geteuid() != 0) {
    GTEST_SKIP() << "needs root, to make other users' files";
  }
  if ((attack.needs & kTracer) != 0 && !tracerWorks()) {
    GTEST_SKIP() << "needs strace, to kill a run at a chosen call";
  }
  SCOPED_TRACE(attack.harm);
  Scene scene;
  attack.setup(scene);
  if (HasFatalFailure()) return;
  attack.runs(scene);
  if (HasFatalFailure()) return;
  attack.check(scene);
}

INSTANTIATE_TEST_SUITE_P(Attacks, AttackCasesTest, testing::ValuesIn(attacks()),
                         [](const testing::TestParamInfo<Attack>& row) {
                           return std::string(row.param.name);
                         });
