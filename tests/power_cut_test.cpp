// Whole runs on the file system in memory (the sessions of the failed-calls
// test, the recovery of a run cut during its save, a --recover), with the
// power cut after every file-system call of storage, under each model of
// what a cut keeps (testing/memory_file_system.h). On the state the cut
// leaves: each data file is wholly one version; the next run starts, and
// saves every command that was durable at the cut (whole in the journal,
// covered by a journal sync that had returned, or in the files) exactly
// once; nothing else is left in the folder but journals set aside. Each
// sync of storage dropped in turn breaks one of these: the suite stops at
// the first cut that shows it, REVIEWS_POWER_CUTS=all (the power-cuts
// preset) counts every one.

#include <fcntl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include "app/command_loop.h"
#include "core/console.h"
#include "storage/data_file_names.h"
#include "storage/folder_lock.h"
#include "storage/journal.h"
#include "storage/journal_format.h"
#include "storage/temporary_file.h"
#include "testing/changing_sessions.h"
#include "testing/failing_file_system.h"
#include "testing/journal_helpers.h"
#include "testing/memory_file_system.h"
#include "testing/session.h"

namespace {

const std::string kFolder = "/data";
const std::string kElsewhere = "/elsewhere";

bool creates(const std::string& command) {
  return !command.starts_with("LOGIN\n");
}

std::string sessionOf(const std::vector<std::string>& commands,
                      std::size_t count) {
  std::string session;
  for (std::size_t i = 0; i < count && i < commands.size(); ++i) {
    session += commands[i];
  }
  return session + "E\n";
}

void prepare(MemoryFileSystem& fs, bool linked) {
  ASSERT_EQ(fs.makeFolder(kFolder), 0);
  for (int file = 0; file < kDataFileCount; ++file) {
    ASSERT_EQ(fs.writeFile(kFolder + "/" + kDataFileNames[file], kBefore[file]),
              0);
  }
  if (!linked) return;
  ASSERT_EQ(fs.makeFolder(kElsewhere), 0);
  for (int file : {kHotelsFile, kRestaurantReviewsFile}) {
    std::string name = kFolder + "/" + kDataFileNames[file];
    std::string target = kElsewhere + "/" + kDataFileNames[file];
    ASSERT_EQ(fs.writeFile(target, kBefore[file]), 0);
    ASSERT_EQ(fs.remove(name), 0);
    ASSERT_EQ(fs.makeSymlink(target, name), 0);
  }
}

// The data files, with the passwords of accounts made after kBefore's made
// alike: each run draws its own.
std::vector<std::string> filesOf(const MemoryFileSystem& fs) {
  std::vector<std::string> files;
  for (const char* name : kDataFileNames) {
    files.push_back(fs.readFile(kFolder + "/" + name));
  }
  return withPasswordsAlike(std::move(files));
}

std::vector<std::string> entriesBesidesSetAside(const MemoryFileSystem& fs) {
  std::vector<std::string> names = fs.list(kFolder);
  std::erase_if(names, [](const std::string& name) {
    return name.starts_with(kSetAsidePrefix);
  });
  return names;
}

// The syncs of storage, each of which a test may drop.
enum class Sync {
  kNone,
  kJournal,           // the journal's fdatasync
  kJournalFolder,     // the folder's fsync once the journal is made or renamed
  kTemporary,         // a data file's temporary, before it is placed
  kJournalRewrite,    // the journal written anew, before it is renamed
  kFolderAfterPlace,  // each folder's, after the placements
  kKeptFile,          // a data file kept as it is
};

const char* nameOf(Sync sync) {
  switch (sync) {
    case Sync::kNone:
      return "none";
    case Sync::kJournal:
      return "the journal's fdatasync";
    case Sync::kJournalFolder:
      return "the journal's folder fsync";
    case Sync::kTemporary:
      return "a temporary's fsync";
    case Sync::kJournalRewrite:
      return "the fsync of the journal written anew";
    case Sync::kFolderAfterPlace:
      return "the folder fsync after the placements";
    case Sync::kKeptFile:
      return "the fsync of a file kept as it is";
  }
  return "";
}

// Passes every call on but the sync it drops, which it answers 0 without
// passing on. Told apart by what the descriptor was opened as; a folder's
// sync is the journal's when the last name made in it was the journal's.
class DroppingSync : public ForwardingFileSystem {
 public:
  DroppingSync(Sync dropped, const FileSystem& inner)
      : ForwardingFileSystem(inner), dropped_(dropped) {}

  int openat(int folder, const char* name, int flags,
             mode_t mode) const override {
    int fd = ForwardingFileSystem::openat(folder, name, flags, mode);
    std::lock_guard<std::mutex> hold(mutex_);
    if (fd >= 0) {
      std::string path = name;
      std::size_t slash = path.rfind('/');
      opened_[fd] = {slash == std::string::npos ? path : path.substr(slash + 1),
                     flags};
      if ((flags & O_CREAT) != 0) lastMade_ = opened_[fd].name;
    }
    return fd;
  }
  int renameat2(int fromFolder, const char* from, int toFolder, const char* to,
                unsigned flags) const override {
    int result =
        ForwardingFileSystem::renameat2(fromFolder, from, toFolder, to, flags);
    std::lock_guard<std::mutex> hold(mutex_);
    if (result == 0) lastMade_ = to;
    return result;
  }
  int fsync(int fd) const override {
    if (drops(fd, false)) return 0;
    return ForwardingFileSystem::fsync(fd);
  }
  int fdatasync(int fd) const override {
    if (drops(fd, true)) return 0;
    return ForwardingFileSystem::fdatasync(fd);
  }

 private:
  struct Opened {
    std::string name;
    int flags = 0;
  };

  bool drops(int fd, bool data) const {
    std::lock_guard<std::mutex> hold(mutex_);
    const Opened& opened = opened_[fd];
    Sync sync;
    if (data) {
      sync = Sync::kJournal;
    } else if ((opened.flags & O_DIRECTORY) != 0) {
      sync = lastMade_ == kJournalName ? Sync::kJournalFolder
                                       : Sync::kFolderAfterPlace;
    } else if (opened.name.starts_with(kTemporaryPrefix)) {
      sync = (opened.flags & O_APPEND) != 0 ? Sync::kJournalRewrite
                                            : Sync::kTemporary;
    } else if ((opened.flags & O_ACCMODE) == O_RDONLY) {
      sync = Sync::kKeptFile;
    } else {
      sync = Sync::kNone;
    }
    return sync == dropped_;
  }

  Sync dropped_;
  mutable std::mutex mutex_;
  mutable std::map<int, Opened> opened_;
  mutable std::string lastMade_;
};

struct Case {
  const char* what;
  const std::vector<std::string>& commands;
  bool exchange = true;
  bool linked = false;
};

const Case kCases[] = {
    {"every file changed", kCommands},
    {"every file changed, without exchange", kCommands, false},
    {"the hotels changed", kHotelCommands},
    {"every file changed, two behind links", kCommands, true, true},
};

// A session on `fs`, through `top`, printing to `out`.
int runOn(const FileSystem& top, const std::string& input,
          std::ostringstream& out, std::ostringstream& err) {
  std::istringstream in(input);
  Console console(in, out);
  return runCommandLoop(console, err, kFolder, top);
}

// `reviews --recover file` on `top`.
int recoverOn(const FileSystem& top, const std::string& file,
              std::ostringstream& out, std::ostringstream& err) {
  std::istringstream in;
  Console console(in, out);
  return runRecovery(console, err, kFolder, file, top);
}

// The files after each number of creating commands, the first ones of the
// case: [0] the files before, [last] after them all.
std::vector<std::vector<std::string>> versionsOf(const Case& c) {
  std::vector<std::vector<std::string>> versions;
  for (std::size_t count = 0; count <= c.commands.size(); ++count) {
    if (count > 0 && !creates(c.commands[count - 1])) continue;
    MemoryFileSystem fs;
    prepare(fs, c.linked);
    std::ostringstream out, err;
    runOn(fs, sessionOf(c.commands, count), out, err);
    versions.push_back(filesOf(fs));
  }
  return versions;
}

// What a cut left, taken when it happened: the file system as rebooted, and
// how many creating commands had their next menu shown by then.
struct Cut {
  long afterCall;
  PowerCut model;
  uint64_t seed;
  std::unique_ptr<MemoryFileSystem> fs;
  std::size_t claimed;  // creating commands a completed journal sync covered
  std::size_t shown;
  std::string recover;  // the set-aside journal being recovered, or ""
  bool again;
};

const char* nameOf(PowerCut model) {
  switch (model) {
    case PowerCut::kDurableOnly:
      return "durable only";
    case PowerCut::kAnyPrefix:
      return "any prefix";
    case PowerCut::kZeroTail:
      return "zero tail";
  }
  return "";
}

// The creating commands whole in the journal `bytes`.
std::size_t journalled(const std::string& bytes) {
  return bytes.empty() ? 0 : parseJournal(bytes, testCheck()).commands.size();
}

// Prefixes drawn at each cut.
constexpr int kSeeds = 8;

// Where a run starts: its file system and its standard input, and how many
// creating commands are durable in its journal already.
struct Start {
  std::unique_ptr<MemoryFileSystem> fs;
  std::string input;
  std::size_t claimed = 0;
  std::string recover{};  // the set-aside journal a --recover run applies
  bool again = false;     // recovered again after the cut while it is there
};

Start sessionStart(const Case& c) {
  auto fs = std::make_unique<MemoryFileSystem>();
  prepare(*fs, c.linked);
  return {std::move(fs), sessionOf(c.commands, c.commands.size())};
}

std::size_t creating(const Case& c) {
  return static_cast<std::size_t>(
      std::count_if(c.commands.begin(), c.commands.end(), creates));
}

// What the case's session leaves when the power is cut right after its
// `renames`-th rename (the probe is the first, the six placements follow),
// as `model` keeps it: where a run that reads no command starts to recover.
Start killedAfter(const Case& c, int renames, PowerCut model, uint64_t seed) {
  MemoryFileSystem fs;
  prepare(fs, c.linked);
  std::mutex taking;
  std::unique_ptr<MemoryFileSystem> taken;
  int renamed = 0;
  FailingFileSystem counted({.before =
                                 [&](const std::string& call, long) {
                                   std::lock_guard<std::mutex> hold(taking);
                                   if (renamed == renames && !taken) {
                                     taken = fs.afterPowerCut(model, seed);
                                   }
                                   if (call == "renameat2") ++renamed;
                                 }},
                            fs);
  std::ostringstream out, err;
  runOn(counted, sessionOf(c.commands, c.commands.size()), out, err);
  EXPECT_TRUE(taken) << "fewer than " << renames << " renames";
  if (!taken) taken = fs.afterPowerCut(model, seed);
  return {std::move(taken), "", creating(c)};
}

// The cuts of one run from `start`: after every call, under each model.
std::vector<Cut> cutsOf(const Case& c, Sync dropped, Start start, long* calls) {
  MemoryFileSystem& fs = *start.fs;
  FileSystemWithoutExchange withoutExchange(fs);
  const FileSystem& beneath =
      c.exchange ? static_cast<const FileSystem&>(fs) : withoutExchange;
  DroppingSync dropping(dropped, beneath);
  std::ostringstream out, err;
  std::mutex cutting;  // the save calls from threads of its own
  std::vector<Cut> cuts;
  std::size_t shown = 0;
  std::size_t claimed = start.claimed;
  std::size_t syncing = 0;
  bool inSync = false;
  const std::string journal = kFolder + "/" + std::string(kJournalName);
  const std::thread::id main = std::this_thread::get_id();
  auto cut = [&](long afterCall) {
    if (std::this_thread::get_id() == main) {
      // A command is finished once the menu after it is shown.
      int menus = occurrences(out.str(), kMenu);
      std::size_t finished =
          menus > 0 ? static_cast<std::size_t>(menus - 1) : 0;
      shown = 0;
      for (std::size_t i = 0; i < finished && i < c.commands.size(); ++i) {
        if (creates(c.commands[i])) ++shown;
      }
    }
    for (PowerCut model : {PowerCut::kDurableOnly, PowerCut::kZeroTail}) {
      cuts.push_back({afterCall, model, 0, fs.afterPowerCut(model), claimed,
                      shown, start.recover, start.again});
    }
    for (int s = 0; s < kSeeds; ++s) {
      uint64_t seed = static_cast<uint64_t>(afterCall) * 131 + s;
      cuts.push_back({afterCall, PowerCut::kAnyPrefix, seed,
                      fs.afterPowerCut(PowerCut::kAnyPrefix, seed), claimed,
                      shown, start.recover, start.again});
    }
  };
  // What storage takes as durable: the entries a journal sync covered, once
  // the sync is done (its folder's too, where the journal is new).
  auto settleClaim = [&](const std::string& call) {
    if (inSync && call != "openat" && call != "fsync" && call != "close") {
      claimed = syncing;
      inSync = false;
    }
  };
  auto before = [&](const std::string& call, long number) {
    std::lock_guard<std::mutex> hold(cutting);
    settleClaim(call);
    cut(number - 1);
    if (call == "fdatasync") {
      syncing = journalled(fs.readFile(journal));
      inSync = true;
    }
  };
  FailingFileSystem counted({.before = before}, dropping);
  if (start.recover.empty()) {
    runOn(counted, start.input, out, err);
  } else {
    recoverOn(counted, start.recover, out, err);
  }
  *calls = static_cast<long>(counted.calls().size());
  settleClaim("");
  cut(*calls);
  return cuts;
}

struct Verdict {
  std::string broken;    // the first promise broken, or ""
  std::string stronger;  // the command whose menu was shown but was lost
};

// Checks what `cut` left against the versions of the case's files.
Verdict check(const Case& c, Cut& cut,
              const std::vector<std::vector<std::string>>& versions) {
  MemoryFileSystem& fs = *cut.fs;
  // Each file wholly one version, and the commands the files show.
  std::vector<std::string> files = filesOf(fs);
  std::size_t inFiles = 0;
  for (int file = 0; file < kDataFileCount; ++file) {
    std::size_t first = versions.size();
    for (std::size_t k = 0; k < versions.size() && first == versions.size();
         ++k) {
      if (versions[k][file] == files[file]) first = k;
    }
    if (first == versions.size()) {
      return {std::string(kDataFileNames[file]) +
                  " is not wholly one version at the cut",
              ""};
    }
    inFiles = std::max(inFiles, first);
  }
  std::size_t inJournal =
      journalled(fs.readFile(kFolder + "/" + std::string(kJournalName)));

  SessionResult next = runSession(kFolder, "", fs);
  if (next.exitCode != 0) {
    return {"the next run ends with " + std::to_string(next.exitCode) + ": " +
                next.err,
            ""};
  }
  if (cut.again && fs.exists(cut.recover)) {
    // Not yet marked recovered: the user recovers it again, and is told
    // of entries refused as already there (exit 1).
    std::ostringstream out, err;
    if (int code = recoverOn(fs, cut.recover, out, err); code > 1) {
      return {"recovering again ends with " + std::to_string(code) + ": " +
                  err.str(),
              ""};
    }
  }
  std::vector<std::string> after = filesOf(fs);
  std::size_t saved = versions.size();
  for (std::size_t k = 0; k < versions.size(); ++k) {
    if (versions[k] == after) saved = k;
  }
  if (saved == versions.size()) {
    return {
        "the next run leaves files that no run of the commands makes (a "
        "command twice, or a file torn)",
        ""};
  }
  if (saved < cut.claimed) {
    return {"the next run lost a command a journal sync had made durable", ""};
  }
  // A --recover cut before its save marked its journal leaves its entries
  // to the set-aside file, still there to recover; the run after it applies
  // none of them, so that recovering the file applies each once.
  const bool leftToRecover = !cut.recover.empty() && fs.exists(cut.recover);
  if (saved < inJournal && !leftToRecover) {
    return {"the next run lost a command whole in the journal at the cut", ""};
  }
  if (!cut.recover.empty() && saved + 1 < versions.size() &&
      !fs.exists(cut.recover)) {
    return {
        "entries of the set-aside journal are neither saved nor left to "
        "recover",
        ""};
  }
  if (saved < inFiles) {
    return {"the next run lost a command that was in the files at the cut", ""};
  }
  if (entriesBesidesSetAside(fs) != runEntries()) {
    std::string names;
    for (const std::string& name : fs.list(kFolder)) names += " " + name;
    return {"the folder holds" + names, ""};
  }
  if (c.linked &&
      fs.list(kElsewhere) !=
          std::vector<std::string>{"RegistoAvaRest.txt", "RegistoHoteis.txt"}) {
    return {"the second folder holds more than its two files", ""};
  }
  if (saved < cut.shown) {
    return {"", std::to_string(cut.shown - saved) + " of " +
                    std::to_string(cut.shown) +
                    " commands whose next menu was shown are lost"};
  }
  return {};
}

struct Findings {
  long calls = 0;
  std::size_t cuts = 0;
  std::vector<std::string> broken;    // one line each
  std::vector<std::string> stronger;  // one line each
};

bool everyCut() {
  const char* all = std::getenv("REVIEWS_POWER_CUTS");
  return all != nullptr && std::string_view(all) == "all";
}

Findings cutEverywhere(const Case& c, Sync dropped, Start start,
                       const std::string& what) {
  std::vector<std::vector<std::string>> versions = versionsOf(c);
  Findings found;
  std::vector<Cut> cuts = cutsOf(c, dropped, std::move(start), &found.calls);
  found.cuts = cuts.size();
  for (Cut& cut : cuts) {
    std::string at =
        what + ", cut after call " + std::to_string(cut.afterCall) + ", " +
        nameOf(cut.model) +
        (cut.model == PowerCut::kAnyPrefix ? " seed " + std::to_string(cut.seed)
                                           : "");
    Verdict verdict = check(c, cut, versions);
    if (!verdict.broken.empty()) {
      found.broken.push_back(at + ": " + verdict.broken);
    }
    if (!verdict.stronger.empty()) {
      found.stronger.push_back(at + ": " + verdict.stronger);
    }
    if (dropped != Sync::kNone && !found.broken.empty() && !everyCut()) break;
  }
  return found;
}

Findings cutEverywhere(const Case& c, Sync dropped) {
  return cutEverywhere(c, dropped, sessionStart(c), c.what);
}

// Runs that recover what a cut left, cut again after each of their calls.
struct Recovery {
  const char* what;
  int renames;  // the first cut after so many: 1 is the probe alone
  PowerCut model;
  uint64_t seed = 0;
};

const Recovery kRecoveries[] = {
    {"the recovery of a run cut before its first placement", 1,
     PowerCut::kDurableOnly},
    {"the recovery of a run cut before its first placement", 1,
     PowerCut::kZeroTail},
    {"the recovery of a run cut before its first placement", 1,
     PowerCut::kAnyPrefix, 1},
};

// A save cut halfway, some of its placements kept: the next run settles
// the journal; cut again, the run after it must still save every command.
const Recovery kHalfSaves[] = {
    {"the recovery of a save cut after three placements", 4,
     PowerCut::kAnyPrefix, 1},
    {"the recovery of a save cut after its six placements", 7,
     PowerCut::kAnyPrefix, 3},
};

// A run cut before its first placement, its journal set aside since: what
// `reviews --recover` starts from.
Start recoverStart(const Case& c, bool again) {
  Start start = killedAfter(c, 1, PowerCut::kDurableOnly, 0);
  start.again = again;
  // Its entries are safe in the set-aside file; the run after a cut is
  // bound to save them only when it recovers that file again.
  if (!again) start.claimed = 0;
  start.recover = kFolder + "/" + std::string(kSetAsidePrefix) + "kept";
  std::string journal = kFolder + "/" + std::string(kJournalName);
  EXPECT_EQ(start.fs->renameat2(AT_FDCWD, journal.c_str(), AT_FDCWD,
                                start.recover.c_str(), 0),
            0);
  int folder =
      start.fs->openat(AT_FDCWD, kFolder.c_str(), O_RDONLY | O_DIRECTORY, 0);
  start.fs->fsync(folder);
  start.fs->close(folder);
  return start;
}

Findings cutEverywhere(const Recovery& r, Sync dropped) {
  const Case& c = kCases[0];
  return cutEverywhere(
      c, dropped, killedAfter(c, r.renames, r.model, r.seed),
      std::string(r.what) + " (seed " + std::to_string(r.seed) + ")");
}

}  // namespace

TEST(PowerCutTest, ACutAfterAnyCallLosesNothingDurable) {
  for (const Case& c : kCases) {
    Findings found = cutEverywhere(c, Sync::kNone);
    std::cout << c.what << ": " << found.calls << " calls, " << found.cuts
              << " cuts; " << found.stronger.size()
              << " leave a command whose menu was shown unsaved\n";
    ASSERT_GT(found.calls, 30);
    for (const std::string& broken : found.broken) ADD_FAILURE() << broken;
  }
}

void expectNothingLost(const Recovery& r) {
  Findings found = cutEverywhere(r, Sync::kNone);
  std::cout << r.what << " (seed " << r.seed << "): " << found.calls
            << " calls, " << found.cuts << " cuts\n";
  ASSERT_GT(found.calls, 20);
  for (const std::string& broken : found.broken) ADD_FAILURE() << broken;
}

TEST(PowerCutTest, ARecoveryCutAfterAnyCallLosesNothing) {
  for (const Recovery& r : kRecoveries) expectNothingLost(r);
}

void expectNothingLost(bool again, const std::string& what) {
  const Case& c = kCases[0];
  Findings found = cutEverywhere(c, Sync::kNone, recoverStart(c, again), what);
  std::cout << what << ": " << found.calls << " calls, " << found.cuts
            << " cuts\n";
  ASSERT_GT(found.calls, 20);
  for (const std::string& broken : found.broken) ADD_FAILURE() << broken;
}

TEST(PowerCutTest, ARecoverCutAfterAnyCallLosesNothing) {
  expectNothingLost(false, "--recover, then a run");
}

// A --recover cut once its save has marked the journal leaves the
// set-aside file named in it: the next run brings the entries back and
// retires that file, so recovering it again adds nothing a second time; cut
// before that mark, the next run applies nothing of it and the file
// recovered again brings it all back.
TEST(PowerCutTest, ARecoverCutAndRecoveredAgainAppliesEachEntryOnce) {
  expectNothingLost(true, "--recover, then a run, then --recover again");
}

// A save cut between placing the two files of an RG leaves one of them new;
// the next run carries the RG on whole under its identity, so a cut there
// too still leaves a state whose next run saves it once.
TEST(PowerCutTest, ASaveCutHalfwayAndItsRecoveryCutAgainLoseNothing) {
  for (const Recovery& r : kHalfSaves) expectNothingLost(r);
}

// Every sync storage makes is needed: dropped, some cut breaks a promise.
// A file kept as it is was durable already in these sessions, so nothing
// here can miss its sync.
TEST(PowerCutTest, EachSyncDroppedIsCaught) {
  for (Sync dropped : {Sync::kJournal, Sync::kJournalFolder, Sync::kTemporary,
                       Sync::kJournalRewrite, Sync::kFolderAfterPlace}) {
    std::vector<std::function<Findings()>> runs;
    for (const Case& c : kCases) {
      runs.push_back([&c, dropped] { return cutEverywhere(c, dropped); });
    }
    for (const Recovery& r : kRecoveries) {
      runs.push_back([&r, dropped] { return cutEverywhere(r, dropped); });
    }
    std::size_t caught = 0;
    std::string first;
    for (const auto& run : runs) {
      Findings found = run();
      caught += found.broken.size();
      if (first.empty() && !found.broken.empty()) first = found.broken[0];
      if (caught > 0 && !everyCut()) break;
    }
    std::cout << nameOf(dropped) << " dropped, caught by " << first;
    if (everyCut()) std::cout << " (of " << caught << " cuts that break one)";
    std::cout << "\n";
    EXPECT_GT(caught, 0u) << nameOf(dropped);
  }
}

// Output is held back until the journal is durable, so no menu after a
// creating command is out before its entry is synced (a session whose every
// line waits is cut in tests/power_cut_output_test.cpp).
TEST(PowerCutTest, EveryCommandWhoseMenuWasShownIsSaved) {
  for (const Case& c : kCases) {
    Findings found = cutEverywhere(c, Sync::kNone);
    for (const std::string& lost : found.stronger) ADD_FAILURE() << lost;
  }
}
