// The real binary at a pseudo-terminal, typed at key by key as a person
// would: Ctrl-C and Ctrl-\; with line editing, its keys, the hidden
// password, recalling and completing, bytes typed in every locale, the
// number prompts; in a build without line editing, or where its library
// cannot be loaded, the terminal read line by line; and in both, Ctrl-Z
// with fg, or bg and fg, at an interactive shell through every launcher.

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <regex>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "storage/data_file_names.h"
#include "testing/process.h"
#include "testing/session.h"

namespace {

constexpr std::string_view kCtrlC = "\x03";
constexpr std::string_view kCtrlZ = "\x1a";

const std::string kAccounts = "bob\nbob@x\nSECRET\n";
const std::string kTivoli = "Lisboa\nTivoli\nCentral\n5\n120\n";

// How the program is started at the terminal.
struct Start {
  const char* locale = "C.UTF-8";  // LC_ALL; null: no locale variable set
  bool throughShell = false;       // typed at an interactive shell
  // What is typed at the shell; empty: the program's path.
  std::string command{};
  // Set in the environment of the shell or the program.
  std::vector<std::pair<std::string, std::string>> environment{};
  const char* option = nullptr;  // one option for the program
};

// The program (or a shell) on the far side of a pseudo-terminal, and
// everything it has shown on it.
class Terminal {
 public:
  explicit Terminal(const std::string& folder, const Start& start = {}) {
    winsize size{24, 100, 0, 0};
    pid_ = forkpty(&master_, nullptr, nullptr, &size);
    if (pid_ == 0) {
      if (chdir(folder.c_str()) != 0) _exit(127);
      setenv("TERM", "xterm", 1);
      for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG", "LANGUAGE"}) {
        unsetenv(name);
      }
      if (start.locale != nullptr) setenv("LC_ALL", start.locale, 1);
      // The command history of the run's own, never the user's.
      setenv("XDG_STATE_HOME", state_.path().c_str(), 1);
      for (const auto& [name, value] : start.environment) {
        setenv(name.c_str(), value.c_str(), 1);
      }
      if (start.throughShell) {
        setenv("PS1", "$ ", 1);
        execl("/bin/bash", "bash", "--norc", "--noprofile", "-i",
              static_cast<char*>(nullptr));
      } else {
        execl(REVIEWS_BINARY, REVIEWS_BINARY, start.option,
              static_cast<char*>(nullptr));
      }
      _exit(127);
    }
    if (start.throughShell) {
      type((start.command.empty() ? std::string(REVIEWS_BINARY)
                                  : start.command) +
           "\r");
    }
  }
  ~Terminal() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
  }

  // Waits until `text` has been shown `times` times in all.
  bool waitFor(std::string_view text, int times = 1) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (occurrences(shown_, text) < times) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      readSome(100);
    }
    return true;
  }

  // Waits until `text` has been shown after the first `from` bytes shown.
  bool waitForAfter(std::size_t from, std::string_view text) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (shown_.find(text, from) == std::string::npos) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      readSome(100);
    }
    return true;
  }

  void type(std::string_view keys) {
    if (write(master_, keys.data(), keys.size()) !=
        static_cast<ssize_t>(keys.size())) {
      ADD_FAILURE() << "cannot type at the terminal";
    }
  }

  // Answers the prompt `prompt` (its `times`-th showing) with `keys`.
  void answer(std::string_view prompt, std::string_view keys, int times = 1) {
    ASSERT_TRUE(waitFor(prompt, times)) << "no prompt " << prompt << "\n"
                                        << shown_;
    type(keys);
  }

  // Answers the next showing of `prompt` after the one answered last this
  // way, or after the start.
  void answerNext(std::string_view prompt, std::string_view keys) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::size_t at;
    while ((at = shown_.find(prompt, next_)) == std::string::npos) {
      ASSERT_LT(std::chrono::steady_clock::now(), deadline)
          << "no prompt " << prompt << "\n"
          << shown_;
      readSome(100);
    }
    next_ = at + prompt.size();
    type(keys);
  }

  // Reads what is shown for a while, so that nothing more is on its way.
  void settle() {
    while (readSome(300)) {
    }
  }

  // Waits for the end of the program (or the shell); one still running
  // after ten seconds is killed, and gives -1.
  int finish() {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    int status = 0;
    while (waitpid(pid_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        ADD_FAILURE() << "still running\n" << shown_;
        return -1;  // killed by the destructor
      }
      readSome(100);
    }
    while (readSome(100)) {
    }
    pid_ = -1;
    signal_ = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // The signal that ended the program, after finish(); 0 if none did.
  int signal() const { return signal_; }

  // Sends `number` to the program (not through the shell).
  void send(int number) { kill(pid_, number); }

  // Gives the terminal a new size, as a resized window does (the program
  // in the foreground gets SIGWINCH).
  void resize(unsigned short rows, unsigned short columns) {
    winsize size{rows, columns, 0, 0};
    ioctl(master_, TIOCSWINSZ, &size);
  }

  // The terminal's modes now, as `stty -g` would print them.
  termios modes() const {
    termios now{};
    tcgetattr(master_, &now);
    return now;
  }

  const std::string& shown() const { return shown_; }

 private:
  bool readSome(int timeoutMillis) {
    pollfd ready{master_, POLLIN, 0};
    if (poll(&ready, 1, timeoutMillis) <= 0) return false;
    char buffer[4096];
    ssize_t got = read(master_, buffer, sizeof buffer);
    if (got <= 0) return false;  // the program has gone
    shown_.append(buffer, static_cast<std::size_t>(got));
    return true;
  }

  TempFolder state_;
  pid_t pid_ = -1;
  int master_ = -1;
  std::string shown_;
  std::size_t next_ = 0;
  int signal_ = 0;
};

// Registers ana at the terminal, a command that finishes: what a later
// stop or cancel must not take back.
void registerAna(Terminal& terminal) {
  terminal.answerNext("Opcao: ", "RG\r");
  terminal.answerNext("introduzir username: ", "ana\r");
  terminal.answerNext("introduzir nome: ", "Ana\r");
  terminal.answerNext("introduzir morada: ", "Rua\r");
  terminal.answerNext("introduzir e-mail: ", "ana@x\r");
}

Start atAShell() {
  Start start;
  start.throughShell = true;
  return start;
}

bool sameModes(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag &&
         a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
         std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

}  // namespace

// Ctrl-C cancels the command being typed and the run goes on: what finished
// before it is kept, nothing of it is, and the terminal echoes again.
TEST(TerminalTest, CtrlCCancelsTheCommandBeingTyped) {
  struct Case {
    const char* where;
    std::function<void(Terminal&)> startAndCancel;
    bool loggedInAfter;
  } cases[] = {
      {"at the menu",
       [](Terminal& t) { t.answerNext("Opcao: ", "AH" + std::string(kCtrlC)); },
       true},
      {"in AH after the name",
       [](Terminal& t) {
         t.answerNext("Opcao: ", "AH\r");
         t.answerNext("Cidade: ", "Porto\r");
         t.answerNext("Nome hotel: ", "Meio\r");
         t.answerNext("Descricao: ", "half" + std::string(kCtrlC));
       },
       true},
      {"at the password",
       [](Terminal& t) {
         t.answerNext("Opcao: ", "LOGOUT\r");
         t.answerNext("Opcao: ", "LOGIN\r");
         t.answerNext("Username: ", "bob\r");
         t.answerNext("Password: ", "SEC" + std::string(kCtrlC));
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    TempFolder folder;
    writeDataFiles(folder.path(), {"", kAccounts, kTivoli, "", "", ""});
    Terminal terminal(folder.path());
    terminal.answerNext("Opcao: ", "LOGIN\r");
    terminal.answerNext("Username: ", "bob\r");
    terminal.answerNext("Password: ", "SECRET\r");
    // A command that finishes before the cancelled one.
    registerAna(terminal);
    c.startAndCancel(terminal);
    ASSERT_TRUE(terminal.waitFor("^C")) << terminal.shown();
    // The menu comes back once, and what is typed shows again.
    terminal.settle();
    std::string_view after = terminal.shown();
    after.remove_prefix(after.rfind("^C"));
    EXPECT_EQ(occurrences(after, "-----Menu-----"), 1) << after;
    EXPECT_TRUE(after.ends_with("Opcao: ")) << after;
    int echoed = occurrences(terminal.shown(), "Opcao: AH");
    // The session is as it was: AH is run, or refused without a login.
    terminal.type("AH\r");
    EXPECT_TRUE(terminal.waitFor("Opcao: AH", echoed + 1)) << terminal.shown();
    if (c.loggedInAfter) {
      terminal.answerNext("Cidade: ", "Faro\r");
      terminal.answerNext("Nome hotel: ", "Mar\r");
      terminal.answerNext("Descricao: ", "x\r");
      terminal.answerNext("Classe: ", "3\r");
      terminal.answerNext("Preco medio por noite: ", "50\r");
      terminal.answerNext("Opcao: ", "E\r");
      EXPECT_EQ(terminal.finish(), 0) << terminal.shown();
    } else {
      ASSERT_TRUE(terminal.waitFor("no user logged")) << terminal.shown();
      EXPECT_EQ(terminal.finish(), 1) << terminal.shown();
    }
    std::vector<std::string> files = readDataFiles(folder.path());
    // RG, finished before the cancel, is kept: ana with a new password.
    std::string accounts = kAccounts + "ana\nana@x\n";
    EXPECT_TRUE(files[kAccountsFile].starts_with(accounts))
        << files[kAccountsFile];
    EXPECT_EQ(files[kAccountsFile].size(), accounts.size() + 7);
    EXPECT_EQ(files[kHotelsFile],
              kTivoli + (c.loggedInAfter ? "Faro\nMar\nx\n3\n50\n" : ""));
    EXPECT_FALSE(fileExists(folder / "reviews.journal"));
  }
}

// SIGTERM while a listing waits for the terminal to take it: the stop is
// read by the output, and the next prompt ends the run at once (saved,
// then dead by the same signal) instead of waiting for a key.
TEST(TerminalTest, AStopReadWhileOutputWaitsEndsTheNextRead) {
  TempFolder folder;
  std::string hotels;
  for (int i = 0; i < 3000; ++i) {
    hotels += "Lisboa\nHotel " + std::to_string(i) + "\nCentral\n5\n120\n";
  }
  writeDataFiles(folder.path(), {"", "", hotels, "", "", ""});
  Terminal terminal(folder.path());
  terminal.answer("Opcao: ", "HS\r");
  terminal.answer("Cidade: ", "Lisboa\r");
  terminal.answer("classificacao: ", "5\r");
  // Nothing is read from the terminal now, so the listing fills it.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  terminal.send(SIGTERM);
  terminal.finish();
  EXPECT_EQ(terminal.signal(), SIGTERM);
  EXPECT_EQ(readDataFiles(folder.path())[kHotelsFile], hotels);
}

// Ctrl-\ ends the run at once, by SIGQUIT, with nothing saved; the next
// run brings back from the journal the command that had finished.
TEST(TerminalTest, CtrlBackslashEndsAtOnceUnsaved) {
  TempFolder folder;
  writeDataFiles(folder.path(), {"", kAccounts, "", "", "", ""});
  Terminal terminal(folder.path());
  registerAna(terminal);
  terminal.answerNext("Opcao: ", "AH\x1c");
  terminal.finish();
  EXPECT_EQ(terminal.signal(), SIGQUIT);
  EXPECT_EQ(readDataFiles(folder.path())[kAccountsFile], kAccounts);
  ProcessResult next = runProgram(folder.path(), "E\n");
  EXPECT_EQ(next.exitCode, 0) << next.err;
  EXPECT_NE(next.err.find("brought back 1 command"), std::string::npos)
      << next.err;
  EXPECT_TRUE(readDataFiles(folder.path())[kAccountsFile].starts_with(
      kAccounts + "ana\nana@x\n"));
}

// A run that ends in the middle of a line at a terminal ends that line, so
// that the shell's prompt starts one of its own; piped, what it prints is
// as it was, the message without a line end.
TEST(TerminalTest, TheShellsPromptGetsALineOfItsOwn) {
  struct Case {
    const char* what;
    std::vector<std::pair<const char*, const char*>> answers;
    int exitCode;
    const char* lastShown;  // shown last on the terminal
    const char* piped;      // typed through a pipe instead
    const char* pipedEnd;   // the end of standard output then
  } cases[] = {
      {"a refusal",
       {{"Opcao: ", "LOGIN\r"},
        {"Username: ", "bob\r"},
        {"Password: ", "SECRET\r"},
        {"Opcao: ", "RH\r"},
        {"Cidade: ", "Lisboa\r"},
        {"Nome hotel: ", "Nada\r"}},
       1,
       "hotel unavaible\r\n",
       "LOGIN\nbob\nSECRET\nRH\nLisboa\nNada\n",
       "Nome hotel: hotel unavaible"},
      {"Ctrl-D on an empty answer",
       {{"Opcao: ", "HS\r"}, {"Cidade: ", "\x04"}},
       0,
       "Cidade: \r\n",
       "HS\n",
       "Cidade: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder folder;
    writeDataFiles(folder.path(), {"", kAccounts, kTivoli, "", "", ""});
    Terminal terminal(folder.path());
    for (const auto& [prompt, keys] : c.answers) {
      terminal.answerNext(prompt, keys);
    }
    EXPECT_EQ(terminal.finish(), c.exitCode) << terminal.shown();
    // Last but for what a sanitizer may print as the process ends.
    EXPECT_NE(terminal.shown().find(c.lastShown), std::string::npos)
        << terminal.shown();
    ProcessResult piped = runProgram(folder.path(), c.piped);
    EXPECT_EQ(piped.exitCode, c.exitCode) << piped.err;
    EXPECT_TRUE(piped.out.ends_with(c.pipedEnd)) << piped.out;
  }
}

// After a price listing at a terminal one menu follows, so that the
// listing stays on screen: the line end after the last bound does not
// answer the menu; an empty line typed there still shows the menu again.
TEST(TerminalTest, APriceListingStaysOnScreen) {
  struct Case {
    const char* command;
    const char* city;
    std::vector<const char*> bounds;  // the lines typed at Min: and Max:
    const char* lastListed;
  } cases[] = {
      {"HP", "Lisboa", {"100 200"}, "Tivoli"},
      {"HP", "Lisboa", {"100", "200"}, "Tivoli"},
      {"RP", "Braga", {"1 20"}, "Sopa"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.bounds[0]);
    TempFolder folder;
    writeDataFiles(folder.path(),
                   {"", "", kTivoli, "", "Braga\nSopa\nRua\nTipica\n9\n", ""});
    Terminal terminal(folder.path());
    terminal.answerNext("Opcao: ", std::string(c.command) + "\r");
    terminal.answerNext("Cidade: ", std::string(c.city) + "\r");
    terminal.answerNext("Min: ", std::string(c.bounds[0]) + "\r");
    if (c.bounds.size() > 1) {
      terminal.answerNext("Max: ", std::string(c.bounds[1]) + "\r");
    }
    std::string listed = std::string(c.lastListed) + "\r\n";
    ASSERT_TRUE(terminal.waitFor(listed)) << terminal.shown();
    terminal.settle();
    std::string_view after = terminal.shown();
    after.remove_prefix(after.rfind(listed) + listed.size());
    EXPECT_EQ(occurrences(after, "-----Menu-----"), 1) << after;
    EXPECT_TRUE(after.ends_with("Opcao: ")) << after;
    int shown = occurrences(terminal.shown(), "-----Menu-----");
    terminal.type("\r");
    EXPECT_TRUE(terminal.waitFor("-----Menu-----", shown + 1))
        << terminal.shown();
    terminal.answer("Opcao: ", "E\r", shown + 1);
    EXPECT_EQ(terminal.finish(), 0) << terminal.shown();
  }
}

// In the desk mode at a terminal each refusal is said on a line of its
// own, the menu comes back, the next command works, and E saves it; the
// exit status says something was refused.
TEST(TerminalTest, TheDeskModeGoesOnAfterARefusal) {
  using Steps = std::vector<std::pair<const char*, const char*>>;
  const Steps login = {{"Opcao: ", "LOGIN\r"},
                       {"Username: ", "bob\r"},
                       {"Password: ", "SECRET\r"}};
  struct Case {
    bool loggedIn;  // the refused command comes after a login
    Steps refused;
    const char* message;  // as shown, with the line end it is given
  } cases[] = {
      {false, {{"Opcao: ", "AH\r"}}, "no user logged\r\n"},
      {false, {{"Opcao: ", "RR\r"}}, "no user logged\r\n"},
      {true,
       {{"Opcao: ", "AH\r"},
        {"Cidade: ", "Lisboa\r"},
        {"Nome hotel: ", "Tivoli\r"}},
       "hotel exists\r\n"},
      {true,
       {{"Opcao: ", "RH\r"},
        {"Cidade: ", "Lisboa\r"},
        {"Nome hotel: ", "Ribiera\r"}},
       "hotel unavaible\r\n"},
      {true,
       {{"Opcao: ", "AR\r"},
        {"Cidade: ", "Braga\r"},
        {"Nome Restaurante: ", "Sopa\r"}},
       "restaurante exists\r\n"},
      {true,
       {{"Opcao: ", "RR\r"},
        {"Cidade: ", "Braga\r"},
        {"Nome restaurante: ", "sopa\r"}},
       "restaurante unavaible\r\n"},
  };
  const std::string sopa = "Braga\nSopa\nRua\nTipica\n9\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    TempFolder folder;
    writeDataFiles(folder.path(), {"", kAccounts, kTivoli, "", sopa, ""});
    Terminal terminal(folder.path(), {.option = "--keep-going"});
    Steps steps = c.loggedIn ? login : Steps{};
    steps.insert(steps.end(), c.refused.begin(), c.refused.end());
    if (!c.loggedIn) steps.insert(steps.end(), login.begin(), login.end());
    for (const auto& [prompt, keys] : steps) terminal.answerNext(prompt, keys);
    terminal.answerNext("Opcao: ", "RH\r");  // works
    terminal.answerNext("Cidade: ", "Lisboa\r");
    terminal.answerNext("Nome hotel: ", "Tivoli\r");
    terminal.answerNext("Classificacao geral: ", "4\r");
    terminal.answerNext("Comentario: ", "Bom\r");
    terminal.answerNext("Opcao: ", "E\r");
    EXPECT_EQ(terminal.finish(), 1) << terminal.shown();
    EXPECT_NE(terminal.shown().find(std::string(c.message) +
                                    "-------------Menu------------------\r\n"),
              std::string::npos)
        << terminal.shown();
    EXPECT_EQ(readDataFiles(folder.path()),
              (std::vector<std::string>{"", kAccounts, kTivoli,
                                        "Lisboa\nTivoli\n4\nBom\n", sopa, ""}));
  }
}

namespace {

// The terminal's own line discipline hands over whole lines: a character
// erased with Backspace is gone, lines typed ahead of their prompts are
// each the answer to the next one, and every byte is stored as typed; the
// password is read without echo.
void expectEachLineReadAsTyped(const Start& start = {}) {
  TempFolder folder;
  writeDataFiles(folder.path(),
                 {"", "bob\nbob@x\nSECRET\n",
                  "Lisboa\nTivoli\nCentral\n5\n120\n", "", "", ""});
  Terminal terminal(folder.path(), start);
  ASSERT_TRUE(terminal.waitFor("Opcao: ")) << terminal.shown();
  // The line discipline's own editing is on while an answer is typed.
  EXPECT_NE(terminal.modes().c_lflag & ICANON, 0u);
  terminal.type("LOGIN\r");
  terminal.answer("Username: ", "bob\r");
  terminal.answer("Password: ", "SECRET\r");

  terminal.answer("Opcao: ", "AH\r", 2);
  terminal.answer("Cidade: ", "Porto\r");
  terminal.answer("Nome hotel: ",
                  "Hotk\x7f"
                  "el\r");  // Backspace
  terminal.answer("Descricao: ", "Rio\r");
  terminal.answer("Classe: ", "4\r");
  terminal.answer("Preco medio por noite: ", "90\r");

  terminal.answer("Opcao: ", "AH\rLisboa\rNovo\rCafé à Baixa\r3\r70\rE\r", 3);
  EXPECT_EQ(terminal.finish(), 0) << terminal.shown();
  // The password is still typed without echo.
  EXPECT_EQ(terminal.shown().find("SECRET"), std::string::npos)
      << terminal.shown();
  EXPECT_EQ(readDataFiles(folder.path())[kHotelsFile],
            "Lisboa\nTivoli\nCentral\n5\n120\n"
            "Porto\nHotel\nRio\n4\n90\n"
            "Lisboa\nNovo\nCafé à Baixa\n3\n70\n");
}

}  // namespace

#if REVIEWS_LINE_EDITING

// Where the line-editing library cannot be loaded (here a file of its
// name that is no library, found first by the dynamic loader), a terminal
// is read as in a build without line editing.
TEST(TerminalTest, WithoutItsLibraryEachLineIsReadAsTyped) {
  TempFolder libraries;
  writeFile(libraries / REVIEWS_EDIT_LIBRARY, "no library\n");
  Start start;
  start.environment = {{"LD_LIBRARY_PATH", libraries.path()}};
  expectEachLineReadAsTyped(start);
}

#else

TEST(TerminalTest, WithoutLineEditingEachLineIsReadAsTyped) {
  expectEachLineReadAsTyped();
}

#endif  // REVIEWS_LINE_EDITING

#if REVIEWS_LINE_EDITING

namespace {

constexpr std::string_view kLeft = "\x1b[D";
constexpr std::string_view kUp = "\x1b[A";
constexpr std::string_view kHome = "\x1b[H";

// The state letter of process `pid` (R, S, T...).
char processState(pid_t pid) {
  std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
  std::size_t end = stat.rfind(')');
  return end == std::string::npos || end + 2 >= stat.size() ? '?'
                                                            : stat[end + 2];
}

void logIn(Terminal& terminal, int menu = 1) {
  terminal.answer("Opcao: ", "LOGIN\r", menu);
  terminal.answer("Username: ", "bob\r");
  terminal.answer("Password: ", "SECRET\r");
}

}  // namespace

TEST(TerminalTest, EditingHiddenPasswordRecallAndCompletion) {
  TempFolder folder;
  writeDataFiles(folder.path(), {"", kAccounts, kTivoli, "", "", ""});
  Terminal terminal(folder.path());
  logIn(terminal);

  // An answer edited: "Hotl", Left, "e" is "Hotel".
  terminal.answer("Opcao: ", "AH\r", 2);
  terminal.answer("Cidade: ", "Porto\r");
  terminal.answer("Nome hotel: ",
                  std::string("Hotl") + std::string(kLeft) + "e\r");
  terminal.answer("Descricao: ", "Rio\r");
  terminal.answer("Classe: ", "4\r");
  terminal.answer("Preco medio por noite: ", "90\r");

  // Up recalls AH; Tab after "Li" completes the city the data knows.
  terminal.answer("Opcao: ", std::string(kUp) + "\r", 3);
  terminal.answer("Cidade: ", "Li\t\r", 2);
  terminal.answer("Nome hotel: ", "Novo\r", 2);
  terminal.answer("Descricao: ", "Café à Baixa\r", 2);  // stored as typed
  terminal.answer("Classe: ", "3\r", 2);
  terminal.answer("Preco medio por noite: ", "70\r", 2);
  terminal.answer("Opcao: ", "E\r", 4);
  EXPECT_EQ(terminal.finish(), 0) << terminal.shown();

  // The login worked (AH needs it), and the password never showed.
  EXPECT_EQ(terminal.shown().find("SECRET"), std::string::npos)
      << terminal.shown();
  EXPECT_EQ(readDataFiles(folder.path())[kHotelsFile],
            kTivoli +
                "Porto\nHotel\nRio\n4\n90\n"
                "Lisboa\nNovo\nCafé à Baixa\n3\n70\n");
}

TEST(TerminalTest, EveryByteTypedIsStoredAsTypedInEveryLocale) {
  const char* locales[] = {"C", "POSIX", "C.UTF-8", nullptr};
  const std::string texts[] = {"josé", "Café à Baixa", "Ção ã õ ç â ê ô ú",
                               "jos\xe9"};  // the last one Latin-1
  for (const char* locale : locales) {
    for (const std::string& text : texts) {
      SCOPED_TRACE(std::string(locale != nullptr ? locale : "unset") + " " +
                   text);
      TempFolder folder;
      writeDataFiles(folder.path(), {"", kAccounts, "", "", "", ""});
      Start start;
      start.locale = locale;
      Terminal terminal(folder.path(), start);
      logIn(terminal);
      terminal.answer("Opcao: ", "AH\r", 2);
      terminal.answer("Cidade: ", text + "\r");
      terminal.answer("Nome hotel: ", text + "\r");
      terminal.answer("Descricao: ", text + "\r");
      terminal.answer("Classe: ", "4\r");
      terminal.answer("Preco medio por noite: ", "90\r");
      terminal.answer("Opcao: ", "E\r", 3);
      EXPECT_EQ(terminal.finish(), 0) << terminal.shown();
      EXPECT_EQ(readDataFiles(folder.path())[kHotelsFile],
                text + "\n" + text + "\n" + text + "\n4\n90\n");
    }
  }
}

// Keys typed at "Nome hotel: " and the name they store.
TEST(TerminalTest, KeysOfTheShellsEditAsThere) {
  struct Case {
    std::string keys;
    std::string stored;
  } cases[] = {
      {"ab cd\x1b[1;5DX", "ab Xcd"},   // Ctrl-Left, xterm
      {"ab cd\x1bOdX", "ab Xcd"},      // Ctrl-Left, rxvt
      {"ab cd\x1b[1;3DX", "ab Xcd"},   // Alt-Left, xterm
      {"ab cd\x1b\x1b[DX", "ab Xcd"},  // Alt-Left, rxvt
      {"ab cd" + std::string(kHome) + "\x1b[1;5CX", "abX cd"},  // Ctrl-Right
      {"ab cd" + std::string(kHome) + "\x1bOcX", "abX cd"},
      {"ab cd" + std::string(kHome) + "\x1b[1;3CX", "abX cd"},  // Alt-Right
      {"ab cd" + std::string(kHome) + "\x1b\x1b[CX", "abX cd"},
      {"a b.c X<]\x17", "a b.c "},  // Ctrl-W: back to the blank
      {"a X<]  \x17", "a "},
      {"abc\x1b[D\x1b[D\x04", "ac"},  // Ctrl-D deletes under the cursor
      {"abc\x04", "abc"},             // and at the end does nothing
      {"Hé\x7f\x7fHa", "Ha"},         // Backspace takes whole characters
      {"Li\x12sboa", "Lisboa"},       // Ctrl-R does nothing here
  };
  TempFolder folder;
  writeDataFiles(folder.path(), {"", kAccounts, "", "", "", ""});
  Terminal terminal(folder.path());
  logIn(terminal);
  std::string expected;
  int n = 0;
  for (const Case& c : cases) {
    ++n;
    std::string city = "C" + std::to_string(n);
    terminal.answer("Opcao: ", "AH\r", n + 1);
    terminal.answer("Cidade: ", city + "\r", n);
    terminal.answer("Nome hotel: ", c.keys + "\r", n);
    terminal.answer("Descricao: ", "d\r", n);
    terminal.answer("Classe: ", "1\r", n);
    terminal.answer("Preco medio por noite: ", "2\r", n);
    expected += city + "\n" + c.stored + "\nd\n1\n2\n";
  }
  terminal.answer("Opcao: ", "E\r", n + 2);
  EXPECT_EQ(terminal.finish(), 0) << terminal.shown();
  EXPECT_EQ(readDataFiles(folder.path())[kHotelsFile], expected);
}

// At the menu, Tab completes a command word typed in any case, and Ctrl-R
// finds the run's command words behind a readable prompt.
TEST(TerminalTest, MenuCompletesAnyCaseAndSearchesCommandWords) {
  TempFolder folder;
  writeDataFiles(folder.path(), {"", kAccounts, kTivoli, "", "", ""});
  Terminal terminal(folder.path());
  terminal.answer("Opcao: ", "login\t\r");  // LOGIN
  terminal.answer("Username: ", "bob\r");
  terminal.answer("Password: ", "SECRET\r");
  terminal.answer("Opcao: ", "hs\t\r", 2);  // HS
  terminal.answer("Cidade: ", "Lisboa\r");
  terminal.answer("classificacao: ", "5\r");
  terminal.answer("Opcao: ", "\x12LOG", 3);  // Ctrl-R finds LOGIN
  ASSERT_TRUE(terminal.waitFor("(search) 'LOG': LOGIN")) << terminal.shown();
  terminal.type("\r");  // LOGIN while logged in logs out
  terminal.answer("Username: ", "bob\r", 2);
  ASSERT_TRUE(terminal.waitFor("user already logged")) << terminal.shown();
  terminal.answer("Opcao: ", "E\r", 4);
  EXPECT_EQ(terminal.finish(), 0) << terminal.shown();
  EXPECT_NE(terminal.shown().find("Lisboa\r\nTivoli\r\n"), std::string::npos);
}

TEST(TerminalTest, NumberPromptsShowWhatIsRead) {
  TempFolder folder;
  writeDataFiles(folder.path(), {"", "", kTivoli, "", "", ""});
  Terminal terminal(folder.path());
  terminal.answer("Opcao: ", "HP\r");
  terminal.answer("Cidade: ", "Lisboa\r");
  // An empty line: the prompt comes again.
  terminal.answer("Min: ", "\r");
  terminal.answer("Min: ", "100 200\r", 2);
  // The bound already typed is shown after its prompt, on its own line.
  ASSERT_TRUE(terminal.waitFor("Max: 200\r\nLisboa\r\nTivoli\r\n"))
      << terminal.shown();
  // The line end left after 200 is dropped: one menu follows the listing.
  terminal.answer("Opcao: ", "E\r", 2);
  EXPECT_EQ(terminal.finish(), 0) << terminal.shown();
}

// Ctrl-Z and fg at a shell: the program runs again where it was, shows its
// prompt and what was typed, and the next keys edit it.
TEST(TerminalTest, StopAndForegroundThroughAShell) {
  TempFolder folder;
  writeDataFiles(folder.path(), {"", kAccounts, "", "", "", ""});
  Terminal terminal(folder.path(), atAShell());
  terminal.answer("Opcao: ", "LOGIN\r");
  terminal.answer("Username: ", "bob\r");
  // Stopped halfway through the password, which the shell never gets.
  terminal.answer("Password: ", "SEC");
  // Once read (nothing shows it): Ctrl-Z drops what is not read yet.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  terminal.type(kCtrlZ);
  terminal.answer("Stopped", "fg\r");
  terminal.answer("Password: ", "RET\r", 2);
  terminal.answer("Opcao: ", "AH\r", 2);
  terminal.answer("Cidade: ", "Porto\r");
  terminal.answer("Nome hotel: ", "Hotl");
  terminal.answer("Nome hotel: Hotl", std::string(kCtrlZ));
  terminal.answer("Stopped", "fg\r", 2);
  // Redrawn, and edited by the next keys.
  ASSERT_TRUE(terminal.waitFor("Nome hotel: Hotl", 2)) << terminal.shown();
  EXPECT_TRUE((terminal.modes().c_lflag & ICANON) == 0);
  terminal.type(std::string(kLeft) + "e\r");
  terminal.answer("Descricao: ", "Rio\r");
  terminal.answer("Classe: ", "4\r");
  terminal.answer("Preco medio por noite: ", "90\r");
  terminal.answer("Opcao: ", "E\r", 3);
  terminal.answer("$ ", "exit\r", 4);
  terminal.finish();
  EXPECT_EQ(terminal.shown().find("SECRET"), std::string::npos);
  EXPECT_EQ(terminal.shown().find("SEC\r"), std::string::npos);
  EXPECT_EQ(readDataFiles(folder.path())[kHotelsFile],
            "Porto\nHotel\nRio\n4\n90\n");
}

// Ctrl-Z during a Ctrl-R search: after fg the search shows as it was, and
// Enter runs what it shows.
TEST(TerminalTest, StoppedDuringASearchComesBackToIt) {
  TempFolder folder;
  writeDataFiles(folder.path(), {"", kAccounts, "", "", "", ""});
  Terminal terminal(folder.path(), atAShell());
  terminal.answer("Opcao: ", "LOGIN\r");
  terminal.answer("Username: ", "bob\r");
  terminal.answer("Password: ", "SECRET\r");
  terminal.answer("Opcao: ", "HS\r", 2);
  terminal.answer("Cidade: ", "Faro\r");
  terminal.answer("classificacao: ", "3\r");
  terminal.answer("Opcao: ", "\x12LOG", 3);
  ASSERT_TRUE(terminal.waitFor("(search) 'LOG': LOGIN")) << terminal.shown();
  terminal.type(kCtrlZ);
  terminal.answer("Stopped", "fg\r");
  ASSERT_TRUE(terminal.waitFor("(search) 'LOG': LOGIN", 2)) << terminal.shown();
  terminal.type("\r");  // LOGIN while logged in logs out
  terminal.answer("Username: ", "bob\r", 2);
  ASSERT_TRUE(terminal.waitFor("user already logged")) << terminal.shown();
  terminal.answer("Opcao: ", "E\r", 4);
  terminal.answer("$ ", "exit\r", 3);
  terminal.finish();
}

// A line wrapped over two rows, then the window made narrower: the rows it
// took are cleared from its first, and the prompt and line drawn again.
TEST(TerminalTest, ResizedTheLineIsDrawnAgain) {
  TempFolder folder;
  writeDataFiles(folder.path(), {"", kAccounts, "", "", "", ""});
  Terminal terminal(folder.path());
  logIn(terminal);
  terminal.answer("Opcao: ", "AH\r", 2);
  terminal.answer("Cidade: ", "Porto\r");
  std::string name(150, 'n');
  terminal.answer("Nome hotel: ", name);
  terminal.settle();  // every letter shown
  std::size_t before = terminal.shown().size();
  terminal.resize(24, 60);
  // Nome hotel: and 150 letters took two rows of 100.
  ASSERT_TRUE(terminal.waitForAfter(before, "\x1b[1A\r\x1b[J"))
      << terminal.shown();
  ASSERT_TRUE(terminal.waitForAfter(before, "Nome hotel: nnnn"))
      << terminal.shown();
  terminal.type("\r");
  terminal.answer("Descricao: ", "Rio\r");
  terminal.answer("Classe: ", "4\r");
  terminal.answer("Preco medio por noite: ", "90\r");
  terminal.answer("Opcao: ", "E\r", 3);
  EXPECT_EQ(terminal.finish(), 0) << terminal.shown();
  EXPECT_EQ(readDataFiles(folder.path())[kHotelsFile],
            "Porto\n" + name + "\nRio\n4\n90\n");
}

// The command words typed at the menu, and nothing else, are recalled by
// the next run, in another data folder too; a history that cannot be kept
// is said once, and the run goes on.
TEST(TerminalTest, CommandWordsAreRecalledByTheNextRun) {
  TempFolder state;
  Start start;
  start.environment = {{"XDG_STATE_HOME", state.path()}};
  {
    TempFolder folder;
    writeDataFiles(folder.path(), {"", kAccounts, kTivoli, "", "", ""});
    Terminal terminal(folder.path(), start);
    logIn(terminal);
    terminal.answer("Opcao: ", "HS\r", 2);
    terminal.answer("Cidade: ", "Lisboa\r");
    terminal.answer("classificacao: ", "5\r");
    terminal.answer("Opcao: ", "HX\r", 3);  // not a command word
    terminal.answer("Opcao: ", "E\r", 4);
    EXPECT_EQ(terminal.finish(), 0) << terminal.shown();
  }
  EXPECT_EQ(readFile(state / "reviews/history"), "LOGIN\nHS\nE\n");
  // What else the file holds is never recalled.
  writeFile(state / "reviews/history", "LOGIN\nHS\nSECRET\nLisboa\nE\n");
  {
    TempFolder folder;
    writeDataFiles(folder.path(), {"", kAccounts, kTivoli, "", "", ""});
    Terminal terminal(folder.path(), start);
    // Up: E, then HS.
    terminal.answer("Opcao: ", std::string(kUp) + std::string(kUp) + "\r");
    ASSERT_TRUE(terminal.waitFor("Cidade: ")) << terminal.shown();
    terminal.type("Lisboa\r");
    terminal.answer("classificacao: ", "5\r");
    terminal.answer("Opcao: ", "E\r", 2);
    EXPECT_EQ(terminal.finish(), 0) << terminal.shown();
    EXPECT_EQ(occurrences(terminal.shown(), "Tivoli"), 1) << terminal.shown();
  }
  // A state folder that is a file: one notice, and the run goes on.
  TempFolder folder;
  writeFile(folder / "state", "");
  start.environment = {{"XDG_STATE_HOME", folder / "state"}};
  Terminal terminal(folder.path(), start);
  terminal.answer("Opcao: ", "HS\r");
  terminal.answer("Cidade: ", "Lisboa\r");
  terminal.answer("classificacao: ", "5\r");
  terminal.answer("Opcao: ", "E\r", 2);
  EXPECT_EQ(terminal.finish(), 0) << terminal.shown();
  EXPECT_EQ(occurrences(terminal.shown(), "are not kept for the next run"), 1)
      << terminal.shown();
}

// Continued while in the background, the program leaves the shell's
// terminal alone and stops again until it is in the foreground.
TEST(TerminalTest, ContinuedInTheBackgroundItStopsAgain) {
  TempFolder folder;
  writeDataFiles(folder.path(), {"", "", "", "", "", ""});
  Terminal terminal(folder.path(), atAShell());
  terminal.answer("Opcao: ", "HS");
  terminal.answer("Opcao: HS", std::string(kCtrlZ));
  terminal.answer("Stopped", "echo PID=$(jobs -p)\r");
  ASSERT_TRUE(terminal.waitFor("$ ", 3)) << terminal.shown();
  std::smatch found;
  std::string shown = terminal.shown();
  ASSERT_TRUE(std::regex_search(shown, found, std::regex("PID=([0-9]+)")))
      << shown;
  pid_t pid = std::stoi(found[1]);
  termios before = terminal.modes();
  kill(pid, SIGCONT);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(processState(pid), 'T');
  EXPECT_TRUE(sameModes(terminal.modes(), before));
  terminal.type("fg\r");
  ASSERT_TRUE(terminal.waitFor("Opcao: HS", 2)) << terminal.shown();
  terminal.type(
      "\x7f\x7f"
      "E\r");
  terminal.answer("$ ", "exit\r", 4);
  terminal.finish();
}

#endif  // REVIEWS_LINE_EDITING

// Ctrl-Z at a prompt, then fg, or bg and fg, at an interactive shell,
// however the program was started: start.sh (run on the program already
// built) replaces itself with the program, so that the shell's job is the
// program, which stops, stays stopped after bg without touching the
// terminal, and after fg runs in its mode again with the prompt and what
// was typed.

namespace {

struct Launcher {
  const char* name;
  const char* arguments;  // after start.sh; null: the bare program
  bool demo;              // the data is the scratch copy start.sh makes
};

struct StopSequence {
  const char* name;
  bool background;  // bg before fg
};

struct Step {
  const char* prompt;
  const char* keys;
};

struct StoppedPrompt {
  const char* name;
  std::vector<Step> before;  // what leads to the prompt
  const char* prompt;
  const char* half;     // typed before Ctrl-Z
  const char* redrawn;  // what the prompt and `half` show as
  const char* rest;     // typed after fg
  std::vector<Step> after;
  const char* result;  // shown once the command has run
};

const Launcher kLaunchers[] = {
    {"Bare", nullptr, false},
    {"StartSh", "", false},
    {"StartShDemo", " demo", true},
};

const StopSequence kStopSequences[] = {
    {"Foreground", false},
    {"BackgroundThenForeground", true},
};

const StoppedPrompt kStoppedPrompts[] = {
    {"Menu",
     {},
     "Opcao: ",
     "H",
     "Opcao: H",
     "S\r",
     {{"Cidade: ", "Lisboa\r"}, {"classificacao: ", "5\r"}},
     "Hotel Tivoli"},
    {"City",
     {{"Opcao: ", "HS\r"}},
     "Cidade: ",
     "Lisx",
     "Cidade: Lisx",
     "\x7f"
     "boa\r",  // Backspace takes back what was typed before the stop
     {{"classificacao: ", "5\r"}},
     "Hotel Tivoli"},
    {"Password",
     {{"Opcao: ", "LOGIN\r"}, {"Username: ", "demo\r"}},
     "Password: ",
     "LIS",
     "Password: ",
     "BOA\r",
     {{"Opcao: ", "LOGIN\r"}, {"Username: ", "demo\r"}},
     "user already logged"},
};

using JobCase = std::tuple<Launcher, StopSequence, StoppedPrompt>;

void copyDemoData(const std::string& folder) {
  for (const std::string& name : dataFileEntries()) {
    writeFile(folder + "/" + name,
              readFile(std::string(REVIEWS_DEMO_DIR) + "/" + name));
  }
}

// Asks the shell for its jobs until it says the one job is stopped, as it
// is once the program has stopped itself again; false if it never does.
bool jobsSaysStopped(Terminal& terminal) {
  for (int tries = 0; tries < 40; ++tries) {
    std::size_t from = terminal.shown().size();
    terminal.type("jobs\r");
    if (!terminal.waitForAfter(from, "$ ")) return false;
    std::string said = terminal.shown().substr(from);
    if (said.find("Stopped") != std::string::npos &&
        said.find("Running") == std::string::npos) {
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

bool demoCopyLeft(const std::string& folder) {
  return std::ranges::any_of(folderEntries(folder), [](const std::string& e) {
    return e.starts_with("reviews-demo-");
  });
}

void PrintTo(const JobCase& c, std::ostream* out) {
  *out << std::get<0>(c).name << ", " << std::get<1>(c).name << ", "
       << std::get<2>(c).name;
}

class JobControlTest : public testing::TestWithParam<JobCase> {};

}  // namespace

TEST_P(JobControlTest, StopsAndComesBackAtItsPrompt) {
  const auto& [launcher, sequence, stopped] = GetParam();
  TempFolder folder;
  Start start = atAShell();
  start.environment = {{"REVIEWS_BUILT_PROGRAM", REVIEWS_BINARY},
                       {"XDG_DATA_HOME", folder.path()},
                       {"TMPDIR", folder.path()}};
  if (launcher.arguments == nullptr) {
    copyDemoData(folder.path());
  } else {
    start.command = std::string(REVIEWS_START_SCRIPT) + launcher.arguments;
    if (!launcher.demo) {
      ASSERT_EQ(mkdir((folder / "reviews").c_str(), 0700), 0);
      copyDemoData(folder / "reviews");
    }
  }
  Terminal terminal(folder.path(), start);
  for (const Step& step : stopped.before) {
    terminal.answerNext(step.prompt, step.keys);
  }
  terminal.answerNext(stopped.prompt, stopped.half);
  if (std::string_view(stopped.redrawn) == stopped.prompt) {
    // Nothing shows that the hidden text was read: give it the time.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
  } else {
    ASSERT_TRUE(terminal.waitFor(stopped.redrawn)) << terminal.shown();
  }
  termios reading = terminal.modes();
  terminal.type(kCtrlZ);
  ASSERT_TRUE(terminal.waitFor("Stopped")) << terminal.shown();
  ASSERT_TRUE(terminal.waitFor("$ ", 2)) << terminal.shown();
  if (sequence.background) {
    std::size_t from = terminal.shown().size();
    terminal.type("bg\r");
    ASSERT_TRUE(terminal.waitForAfter(from, "$ ")) << terminal.shown();
    EXPECT_TRUE(jobsSaysStopped(terminal)) << terminal.shown();
    // Nothing of the program showed meanwhile.
    EXPECT_EQ(occurrences(terminal.shown().substr(from), stopped.prompt), 0)
        << terminal.shown();
  }
  terminal.type("fg\r");
  ASSERT_TRUE(terminal.waitFor(stopped.redrawn, 2)) << terminal.shown();
  // Nothing typed before the stop reached the shell's line.
  EXPECT_NE(terminal.shown().find("$ fg\r\n"), std::string::npos)
      << terminal.shown();
  // Without line editing an answer taken back from the terminal is edited
  // by the program, with the terminal's own editing off.
  if (REVIEWS_LINE_EDITING ||
      std::string_view(stopped.redrawn) == stopped.prompt) {
    EXPECT_TRUE(sameModes(terminal.modes(), reading));
  }
  terminal.type(stopped.rest);
  for (const Step& step : stopped.after) {
    terminal.answerNext(step.prompt, step.keys);
  }
  ASSERT_TRUE(terminal.waitFor(stopped.result)) << terminal.shown();
  std::size_t end = terminal.shown().size();
  terminal.answerNext("Opcao: ", "E\r");
  ASSERT_TRUE(terminal.waitForAfter(end, "$ ")) << terminal.shown();
  end = terminal.shown().size();
  terminal.type("echo status=$?\r");
  EXPECT_TRUE(terminal.waitForAfter(end, "status=0")) << terminal.shown();
  terminal.type("exit\r");
  terminal.finish();
  EXPECT_EQ(terminal.shown().find("LISBOA"), std::string::npos)
      << terminal.shown();
  if (launcher.demo) {
    // The copy goes once the program has ended, whoever waits for it.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (demoCopyLeft(folder.path()) &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_FALSE(demoCopyLeft(folder.path()));
  }
}

INSTANTIATE_TEST_SUITE_P(EveryLauncher, JobControlTest,
                         testing::Combine(testing::ValuesIn(kLaunchers),
                                          testing::ValuesIn(kStopSequences),
                                          testing::ValuesIn(kStoppedPrompts)),
                         [](const testing::TestParamInfo<JobCase>& info) {
                           return std::string(std::get<0>(info.param).name) +
                                  std::get<1>(info.param).name +
                                  std::get<2>(info.param).name;
                         });
