#include "app/line_editor.h"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <string_view>

namespace {

constexpr std::string_view kMenuPrompt = "Opcao: ";
constexpr std::string_view kPasswordPrompt = "Password: ";
// The terminal as found, for the stop handler while echo is off.
termios echoing;
termios silent;

// Ctrl-Z while a password is typed: echo back on while stopped, off again
// once continued.
void stopWithEcho(int) {
  int saved = errno;
  tcsetattr(STDIN_FILENO, TCSANOW, &echoing);
  signal(SIGTSTP, SIG_DFL);
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &stop, nullptr);
  raise(SIGTSTP);
  signal(SIGTSTP, stopWithEcho);
  tcsetattr(STDIN_FILENO, TCSANOW, &silent);
  errno = saved;
}

// The longest start that all of `words` share.
std::string commonStart(const std::vector<std::string>& words) {
  std::string common = words.front();
  for (const std::string& word : words) {
    std::size_t same = 0;
    while (same < common.size() && same < word.size() &&
           common[same] == word[same]) {
      ++same;
    }
    common.resize(same);
  }
  return common;
}

}  // namespace

LineEditor::LineEditor(StopSignals& stops, DescriptorOutput& output)
    : stops_(stops), output_(output),
      editor_(el_init("reviews", stdin, stdout, stderr)),
      commandWords_(history_init()), noHistory_(history_init()) {
  HistEvent event;
  history(commandWords_, &event, H_SETSIZE, 200);
  history(commandWords_, &event, H_SETUNIQUE, 1);
  el_set(editor_, EL_CLIENTDATA, this);
  el_set(editor_, EL_EDITOR, "emacs");  // libedit may start in vi mode
  el_set(editor_, EL_SIGNAL, 1);        // the terminal back around Ctrl-Z
  el_set(editor_, EL_PROMPT, &LineEditor::promptOf);
  el_set(editor_, EL_GETCFN, &LineEditor::readCharacter);
  el_set(editor_, EL_ADDFN, "reviews-complete", "Complete an answer",
         &LineEditor::complete);
  const char* bindings[][2] = {
      {"^I", "reviews-complete"},  {"^A", "ed-move-to-beg"},
      {"^E", "ed-move-to-end"},    {"^K", "ed-kill-line"},
      {"^U", "em-kill-line"},      {"^W", "ed-delete-prev-word"},
      {"^?", "em-delete-prev-char"}, {"^H", "em-delete-prev-char"},
      {"\\e[H", "ed-move-to-beg"}, {"\\e[F", "ed-move-to-end"},
      {"\\eOH", "ed-move-to-beg"}, {"\\eOF", "ed-move-to-end"},
      {"\\e[1~", "ed-move-to-beg"}, {"\\e[4~", "ed-move-to-end"},
      {"\\e[3~", "ed-delete-next-char"},
  };
  for (const auto& binding : bindings) {
    el_set(editor_, EL_BIND, binding[0], binding[1], nullptr);
  }
  output_.holdPromptBack(true);
}

LineEditor::~LineEditor() {
  output_.holdPromptBack(false);
  el_end(editor_);
  history_end(commandWords_);
  history_end(noHistory_);
}

LineEditor::int_type LineEditor::underflow() {
  if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
  if (ended_) return traits_type::eof();
  prompt_ = output_.takePrompt();
  if (!(prompt_ == kPasswordPrompt ? readHidden() : readEdited())) {
    ended_ = true;
    return traits_type::eof();
  }
  return traits_type::to_int_type(*gptr());
}

std::streamsize LineEditor::showmanyc() { return ended_ ? -1 : 0; }

bool LineEditor::readEdited() {
  bool atMenu = prompt_ == kMenuPrompt;
  el_set(editor_, EL_HIST, history, atMenu ? commandWords_ : noHistory_);
  int count = 0;
  const char* line = el_gets(editor_, &count);
  if (line == nullptr || count <= 0) {
    // The prompt stays on the screen: what follows starts on a line of
    // its own.
    std::fputs("\n", stdout);
    std::fflush(stdout);
    return false;
  }
  std::string text(line, static_cast<std::size_t>(count));
  std::string_view word = text;
  if (word.ends_with('\n')) word.remove_suffix(1);
  if (atMenu && isCommandWord(word)) {
    HistEvent event;
    history(commandWords_, &event, H_ENTER, std::string(word).c_str());
  }
  keepLine(std::move(text));
  return true;
}

bool LineEditor::readHidden() {
  // Echo goes off before the prompt shows, so that nothing typed after it
  // can appear.
  bool restore = tcgetattr(STDIN_FILENO, &echoing) == 0;
  if (restore) {
    silent = echoing;
    silent.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    signal(SIGTSTP, stopWithEcho);
    tcsetattr(STDIN_FILENO, TCSANOW, &silent);
  }
  std::string text;
  unsigned char byte = 0;
  bool got = false;
  bool shown = write(STDOUT_FILENO, prompt_.data(), prompt_.size()) >= 0;
  while (shown && readByte(byte)) {
    got = true;
    text += static_cast<char>(byte);
    if (byte == '\n') break;
  }
  if (restore) {
    tcsetattr(STDIN_FILENO, TCSANOW, &echoing);
    signal(SIGTSTP, SIG_DFL);
  }
  // The line end that Enter would have shown.
  if (write(STDOUT_FILENO, "\n", 1) < 0) return false;
  if (!got) return false;
  keepLine(std::move(text));
  previousAnswer_.clear();  // a password is nothing to complete from
  return true;
}

// The words Tab offers at the menu are the command words.
bool LineEditor::isCommandWord(std::string_view line) {
  if (console_ == nullptr) return false;
  std::vector<std::string> words = console_->completions(kMenuPrompt, {});
  return std::find(words.begin(), words.end(), line) != words.end();
}

void LineEditor::keepLine(std::string line) {
  line_ = std::move(line);
  std::string_view answer = line_;
  if (answer.ends_with('\n')) answer.remove_suffix(1);
  previousAnswer_ = answer;
  setg(line_.data(), line_.data(), line_.data() + line_.size());
}

bool LineEditor::readByte(unsigned char& byte) {
  while (true) {
    if (awaitInput(STDIN_FILENO, stops_, beforeWaiting_) < 0) return false;
    ssize_t got = read(STDIN_FILENO, &byte, 1);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    return got == 1;
  }
}

const char* LineEditor::promptOf(EditLine* editor) {
  void* self = nullptr;
  el_get(editor, EL_CLIENTDATA, &self);
  return static_cast<LineEditor*>(self)->prompt_.c_str();
}

// Decodes what is typed in the terminal's character set (UTF-8, as the
// locale says), so that accented letters are edited and stored whole.
int LineEditor::readCharacter(EditLine* editor, wchar_t* character) {
  void* data = nullptr;
  el_get(editor, EL_CLIENTDATA, &data);
  auto* self = static_cast<LineEditor*>(data);
  while (true) {
    unsigned char byte = 0;
    if (!self->readByte(byte)) return 0;
    char c = static_cast<char>(byte);
    std::size_t used = std::mbrtowc(character, &c, 1, &self->decoding_);
    if (used == static_cast<std::size_t>(-2)) continue;  // more bytes to come
    if (used == static_cast<std::size_t>(-1)) {
      self->decoding_ = std::mbstate_t{};
      *character = static_cast<wchar_t>(byte);
    }
    return 1;
  }
}

unsigned char LineEditor::complete(EditLine* editor, int) {
  void* data = nullptr;
  el_get(editor, EL_CLIENTDATA, &data);
  auto* self = static_cast<LineEditor*>(data);
  if (self->console_ == nullptr) return CC_REFRESH_BEEP;
  const LineInfo* line = el_line(editor);
  std::string typed(line->buffer, line->cursor);
  std::vector<std::string> matches;
  for (std::string& word :
       self->console_->completions(self->prompt_, self->previousAnswer_)) {
    if (word.starts_with(typed)) matches.push_back(std::move(word));
  }
  if (matches.empty()) return CC_REFRESH_BEEP;
  std::string common = commonStart(matches);
  if (common.size() > typed.size()) {
    el_insertstr(editor, common.substr(typed.size()).c_str());
    return CC_REFRESH;
  }
  if (matches.size() == 1) return CC_REFRESH;
  // Several ways on: show them, then the prompt and the answer again.
  std::string shown = "\n";
  for (const std::string& match : matches) shown += match + "  ";
  shown += "\n";
  std::fputs(shown.c_str(), stdout);
  return CC_REDISPLAY;
}
