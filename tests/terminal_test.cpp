// The real binary at a pseudo-terminal, typed at key by key as a person
// would: line editing, the hidden password, recalling a command word, and
// completing a city; in a build without line editing, the terminal read
// line by line.

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>

#include "storage/data_file_names.h"
#include "testing/session.h"

namespace {

// The program on the far side of a pseudo-terminal, and everything it has
// shown on it.
class Terminal {
 public:
  explicit Terminal(const std::string& folder) {
    winsize size{24, 100, 0, 0};
    pid_ = forkpty(&master_, nullptr, nullptr, &size);
    if (pid_ == 0) {
      if (chdir(folder.c_str()) != 0) _exit(127);
      setenv("TERM", "xterm", 1);
      setenv("LC_ALL", "C.UTF-8", 1);
      execl(REVIEWS_BINARY, REVIEWS_BINARY, static_cast<char*>(nullptr));
      _exit(127);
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

  int finish() {
    while (readSome(2000)) {
    }
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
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

  pid_t pid_ = -1;
  int master_ = -1;
  std::string shown_;
};

}  // namespace

#if REVIEWS_LINE_EDITING

constexpr std::string_view kLeft = "\x1b[D";
constexpr std::string_view kUp = "\x1b[A";

TEST(TerminalTest, EditingHiddenPasswordRecallAndCompletion) {
  TempFolder folder;
  writeDataFiles(folder.path(), {"", "bob\nbob@x\nSECRET\n",
                                 "Lisboa\nTivoli\nCentral\n5\n120\n", "", "",
                                 ""});
  Terminal terminal(folder.path());
  terminal.answer("Opcao: ", "LOGIN\r");
  terminal.answer("Username: ", "bob\r");
  terminal.answer("Password: ", "SECRET\r");

  // An answer edited: "Hotl", Left, "e" is "Hotel".
  terminal.answer("Opcao: ", "AH\r", 2);
  terminal.answer("Cidade: ", "Porto\r");
  terminal.answer("Nome hotel: ", std::string("Hotl") + std::string(kLeft) + "e\r");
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
            "Lisboa\nTivoli\nCentral\n5\n120\n"
            "Porto\nHotel\nRio\n4\n90\n"
            "Lisboa\nNovo\nCafé à Baixa\n3\n70\n");
}

#else

// The terminal's own line discipline hands over whole lines: a character
// erased with Backspace is gone, lines typed ahead of their prompts are
// each the answer to the next one, and every byte is stored as typed.
TEST(TerminalTest, WithoutLineEditingEachLineIsReadAsTyped) {
  TempFolder folder;
  writeDataFiles(folder.path(), {"", "bob\nbob@x\nSECRET\n",
                                 "Lisboa\nTivoli\nCentral\n5\n120\n", "", "",
                                 ""});
  Terminal terminal(folder.path());
  terminal.answer("Opcao: ", "LOGIN\r");
  terminal.answer("Username: ", "bob\r");
  terminal.answer("Password: ", "SECRET\r");

  terminal.answer("Opcao: ", "AH\r", 2);
  terminal.answer("Cidade: ", "Porto\r");
  terminal.answer("Nome hotel: ", "Hotk\x7f" "el\r");  // Backspace
  terminal.answer("Descricao: ", "Rio\r");
  terminal.answer("Classe: ", "4\r");
  terminal.answer("Preco medio por noite: ", "90\r");

  terminal.answer("Opcao: ", "AH\rLisboa\rNovo\rCafé à Baixa\r3\r70\rE\r", 3);
  EXPECT_EQ(terminal.finish(), 0) << terminal.shown();
  EXPECT_EQ(readDataFiles(folder.path())[kHotelsFile],
            "Lisboa\nTivoli\nCentral\n5\n120\n"
            "Porto\nHotel\nRio\n4\n90\n"
            "Lisboa\nNovo\nCafé à Baixa\n3\n70\n");
}

#endif  // REVIEWS_LINE_EDITING
