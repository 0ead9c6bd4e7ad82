// A data file the run maps under a lease, changed by another process while
// the run walks it in a listing and while the run saves: the writer waits
// until the run has the pages of its own, the listing shows the values
// loaded, and the save replaces nothing, as for any file changed on disk.
// Where no lease can be had (a writer has the file open, the runner does
// not own it) the file is read, with the same output and files.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "storage/data_file_names.h"
#include "testing/dataset.h"
#include "testing/process.h"
#include "testing/session.h"

namespace {

constexpr int kHotels = 60'000;  // several MB of listing, far over a pipe
const std::string kLogin = "LOGIN\nbob\nABCDEF\n";
const std::string kAddHotel = "AH\nFaro\nSol\nCentro\n3\n60\n";
const std::string kListing = "HS\nPorto\n3\n";

std::string hotels() {
  std::string text;
  for (int i = 0; i < kHotels; ++i) {
    text += "Porto\nHotel " + std::to_string(i) + "\nRua\n3\n90\n";
  }
  return text;
}

std::vector<std::string> dataFiles() {
  return {"", "bob\nbob@x\nABCDEF\n", hotels(), "", "", ""};
}

// Every file large, so that a save takes a while: about 10 MB in all.
std::vector<std::string> largeDataFiles() {
  std::vector<std::string> files;
  for (const std::vector<std::string>& list : makeDataSet(800'000, 7)) {
    std::string text;
    for (const std::string& value : list) text += value + "\n";
    files.push_back(std::move(text));
  }
  files[kAccountsFile] += "bob\nbob@x\nABCDEF\n";
  return files;
}

// What another process does to the file.
enum class Change { kRewrite, kTruncate, kTruncateAndRegrow };

// Bytes no loaded value holds, `size` of them.
std::string foreign(std::size_t size) {
  std::string bytes;
  while (bytes.size() < size) bytes += "Zzz\n";
  bytes.resize(size);
  return bytes;
}

// What the file holds once `change` is done to `before`.
std::string changed(Change change, const std::string& before) {
  if (change == Change::kTruncate) return before.substr(0, before.size() / 2);
  return foreign(before.size());
}

// Starts a process that makes `change` to `path`, as an editor that ignores
// the run would: its open or truncate waits while the run holds a lease.
pid_t changeFrom(const std::string& path, Change change) {
  std::size_t size = readFile(path).size();
  std::string bytes = foreign(size);
  pid_t child = fork();
  if (child != 0) return child;
  bool done = false;
  if (change == Change::kTruncate) {
    done = truncate(path.c_str(), static_cast<off_t>(size / 2)) == 0;
  } else {
    int flags = O_WRONLY | (change == Change::kRewrite ? 0 : O_TRUNC);
    int fd = open(path.c_str(), flags);
    done = fd >= 0 &&
           pwrite(fd, bytes.data(), size, 0) == static_cast<ssize_t>(size) &&
           close(fd) == 0;
  }
  _exit(done ? 0 : 1);
}

// Whether the writer finished well within the time the kernel gives a
// lease's holder (45 s): killed after ten seconds.
bool finished(pid_t writer) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  int status = 0;
  while (waitpid(writer, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(writer, SIGKILL);
      waitpid(writer, &status, 0);
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Whether the kernel lists a lease on `path` in `state` (ACTIVE, or
// BREAKING while a writer waits).
bool leased(const std::string& path, const std::string& state = "ACTIVE") {
  struct stat info;
  if (stat(path.c_str(), &info) != 0) return false;
  std::ifstream locks("/proc/locks");
  std::string line;
  std::string inode = ":" + std::to_string(info.st_ino) + " ";
  while (std::getline(locks, line)) {
    if (line.find("LEASE") != std::string::npos &&
        line.find(state) != std::string::npos &&
        line.find(inode) != std::string::npos) {
      return true;
    }
  }
  return false;
}

// Waits until `path`'s lease is being broken; false after ten seconds.
bool breaking(const std::string& path) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!leased(path, "BREAKING")) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Whether a save of `folder` is under way: its temporary files are there.
bool saving(const std::string& folder) {
  for (const std::string& name : folderEntries(folder)) {
    if (name.starts_with("reviews-tmp-")) return true;
  }
  return false;
}

std::size_t count(const std::string& text, const std::string& what) {
  std::size_t seen = 0;
  for (std::size_t at = text.find(what); at != std::string::npos;
       at = text.find(what, at + what.size())) {
    ++seen;
  }
  return seen;
}

const std::string kRefused = std::string("reviews: cannot replace ") +
                             kDataFileNames[kHotelsFile] +
                             ": it changed on disk since this run loaded it\n"
                             "reviews: no data file was replaced\n";

struct Case {
  const char* what;
  Change change;
};
const Case kCases[] = {
    {"a same-size rewrite in place", Change::kRewrite},
    {"a truncation", Change::kTruncate},
    {"a truncation, then the file grown again", Change::kTruncateAndRegrow},
};

// The run added a hotel and refused to save over the change: every file
// as before but the one changed, which holds only the writer's bytes.
void expectRefusedSave(const TempFolder& folder, const ProcessResult& result,
                       const Case& c) {
  EXPECT_EQ(result.signal, 0) << c.what;
  EXPECT_EQ(result.exitCode, 2) << c.what;
  EXPECT_EQ(result.err, kRefused) << c.what;
  std::vector<std::string> expected = dataFiles();
  expected[kHotelsFile] = changed(c.change, expected[kHotelsFile]);
  EXPECT_EQ(readDataFiles(folder.path()), expected) << c.what;
  EXPECT_FALSE(saving(folder.path())) << c.what;
}

}  // namespace

TEST(MappedFilesTest,
     AChangeDuringAListingWaitsAndTheListingShowsWhatWasLoaded) {
  for (const Case& c : kCases) {
    TempFolder folder;
    writeDataFiles(folder.path(), dataFiles());
    const std::string path = folder / kDataFileNames[kHotelsFile];
    RunningProgram run(folder.path());
    run.send(kLogin + kAddHotel + kListing + "E\n");
    // Halfway through the listing, waiting for a reader.
    ASSERT_TRUE(run.waitForOutputFull()) << c.what;
    EXPECT_TRUE(leased(path)) << c.what;
    EXPECT_TRUE(finished(changeFrom(path, c.change))) << c.what;
    EXPECT_EQ(readFile(path), changed(c.change, dataFiles()[kHotelsFile]))
        << c.what;
    ProcessResult result = run.finish();
    EXPECT_EQ(count(result.out, "Hotel "), kHotels) << c.what;
    EXPECT_EQ(count(result.out, "Zzz"), 0u) << c.what;
    expectRefusedSave(folder, result, c);
  }
}

// The writer comes while the save writes its temporary files (the run is
// stopped there, so that the writer surely comes before the save's last
// check): it waits until the run ends, and the save, finding a writer
// waiting, replaces nothing. A run stopped past that check is tried again.
// Sets the time the kernel gives a lease's holder to answer, for as long
// as it lives; root only.
class LeaseBreakTime {
 public:
  explicit LeaseBreakTime(int seconds) {
    before_ = readFile(kPath);
    std::ofstream(kPath) << seconds << "\n";
    set_ = std::stoi(readFile(kPath)) == seconds;
  }
  ~LeaseBreakTime() { std::ofstream(kPath) << before_; }
  bool set() const { return set_; }

 private:
  static constexpr const char* kPath = "/proc/sys/fs/lease-break-time";
  std::string before_;
  bool set_ = false;
};

// A run stopped from outside (SIGSTOP) answers no break: the kernel takes
// the lease back after its time and lets the writer in. Continued, the run
// must not die on the pages a truncation took away, and takes the file for
// changed on disk.
TEST(MappedFilesTest, ARunStoppedPastTheLeasesTimeLivesAndSavesNothingOverIt) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to shorten the lease time";
  for (const Case& c : kCases) {
    TempFolder folder;
    writeDataFiles(folder.path(), dataFiles());
    const std::string path = folder / kDataFileNames[kHotelsFile];
    RunningProgram run(folder.path());
    run.send(kLogin + kAddHotel);
    // The hotels parsed and the hotel added: the run waits for its next
    // command, its lease held.
    ASSERT_TRUE(run.waitForOutput("Opcao: ", 3)) << c.what;
    ASSERT_TRUE(leased(path)) << c.what;
    {
      LeaseBreakTime shortened(1);
      ASSERT_TRUE(shortened.set()) << c.what;
      kill(run.pid(), SIGSTOP);
      EXPECT_TRUE(finished(changeFrom(path, c.change))) << c.what;
      kill(run.pid(), SIGCONT);
    }
    run.send(kListing + "E\n");
    ProcessResult result = run.finish();
    EXPECT_EQ(result.signal, 0) << c.what;
    EXPECT_EQ(result.exitCode, 2) << c.what;
    EXPECT_EQ(result.err, kRefused) << c.what;
    EXPECT_EQ(readFile(path), changed(c.change, dataFiles()[kHotelsFile]))
        << c.what;
  }
}

TEST(MappedFilesTest, AChangeDuringTheSaveWaitsAndNothingIsReplaced) {
  for (const Case& c : kCases) {
    bool caught = false;
    for (int attempt = 0; attempt < 20 && !caught; ++attempt) {
      TempFolder folder;
      std::vector<std::string> files = largeDataFiles();
      writeDataFiles(folder.path(), files);
      const std::string path = folder / kDataFileNames[kHotelsFile];
      RunningProgram run(folder.path(), {.standardOutput = "/dev/null"});
      run.send(kLogin + kAddHotel);
      ASSERT_TRUE(run.waitForStopSignalsHeld()) << c.what;
      run.send("E\n");
      // Until the temporary files appear, or the journal has come and gone.
      auto deadline =
          std::chrono::steady_clock::now() + std::chrono::seconds(10);
      bool journal = false;
      while (!saving(folder.path()) &&
             std::chrono::steady_clock::now() < deadline) {
        bool now = fileExists(folder / "reviews.journal");
        if (journal && !now) break;
        journal = journal || now;
      }
      run.signal(SIGSTOP);
      if (!saving(folder.path())) {
        run.signal(SIGCONT);
        run.finish();
        continue;  // the save was over
      }
      pid_t writer = changeFrom(path, c.change);
      EXPECT_TRUE(breaking(path)) << c.what;
      run.signal(SIGCONT);
      ProcessResult result = run.finish();
      EXPECT_TRUE(finished(writer)) << c.what;
      if (result.exitCode == 0) continue;  // stopped past the last check
      caught = true;
      EXPECT_EQ(result.signal, 0) << c.what;
      EXPECT_EQ(result.err, kRefused) << c.what;
      files[kHotelsFile] = changed(c.change, files[kHotelsFile]);
      EXPECT_EQ(readDataFiles(folder.path()), files) << c.what;
      EXPECT_FALSE(saving(folder.path())) << c.what;
    }
    EXPECT_TRUE(caught) << c.what;
  }
}

// No lease where a writer has the file open, nor on a file of another
// user's: the file is read, the listing is the same as from a mapped file,
// and the save as it always was (another user's file cannot be replaced by
// this one, mapped or not).
TEST(MappedFilesTest, AFileThatCannotBeLeasedIsReadWithTheSameOutcome) {
  struct Way {
    const char* what;
    bool writer = false;     // the test holds the file open for writing
    bool asOther = false;    // the run is uid 65534's, in a folder of its own
    bool rootsFile = false;  // the hotels file root's
  };
  std::vector<Way> ways = {{"mapped"}, {"writer open", true}};
  if (geteuid() == 0) {
    ways.push_back({"the runner's own file, mapped", false, true});
    ways.push_back({"another user's file", false, true, true});
  }
  std::string mappedOut;
  for (const Way& way : ways) {
    TempFolder folder;
    writeDataFiles(folder.path(), dataFiles());
    const std::string path = folder / kDataFileNames[kHotelsFile];
    ProcessOptions options;
    if (way.asOther) {
      ASSERT_EQ(chown(folder.path().c_str(), 65534, 65534), 0);
      for (const std::string& name : dataFileEntries()) {
        ASSERT_EQ(chown((folder / name).c_str(), 65534, 65534), 0);
      }
      if (way.rootsFile) {
        ASSERT_EQ(chown(path.c_str(), 0, 0), 0);
      }
      options.user = 65534;
    }
    int writer = way.writer ? open(path.c_str(), O_WRONLY) : -1;
    RunningProgram run(folder.path(), options);
    run.send(kListing + "E\n");
    ASSERT_TRUE(run.waitForOutputFull()) << way.what;
    bool read = way.writer || way.rootsFile;
    EXPECT_EQ(leased(path), !read) << way.what;
    ProcessResult result = run.finish();
    if (writer >= 0) close(writer);
    EXPECT_EQ(count(result.out, "Hotel "), kHotels + 0u) << way.what;
    if (mappedOut.empty()) mappedOut = result.out;
    EXPECT_EQ(result.out, mappedOut) << way.what;
    EXPECT_EQ(readDataFiles(folder.path()), dataFiles()) << way.what;
    if (way.rootsFile) {
      EXPECT_EQ(result.err, std::string("reviews: cannot write ") +
                                kDataFileNames[kHotelsFile] +
                                ": Permission denied\n"
                                "reviews: no data file was replaced\n");
    } else {
      EXPECT_EQ(result.err, "") << way.what;
      EXPECT_EQ(result.exitCode, 0) << way.what;
    }
  }
}

namespace {

// Lines of `size` bytes in all, the last ending in LF.
std::string lines(std::size_t size) {
  std::string text;
  while (text.size() < size) text += "value\n";
  text.resize(size);
  text.back() = '\n';
  return text;
}

}  // namespace

// A file no command parses is saved as it is only when its line ends are
// bare LFs: whether they are is read in pieces, while mapped, and a CR LF
// cut between two pieces, or at the end, is found as in the bytes loaded.
TEST(MappedFilesTest, LineEndsTheSaveWritesAnewAreFoundWhereverTheyFall) {
  // A CR at the last byte of the first 64 KiB read.
  const std::string cut = lines(65534) + "x";
  const std::string after = lines(100'000);
  struct Case {
    const char* what;
    std::string bytes;
    std::string saved;
  };
  const Case cases[] = {
      {"a CR LF cut between two pieces", cut + "\r\n" + after,
       cut + "\n" + after},
      {"a CR before a value's next byte at a piece's end",
       cut + "\ry\n" + after, cut + "\ry\n" + after},
      {"a CR LF in the last piece", after + "z\r\n", after + "z\n"},
      {"no line end at the end", after + "z", after + "z\n"},
      {"bare LFs throughout", after + after, after + after},
  };
  for (const Case& c : cases) {
    for (bool writer : {false, true}) {  // mapped, or read
      std::string what = std::string(c.what) + (writer ? ", read" : "");
      TempFolder folder;
      std::vector<std::string> files(kDataFileCount);
      files[kRestaurantsFile] = c.bytes;
      writeDataFiles(folder.path(), files);
      const std::string path = folder / kDataFileNames[kRestaurantsFile];
      int fd = writer ? open(path.c_str(), O_WRONLY) : -1;
      ProcessResult result = runProgram(folder.path(), "E\n");
      if (fd >= 0) close(fd);
      EXPECT_EQ(result.exitCode, 0) << what;
      EXPECT_EQ(result.err, "") << what;
      files[kRestaurantsFile] = c.saved;
      EXPECT_EQ(readDataFiles(folder.path()), files) << what;
    }
  }
}
