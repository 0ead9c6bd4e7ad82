#include "app/command_loop.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "app/commands.h"
#include "app/journal_check.h"
#include "app/run_objects.h"
#include "core/chain_indexes.h"
#include "core/console.h"
#include "core/list_arena.h"
#include "core/outcome.h"
#include "core/registry.h"
#include "core/status.h"
#include "storage/journal.h"
#include "storage/notice.h"
#include "storage/persistence.h"

const std::string_view kMenu = [] {
  static const std::string menu = menuText();
  return std::string_view(menu);
}();

namespace {

// The lists of `registry`, in the order of the data files.
std::array<StringList*, kDataFileCount> listsOf(Registry& registry) {
  return {&registry.profiles,    &registry.accounts,
          &registry.hotels,      &registry.hotelReviews,
          &registry.restaurants, &registry.restaurantReviews};
}

// The data folder by its path, and by the name a sentence gives it: the
// working directory's whole path where the path is empty.
DataFolder dataFolderOf(const std::string& folder) {
  if (!folder.empty()) return folder;
  char here[4096];
  return {folder, getcwd(here, sizeof here) != nullptr ? here : "."};
}

class CommandLoop {
 public:
  CommandLoop(Console& console, std::ostream& err, const std::string& folder,
              const FileSystem& fs, SessionMode mode = {})
      : console_(console),
        err_(err),
        mode_(mode),
        objects_(console, err),
        gravar(dataFolderOf(folder), objects_.globalLists(), check_, fs) {
    for (const StringList* list : objects_.globalLists()) {
      arena_.indexes.watch(list);
    }
  }

  ~CommandLoop() { finish(); }

  // The run is over: the console no longer asks it to make anything
  // durable.
  void finish() { console_.setMakeDurable(nullptr); }

  int run();
  // Applies the entries of the set-aside journal `file`, then saves.
  int recover(const std::string& file);

 private:
  int runLoaded();
  // What the console calls before it shows what it holds: every committed
  // command made durable. False when the journal cannot be.
  bool makeDurable();
  void releaseLastBatch(bool saved);
  // Says on the error stream what storage did and failed at, as soon as it
  // returns.
  void say(const Notices& notices);
  void say(const std::vector<Status>& failures);
  bool applyRecovered(const JournalCommand& command, std::size_t place);
  Outcome dispatch();
  void parseWalked(const Command& command);
  Outcome takeOver(Outcome outcome, const Command& command);
  Outcome goOnAfterRefusal(const Command& command);

  using Words = std::array<std::string_view, kCommands.size()>;
  // The words asked for at the menu.
  static Words commandWords();

  // The run's nodes and indexes: made first, so they outlive every list.
  ListArena arena_;
  Console& console_;
  std::ostream& err_;
  const SessionMode mode_;
  // baseDados, admin, hotel, avaHotel, restaurante, avaRestaurante, user1,
  // h, r, loginState and str.
  RunObjects objects_;
  const JournalCheck check_;
  Persistence gravar;     // after the lists it keeps and the check it asks
  bool notKept_ = false;  // a command could not be made
  bool refused_ = false;  // a command was refused, and the run went on
  // How often each list was checked by searching its file's bytes, for a
  // value and for a pair.
  struct ByteChecks {
    int values = 0;
    int pairs = 0;
  };
  std::array<ByteChecks, kDataFileCount> byteChecks_{};
  const Words words_ = commandWords();
};

CommandLoop::Words CommandLoop::commandWords() {
  Words words;
  for (std::size_t i = 0; i < kCommands.size(); ++i) {
    words[i] = kCommands[i].word;
  }
  return words;
}

int CommandLoop::run() {
  try {
    std::vector<Status> failures;
    Notices notices;
    bool opened = gravar.open(failures, notices);
    say(notices);
    say(failures);
    if (!opened) return kExitFileError;
    return runLoaded();
  } catch (const std::bad_alloc&) {
    // Whatever finished is in the journal; a save now could not be trusted
    // to complete, and the next run brings the journal back.
    say(gravar.abandon());
    console_.beforeWaiting();
    err_ << "reviews: out of memory; no data file was replaced\n";
    return kExitFileError;
  }
}

bool CommandLoop::makeDurable() {
  say(gravar.beforeWaiting());
  return gravar.durable();
}

// What the files now hold may be shown; otherwise only what the journal
// holds durably.
void CommandLoop::releaseLastBatch(bool saved) {
  if (saved) {
    console_.release();
  } else {
    console_.beforeWaiting();
  }
}

int CommandLoop::runLoaded() {
  console_.setMakeDurable([this] { return makeDurable(); });
  Outcome outcome = Outcome::kDone;
  std::string& str = objects_.str;
  while (str != "E" && outcome == Outcome::kDone && !gravar.lockLost()) {
    ReadEnd end = console_.ask(kMenu, str, AnswerKind::commandWord(words_));
    if (end == ReadEnd::kEnded) break;
    if (end == ReadEnd::kCancelled) {
      // A cancel at the menu clears the line: the menu is shown again.
      str.clear();
      continue;
    }
    outcome = dispatch();
    // A cancelled command is dropped whole, as one cut off by the end of
    // input, but the run goes on.
    if (outcome == Outcome::kCancelled) outcome = Outcome::kDone;
    // At a terminal the line end a price bound left would answer the menu
    // as an empty line: the menu would show twice and push the listing up.
    // An empty line typed at the menu still shows it again.
    if (mode_.atTerminal) console_.dropLineEndAfterNumber();
  }
  // Durable before the save starts, as between commands; the last batch
  // goes out after it.
  console_.makeDurable();
  std::vector<Status> failures;
  Notices notices;
  bool saved = gravar.save(failures, notices);
  say(notices);
  say(failures);
  releaseLastBatch(saved);
  // The files the save replaced are let go here, together, not one after
  // another by the exit.
  if (saved && mode_.processEnds) gravar.closeLoaded();
  if (!saved || notKept_ || console_.heldBack()) return kExitFileError;
  bool refused = refused_ || outcome == Outcome::kRefused;
  return refused ? kExitRefused : kExitSaved;
}

// Set-aside work comes back only onto a settled folder, and each entry only
// as its command would be made if typed now; one line per entry says what
// became of it. Saved as E saves, the file renamed within the save so that
// it cannot be applied twice.
int CommandLoop::recover(const std::string& file) {
  try {
    JournalContents contents;
    std::vector<Status> failures;
    bool opened = gravar.openForRecovery(file, contents, failures);
    say(failures);
    if (!opened) return kExitFileError;
    console_.setMakeDurable([this] { return makeDurable(); });
    gravar.lists();
    bool refused = contents.unreadableEntries() > 0;
    for (std::size_t i = 0; i < contents.commands.size(); ++i) {
      if (!applyRecovered(contents.commands[i], i + 1)) refused = true;
    }
    for (std::size_t i = 0; i < contents.unreadableEntries(); ++i) {
      console_.print("unreadable bytes: refused: they could not be read\n");
    }
    Notices notices;
    bool saved = gravar.finishRecovery(failures, notices);
    say(notices);
    say(failures);
    releaseLastBatch(saved);
    if (!saved || console_.heldBack() || notKept_) return kExitFileError;
    return refused ? kExitRefused : kExitSaved;
  } catch (const std::bad_alloc&) {
    say(gravar.abandon());
    console_.beforeWaiting();
    err_ << "reviews: out of memory; no data file was replaced\n";
    return kExitFileError;
  }
}

// Each command brought back is named after the count, so that whoever ran
// the crashed session knows what came back.
void CommandLoop::say(const Notices& notices) {
  for (const Notice& notice : notices) {
    err_ << lineOf(notice);
    if (notice.kind != Notice::Kind::kBroughtBack) continue;
    for (const std::string& command : notice.commands) {
      err_ << "reviews: brought back: " << command << "\n";
    }
  }
}

void CommandLoop::say(const std::vector<Status>& failures) {
  for (const Status& failure : failures) err_ << describe(failure);
}

// One entry of a set-aside journal, the `place`th, checked, kept in the
// journal and handed over as the command itself would be.
bool CommandLoop::applyRecovered(const JournalCommand& command,
                                 std::size_t place) {
  std::string line = "entry " + std::to_string(place) + " (" +
                     check_.describe(command) + "): ";
  std::array<StringList*, kDataFileCount> lists = objects_.globalLists();
  std::string why = check_.refusalOf(command, {}, headsOf(lists));
  if (why.empty()) {
    std::vector<StringList> made(command.chains.size());
    std::vector<JournalChain> chains;
    for (std::size_t i = 0; i < command.chains.size(); ++i) {
      for (const std::string& value : command.chains[i].values) {
        made[i].append(value);
      }
      chains.push_back({command.chains[i].file, made[i].getHead()});
    }
    Status kept = gravar.commit(command.word, chains);
    if (kept.failed()) {
      say({notKept(command.word, kept)});
      notKept_ = true;
    }
    if (kept.ok()) {
      for (std::size_t i = 0; i < chains.size(); ++i) {
        lists[chains[i].file]->splice(made[i].getHead());
      }
      console_.print(line + "applied\n");
      return true;
    }
    why = "it cannot be kept";
  }
  console_.print(line + "refused: " + why + "\n");
  return false;
}

// Unknown lines, and words in other case or with blanks, do nothing; nor
// does E, which ends the loop at the top of the next pass.
Outcome CommandLoop::dispatch() {
  const Command* command = findCommand(objects_.str);
  if (command == nullptr || command->run == nullptr) return Outcome::kDone;
  parseWalked(*command);
  Outcome outcome = takeOver(command->run(objects_), *command);
  objects_.unparsedLines = {};
  if (outcome == Outcome::kRefused && mode_.keepGoing) {
    return goOnAfterRefusal(*command);
  }
  return outcome;
}

// How many checks of a list may search its file's bytes before it is
// parsed: a pass over the bytes costs about two walks of the nodes, which a
// batch of checks soon needs for its index anyway.
constexpr int kByteChecks = 2;

// Whether `files` names `file`.
bool names(std::span<const int> files, int file) {
  return std::find(files.begin(), files.end(), file) != files.end();
}

// Parses the lists `command` walks, but for those it may search as bytes
// where nothing completes from their nodes: the save then writes those
// files from their bytes, as for a list never walked. A list checked more
// often than its index waits for is parsed, so that the index is built.
void CommandLoop::parseWalked(const Command& command) {
  std::array<int, kDataFileCount> parsed{};
  std::size_t count = 0;
  for (int file : command.walks) {
    ByteChecks& done = byteChecks_[file];
    bool checked =
        names(command.checks, file) && done.values + done.pairs < kByteChecks;
    bool searchable = names(command.searches, file) || checked;
    if (searchable && !console_.prompting()) {
      if (std::optional<std::string_view> lines = gravar.unparsedLines(file)) {
        if (checked) ++(command.checksPairs ? done.pairs : done.values);
        objects_.unparsedLines[file] = {
            *lines, [this, file](std::size_t from, const auto& visit) {
              return gravar.readLoaded(file, from, visit);
            }};
        continue;
      }
    }
    parsed[count++] = file;
  }
  gravar.parse({parsed.data(), count});
  // The checks made on a list's bytes count for its index as walks of the
  // nodes now parsed.
  std::array<StringList*, kDataFileCount> lists = objects_.globalLists();
  for (std::size_t at = 0; at < count; ++at) {
    ByteChecks& done = byteChecks_[parsed[at]];
    const StringNode* head = lists[parsed[at]]->getHead();
    if (head == nullptr || done.values + done.pairs == 0) continue;
    arena_.indexes.walkedElsewhere(head, done.values, done.pairs);
    done = {};
  }
}

// In the desk mode a refused command is dropped, as a cancelled one is, and
// the menu comes back. Its message was made to be the last thing printed:
// the guard's ("no user logged") ends its line, an operation's ("hotel
// exists") does not, and is given a line end here so that the menu starts
// on a line of its own. The guard refuses exactly the commands that need a
// session while none is open.
Outcome CommandLoop::goOnAfterRefusal(const Command& command) {
  refused_ = true;
  bool byTheGuard = command.needsSession && !objects_.loginState;
  if (!byTheGuard) console_.print("\n");
  return Outcome::kDone;
}

// Keeps a finished command in the journal and then splices the chains it
// handed over through user1's lists into their global lists, once; a
// command the journal cannot keep is not made. The slots are emptied either
// way, and nothing of an unfinished command is kept. A command that could
// not be made lets the run go on.
Outcome CommandLoop::takeOver(Outcome outcome, const Command& command) {
  std::array<StringList*, kDataFileCount> slots = listsOf(objects_.user1);
  if (outcome == Outcome::kDone && !command.writes.empty()) {
    std::array<JournalChain, kDataFileCount> chains{};
    std::size_t count = 0;
    for (int file : command.writes) {
      chains[count++] = {file, slots[file]->head};
    }
    Status committed = gravar.commit(command.word, {chains.data(), count});
    // Said at once, before the next menu; the run then fails at its end.
    if (committed.failed()) {
      say({notKept(command.word, committed)});
      notKept_ = true;
    }
    bool kept = committed.ok();
    for (int file : command.writes) {
      if (!kept) break;
      objects_.globalLists()[file]->splice(slots[file]->getHead());
    }
  }
  for (int file : command.writes) slots[file]->reset();
  if (outcome == Outcome::kNotKept) {
    notKept_ = true;
    return Outcome::kDone;
  }
  return outcome;
}

// A run over just before the process ends. Its files are saved and its
// journal gone; what is left is memory, which the exit takes back whole
// in far less time than freeing a list, node array and index at a time
// would take. Volatile, so that the store is made though nothing reads it:
// a leak checker then finds the run still reachable.
CommandLoop* volatile leftToTheExit = nullptr;

void endRun(std::unique_ptr<CommandLoop> loop, bool processEnds) {
  loop->finish();
  if (processEnds) leftToTheExit = loop.release();
}

}  // namespace

int runCommandLoop(Console& console, std::ostream& err,
                   const std::string& folder, const FileSystem& fs,
                   SessionMode mode) {
  auto loop = std::make_unique<CommandLoop>(console, err, folder, fs, mode);
  int code = loop->run();
  endRun(std::move(loop), mode.processEnds);
  return code;
}

int runRecovery(Console& console, std::ostream& err, const std::string& folder,
                const std::string& file, const FileSystem& fs,
                bool processEnds) {
  auto loop = std::make_unique<CommandLoop>(console, err, folder, fs);
  int code = loop->recover(file);
  endRun(std::move(loop), processEnds);
  return code;
}
