// Output is held back until what it acknowledges is durable: through the
// file-system seam and the output stream, one log shows each sync of the
// journal and each write of standard output in the order they happened.
// Piped input that pours in goes out in a handful of batches; a journal
// that cannot be made durable holds its batch back and stops the run.

#include <fcntl.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <iostream>
#include <mutex>
#include <sstream>
#include <streambuf>
#include <string_view>

#include "app/command_loop.h"
#include "core/console.h"
#include "storage/journal.h"
#include "storage/journal_format.h"
#include "storage/temporary_file.h"
#include "testing/journal_helpers.h"
#include "testing/session.h"
#include "testing/waiting_input.h"

namespace {

const std::vector<std::string> kFiles = {"bob\nBob\nRua\nbob@x\n",
                                         "bob\nbob@x\nSECRET\n",
                                         "Faro\nMar\nPraia\n4\n80\n",
                                         "",
                                         "",
                                         ""};
const std::string kLogin = "LOGIN\nbob\nSECRET\n";

std::string addHotel(int k) {
  return "AH\nFaro\nNovo " + std::to_string(k) + "\nPerto do mar\n4\n85\n";
}

// What reached the disk and the reader, in order: "sync N" once a sync of
// the journal holding N commands returned, "write M" once standard output
// was written with M menus shown in all.
struct Log {
  void add(std::string event) {
    std::lock_guard<std::mutex> hold(mutex);
    events.push_back(std::move(event));
  }
  std::mutex mutex;  // the save calls from threads of its own
  std::vector<std::string> events;
};

class LoggedSyncs : public ForwardingFileSystem {
 public:
  LoggedSyncs(Log& log, std::string journal)
      : ForwardingFileSystem(realFileSystem()),
        log_(log),
        journal_(std::move(journal)) {}

  int fdatasync(int fd) const override {
    int result = ForwardingFileSystem::fdatasync(fd);
    if (result == 0) {
      std::string bytes = readFile(journal_);
      log_.add("sync " + std::to_string(
                             parseJournal(bytes, testCheck()).commands.size()));
    }
    return result;
  }

 private:
  Log& log_;
  std::string journal_;
};

class LoggedOutput : public std::streambuf {
 public:
  explicit LoggedOutput(Log& log) : log_(log) {}
  const std::string& text() const { return text_; }
  int writes() const { return writes_; }

 protected:
  std::streamsize xsputn(const char* data, std::streamsize size) override {
    text_.append(data, static_cast<std::size_t>(size));
    ++writes_;
    log_.add("write " + std::to_string(occurrences(text_, kMenu)));
    return size;
  }
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) {
      return traits_type::not_eof(c);
    }
    char byte = traits_type::to_char_type(c);
    xsputn(&byte, 1);
    return c;
  }

 private:
  Log& log_;
  std::string text_;
  int writes_ = 0;
};

struct LoggedRun {
  int code;
  std::string out;
  int writes;
  std::vector<std::string> log;
};

// The session `input` on kFiles, its lines poured in at once or each
// waited for.
LoggedRun runLogged(const std::string& input, bool waiting) {
  TempFolder folder;
  writeDataFiles(folder.path(), kFiles);
  Log log;
  LoggedSyncs fs(log, folder / kJournalName);
  LoggedOutput output(log);
  std::ostream out(&output);
  std::ostringstream err;
  int code;
  if (waiting) {
    code = runWaitingSession(folder.path(), input, out, err, fs);
  } else {
    std::istringstream in(input);
    Console console(in, out);
    code = runCommandLoop(console, err, folder.path(), fs);
  }
  EXPECT_EQ(err.str(), "");
  return {code, output.text(), output.writes(), log.events};
}

// Every write shows only menus of commands a sync before it covered; in
// the end all `creating` are shown and synced.
void expectEachSyncBeforeItsMenu(const LoggedRun& run, int creating) {
  int synced = 0;
  int shown = 0;
  for (const std::string& event : run.log) {
    int n = std::stoi(event.substr(event.find(' ') + 1));
    if (event.starts_with("sync ")) {
      synced = std::max(synced, n);
      continue;
    }
    shown = n;
    // LOGIN first, then only creating commands: the menus shown but the
    // first and LOGIN's acknowledge creating commands.
    int acknowledged = std::max(0, shown - 2);
    EXPECT_LE(acknowledged, synced) << event;
  }
  EXPECT_EQ(shown, creating + 2);  // E ends the run without one
  EXPECT_GE(synced, creating);
}

}  // namespace

TEST(OutputBatchesTest, NoMenuAfterACommandGoesOutBeforeItsSync) {
  std::string input = kLogin;
  const int creating = 5;
  for (int k = 0; k < creating; ++k) input += addHotel(k);
  input += "E\n";
  LoggedRun poured = runLogged(input, false);
  LoggedRun waited = runLogged(input, true);
  for (const LoggedRun* run : {&poured, &waited}) {
    EXPECT_EQ(run->code, kExitSaved);
    expectEachSyncBeforeItsMenu(*run, creating);
  }
  // The same bytes, only written at other times: poured in, they go out in
  // one batch at the end; waited for, a batch ends before each line, and
  // each creating command's menu follows its own sync.
  EXPECT_EQ(waited.out, poured.out);
  EXPECT_EQ(poured.writes, 1);
  EXPECT_GT(waited.writes, 20);
  std::vector<std::string> syncs;
  for (const std::string& event : waited.log) {
    if (event.starts_with("sync ")) syncs.push_back(event);
  }
  ASSERT_GE(syncs.size(), static_cast<std::size_t>(creating));
  for (int k = 1; k <= creating; ++k) {
    EXPECT_EQ(syncs[k - 1], "sync " + std::to_string(k));
  }
}

TEST(OutputBatchesTest, PipedCommandsGoOutInAHandfulOfBatches) {
  std::string input = kLogin;
  for (int k = 0; k < 2000; ++k) input += addHotel(k);
  input += "E\n";
  LoggedRun run = runLogged(input, false);
  EXPECT_EQ(run.code, kExitSaved);
  int batches = run.writes;
  std::cout << "2,000 AH piped: " << run.out.size() << " bytes in " << batches
            << " batches\n";
  // Each batch full but the last.
  EXPECT_LE(static_cast<std::size_t>(batches),
            run.out.size() / Console::kBatchLimit + 1);
  expectEachSyncBeforeItsMenu(run, 2000);
}

namespace {

// The journal's first `times` syncs fail, and so do as many of the new
// journals written whole after them.
class FailingJournalSyncs : public ForwardingFileSystem {
 public:
  explicit FailingJournalSyncs(int times)
      : ForwardingFileSystem(realFileSystem()), times_(times) {}

  int fdatasync(int fd) const override {
    if (syncs_++ < times_) return failed();
    return ForwardingFileSystem::fdatasync(fd);
  }
  int openat(int folder, const char* name, int flags,
             mode_t mode) const override {
    bool rewrite = std::string_view(name).starts_with(kTemporaryPrefix) &&
                   (flags & O_APPEND) != 0;
    if (rewrite && rewrites_++ < times_) return failed();
    return ForwardingFileSystem::openat(folder, name, flags, mode);
  }

 private:
  static int failed() {
    errno = EIO;
    return -1;
  }
  int times_;
  mutable int syncs_ = 0;
  mutable int rewrites_ = 0;
};

}  // namespace

// The hotel's menu waits for a journal that cannot be made durable: the
// run takes no more commands and saves; the menu goes out only if the save
// made the hotel durable after all.
TEST(OutputBatchesTest, AJournalThatCannotBeMadeDurableHoldsItsBatch) {
  const std::string input = kLogin + addHotel(0) + addHotel(1) + "E\n";
  TempFolder reference;
  writeDataFiles(reference.path(), kFiles);
  const SessionResult cutShort =
      runSession(reference.path(), kLogin + addHotel(0));
  struct Case {
    const char* what;
    int failures;
    bool saved;
  } cases[] = {
      {"the save succeeds", 1, true},
      {"the save fails too", 1000, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder folder;
    writeDataFiles(folder.path(), kFiles);
    FailingJournalSyncs fs(c.failures);
    std::ostringstream out, err;
    EXPECT_EQ(runWaitingSession(folder.path(), input, out, err, fs),
              kExitFileError);
    EXPECT_NE(err.str(), "");
    std::string hotels = readDataFiles(folder.path())[kHotelsFile];
    EXPECT_EQ(occurrences(hotels, "Novo 1"), 0);  // never read
    if (c.saved) {
      EXPECT_EQ(out.str(), cutShort.out);
      EXPECT_EQ(hotels, readDataFiles(reference.path())[kHotelsFile]);
    } else {
      // The first menu and LOGIN's went out; the hotel's never did.
      EXPECT_EQ(occurrences(out.str(), kMenu), 2);
      EXPECT_EQ(hotels, kFiles[kHotelsFile]);
    }
  }
}
