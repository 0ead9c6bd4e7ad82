// Entry point: one session on the console, with the data files in the
// working directory; or the usage, the version or the recovery of set-aside
// work, asked for by an argument.

#include <fcntl.h>
#include <unistd.h>

#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>

#include "app/arguments.h"
#include "app/command_loop.h"
#include "app/descriptor_streams.h"
#include "app/fresh_line.h"
#if REVIEWS_LINE_EDITING
#include "app/edit_library.h"
#include "app/line_editor.h"
#include "app/typed_text.h"
#endif
#include "app/stop_signals.h"
#include "app/terminal_lines.h"
#include "app/terminal_reader.h"
#include "core/console.h"

namespace {

#if REVIEWS_LINE_EDITING
// The character type typed text is decoded in at a terminal: the user's, or
// C.UTF-8 where that is C or POSIX (bytes beyond ASCII would not decode).
// False when a byte could still be lost (a single-byte set that does not
// map every byte): the line editor is then not used, and the character
// type is C again.
bool setTypingLocale() {
  const char* chosen = std::setlocale(LC_CTYPE, "");
  std::string_view name = chosen != nullptr ? chosen : "C";
  if (name == "C" || name == "POSIX") std::setlocale(LC_CTYPE, "C.UTF-8");
  if (MB_CUR_MAX > 1 || everyByteRoundTrips()) return true;
  std::setlocale(LC_CTYPE, "C");
  return false;
}
#endif

// A standard descriptor that is closed is opened on /dev/null, so that no
// data file or temporary file can take its number and receive what the
// program prints.
void keepStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (opened >= 0 && opened != fd) {
      dup2(opened, fd);
      close(opened);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  keepStandardDescriptors();
  RunRequest request;
  if (int code = handleArguments(argc, argv, std::cout, std::cerr, request);
      code >= 0) {
    return code;
  }
  // A reader that goes away, or a file size limit, makes a write fail
  // instead of killing the run before it saves.
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
  StopSignals stops;
  stops.install();

  std::ios::sync_with_stdio(false);
  DescriptorOutput output(STDOUT_FILENO, stops);
  // Messages too wait for a stop as they wait for standard error, which is
  // often the same pipe as standard output (2>&1).
  DescriptorOutput errors(STDERR_FILENO, stops);
  std::ostream err(&errors);
  err.setf(std::ios::unitbuf);  // unbuffered, as standard error is
  // Line editing only when a person types at a terminal and sees it;
  // pipes and files are read exactly as they come, and so is a terminal
  // in a build without line editing.
  bool atTerminal = isatty(STDIN_FILENO) && isatty(STDOUT_FILENO);
  std::unique_ptr<TerminalReader> terminal;
#if REVIEWS_LINE_EDITING
  // The library is loaded only here; where it cannot be, the terminal is
  // read as a build without line editing reads it.
  if (atTerminal && setTypingLocale()) {
    if (editLibrary() != nullptr) {
      terminal = std::make_unique<LineEditor>(stops);
    } else {
      terminal = std::make_unique<TerminalLines>(stops);
    }
  }
#else
  // Without line editing a terminal is still read line by line, with the
  // password hidden and Ctrl-C cancelling.
  if (atTerminal) terminal = std::make_unique<TerminalLines>(stops);
#endif
  std::unique_ptr<DescriptorInput> plain;
  if (!terminal) plain = std::make_unique<DescriptorInput>(STDIN_FILENO, stops);
  std::istream in(plain.get());
  std::ostream out(&output);
  std::unique_ptr<Console> console =
      terminal ? std::make_unique<Console>(*terminal, out)
               : std::make_unique<Console>(in, out);
  auto beforeWaiting = [&console] { console->beforeWaiting(); };
  if (plain) plain->setBeforeWaiting(beforeWaiting);
  if (terminal) terminal->setBeforeWaiting(beforeWaiting);

  // The run's memory is left to the exit: only the output, the terminal
  // and the history below still need an end of their own.
  SessionMode mode{.keepGoing = request.keepGoing,
                   .atTerminal = atTerminal,
                   .processEnds = true};
  int code = request.recover.empty()
                 ? runCommandLoop(*console, err, "", realFileSystem(), mode)
                 : runRecovery(*console, err, "", request.recover,
                               realFileSystem(), true);
  console.reset();
  terminal.reset();  // gives the terminal back
  out.flush();
  if (output.error() != 0) {
    err << "reviews: cannot write standard output: "
        << std::strerror(output.error()) << '\n';
    code = kExitFileError;
  }
  // The shell's prompt starts a line of its own.
  if (output.error() == 0) endLineForTheShell();
  if (int signal = stops.received()) StopSignals::dieBy(signal);
  return code;
}
