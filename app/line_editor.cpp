#include "app/line_editor.h"

#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <cwctype>
#include <string_view>
#include <vector>

#include "app/edit_library.h"

namespace {

// Loaded before any editor is made (see main.cpp).
const EditLibrary& edit() { return *editLibrary(); }

constexpr wchar_t kCancelKey = L'\x03';  // Ctrl-C, as the library is handed it

bool isBlank(char c) { return c == ' ' || c == '\t'; }

char upper(char c) { return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c; }

// `word` starts with `typed`; command words in any case.
bool startsWith(std::string_view word, std::string_view typed, bool anyCase) {
  if (!anyCase) return word.starts_with(typed);
  if (typed.size() > word.size()) return false;
  return std::equal(typed.begin(), typed.end(), word.begin(),
                    [](char a, char b) { return upper(a) == upper(b); });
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

// The terminal's width now, or 0 when it does not say.
int terminalColumns() {
  winsize size{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
}

// What is typed before the cursor.
std::wstring beforeCursor(EditLine* editor) {
  const LineInfoW* line = edit().el_wline(editor);
  return std::wstring(line->buffer, line->cursor);
}

void moveToEnd(EditLine* editor) {
  const LineInfoW* line = edit().el_wline(editor);
  edit().el_cursor(editor, static_cast<int>(line->lastchar - line->cursor));
}

// Replaces the whole line with `text`, the cursor at its end.
void replaceLine(EditLine* editor, std::string_view text) {
  moveToEnd(editor);
  const LineInfoW* line = edit().el_wline(editor);
  edit().el_deletestr(editor, static_cast<int>(line->lastchar - line->buffer));
  edit().el_winsertstr(editor, decodeTyped(text).c_str());
}

}  // namespace

LineEditor::LineEditor(StopSignals& stops)
    : TerminalReader(stops),
      editor_(edit().el_init("reviews", stdin, stdout, stderr)),
      commandWords_(edit().history_init()),
      noHistory_(edit().history_init()),
      historyFile_(HistoryFile::locate(std::getenv("XDG_STATE_HOME"),
                                       std::getenv("HOME"))) {
  stops_.interruptCancels();
  HistEvent event;
  edit().history(commandWords_, &event, H_SETSIZE, 200);
  edit().history(commandWords_, &event, H_SETUNIQUE, 1);
  edit().el_set(editor_, EL_CLIENTDATA, this);
  edit().el_set(editor_, EL_EDITOR, "emacs");  // libedit may start in vi mode
  // Stops and continues are handled here: the library would set the
  // terminal on SIGCONT even from the background.
  edit().el_set(editor_, EL_SIGNAL, 0);
  edit().el_set(editor_, EL_PROMPT, &LineEditor::promptOf);
  edit().el_wset(editor_, EL_GETCFN, &LineEditor::readCharacter);
  edit().el_set(editor_, EL_ADDFN, "reviews-complete", "Complete an answer",
                &LineEditor::complete);
  edit().el_set(editor_, EL_ADDFN, "reviews-cancel", "Cancel the answer",
                &LineEditor::cancel);
  edit().el_set(
      editor_, EL_ADDFN, "reviews-delete-or-end",
      "Delete the character under the cursor, or end on an empty line",
      &LineEditor::deleteOrEnd);
  edit().el_set(editor_, EL_ADDFN, "reviews-delete-to-blank",
                "Delete back to the previous blank",
                &LineEditor::deleteToBlank);
  edit().el_set(editor_, EL_ADDFN, "reviews-search", "Search the command words",
                &LineEditor::search);
  const char* bindings[][2] = {
      {"^I", "reviews-complete"},
      {"^C", "reviews-cancel"},
      {"^D", "reviews-delete-or-end"},
      {"^W", "reviews-delete-to-blank"},
      {"^R", "reviews-search"},
      {"^A", "ed-move-to-beg"},
      {"^E", "ed-move-to-end"},
      {"^K", "ed-kill-line"},
      {"^U", "em-kill-line"},
      {"^?", "em-delete-prev-char"},
      {"^H", "em-delete-prev-char"},
      {"\\e[H", "ed-move-to-beg"},
      {"\\e[F", "ed-move-to-end"},
      {"\\eOH", "ed-move-to-beg"},
      {"\\eOF", "ed-move-to-end"},
      {"\\e[1~", "ed-move-to-beg"},
      {"\\e[4~", "ed-move-to-end"},
      {"\\e[3~", "ed-delete-next-char"},
      // By word: Ctrl and Alt with Left and Right, as xterm and rxvt send
      // them.
      {"\\e[1;5D", "ed-prev-word"},
      {"\\e[1;5C", "em-next-word"},
      {"\\e[1;3D", "ed-prev-word"},
      {"\\e[1;3C", "em-next-word"},
      {"\\e[5D", "ed-prev-word"},
      {"\\e[5C", "em-next-word"},
      {"\\eOd", "ed-prev-word"},
      {"\\eOc", "em-next-word"},
      {"\\e\\e[D", "ed-prev-word"},
      {"\\e\\e[C", "em-next-word"},
  };
  for (const auto& binding : bindings) {
    edit().el_set(editor_, EL_BIND, binding[0], binding[1], nullptr);
  }
}

LineEditor::~LineEditor() {
  edit().el_end(editor_);
  edit().history_end(commandWords_);
  edit().history_end(noHistory_);
}

void LineEditor::expect(std::string_view prompt, const AnswerKind& kind,
                        std::string_view pending) {
  prompt_ = prompt;
  answer_ = kind;
  if (pending.empty()) return;
  // Answered from what is left of the line typed before ("10 30" at
  // "Min: "): the screen alone shows it after its prompt, on a line of its
  // own; nothing of it passes through the program's output.
  std::string_view rest = pending;
  if (rest.ends_with('\n')) rest.remove_suffix(1);
  if (kind.kind == AnswerKind::Kind::kWholeNumber) {
    while (!rest.empty() && isBlank(rest.front())) rest.remove_prefix(1);
    if (rest.empty()) return;  // the number is on a line still to come
  }
  if (kind.kind == AnswerKind::Kind::kSecret) rest = {};
  showOnTerminal(prompt_ + std::string(rest) + "\n");
}

ReadEnd LineEditor::readAnswer() {
  return answer_.kind == AnswerKind::Kind::kSecret ? readSecret(prompt_)
                                                   : readEdited();
}

ReadEnd LineEditor::readEdited() {
  bool atMenu = answer_.kind == AnswerKind::Kind::kCommandWord;
  if (atMenu && !recalled_) recallEarlierRuns();
  edit().el_set(editor_, EL_HIST, edit().history,
                atMenu ? commandWords_ : noHistory_);
  inputEnded_ = false;
  cancelled_ = false;
  decoder_ = TypedDecoder{};
  decoded_.clear();
  termios found;
  bool terminal = tcgetattr(STDIN_FILENO, &found) == 0;
  if (terminal) jobs_.beginRead(found);
  columns_ = terminalColumns();
  // The editing mode before the prompt shows (the library would set it only
  // at the first key): what is typed once the prompt is seen never echoes.
  edit().el_set(editor_, EL_PREP_TERM, 1);
  int count = 0;
  const wchar_t* line = edit().el_wgets(editor_, &count);
  std::wstring text;
  if (line != nullptr && count > 0)
    text.assign(line, static_cast<std::size_t>(count));
  if (terminal) jobs_.endRead();
  if (cancelled_) return ReadEnd::kCancelled;
  // Only Enter gives an answer: a line cut off by the end of input or a
  // stop signal is dropped. The prompt stays on the screen, so what
  // follows starts on a line of its own.
  if (inputEnded_ || !text.ends_with(L'\n')) {
    showOnTerminal("\n");
    return ReadEnd::kEnded;
  }
  std::string bytes = encodeTyped(text);
  std::string_view word(bytes.data(), bytes.size() - 1);
  if (atMenu && isCommandWord(word)) {
    HistEvent event;
    edit().history(commandWords_, &event, H_ENTER, std::string(word).c_str());
    historyFile_.append(word);
    noticeHistoryFailure();
  }
  line_ = std::move(bytes);
  return ReadEnd::kAnswer;
}

void LineEditor::recallEarlierRuns() {
  recalled_ = true;
  HistEvent event;
  for (const std::string& line : historyFile_.read()) {
    // Nothing but the menu's words is recalled, whatever the file holds.
    if (isCommandWord(line)) {
      edit().history(commandWords_, &event, H_ENTER, line.c_str());
    }
  }
  noticeHistoryFailure();
}

// Said once: the run goes on without the history.
void LineEditor::noticeHistoryFailure() {
  if (failureSaid_ || historyFile_.failure().empty()) return;
  failureSaid_ = true;
  std::string notice =
      "reviews: the command words typed are not kept for the next run: " +
      historyFile_.failure() + "\n";
  std::fflush(stdout);
  if (write(STDERR_FILENO, notice.data(), notice.size()) < 0) return;
}

bool LineEditor::isCommandWord(std::string_view line) const {
  return std::find(answer_.words.begin(), answer_.words.end(), line) !=
         answer_.words.end();
}

int LineEditor::nextCharacter(wchar_t& character) {
  while (decoded_.empty()) {
    if (inputEnded_) return 0;
    switch (jobs_.await(stops_, beforeWaiting_)) {
      case Typed::kResumed:
        // On a line of its own, cleared: the shell may have written on it.
        showOnTerminal("\r\x1b[K");
        redraw();
        continue;
      case Typed::kResized:
        // The rows the line took at the old width are cleared from its
        // first, and it is laid out again at the new one.
        showOnTerminal(rowsUp() + "\r\x1b[J");
        edit().el_resize(editor_);
        columns_ = terminalColumns();
        redraw();
        continue;
      case Typed::kCancelled:
        cancelled_ = true;
        character = kCancelKey;
        return 1;
      case Typed::kEnded:
        inputEnded_ = true;
        return 0;
      case Typed::kInput:
        break;
    }
    unsigned char byte = 0;
    ssize_t got = read(STDIN_FILENO, &byte, 1);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got != 1) {
      inputEnded_ = true;
      decoder_.finish(decoded_);
      continue;
    }
    decoder_.add(byte, decoded_);
  }
  character = decoded_.front();
  decoded_.erase(0, 1);
  return 1;
}

// The search, as it was shown, or the prompt and the line.
void LineEditor::redraw() {
  if (searching_.empty()) {
    edit().el_set(editor_, EL_REFRESH);
  } else {
    showOnTerminal("\r\x1b[K" + searching_);
  }
}

// Moves the cursor up to the first row of the prompt, as the line is laid
// out at the width it was drawn at.
std::string LineEditor::rowsUp() const {
  if (columns_ <= 0) return "";
  std::size_t width = prompt_.size();
  if (searching_.empty()) {
    std::wstring typed = beforeCursor(editor_);
    int shown = wcswidth(typed.c_str(), typed.size());
    width += shown > 0 ? static_cast<std::size_t>(shown) : typed.size();
  } else {
    width = searching_.size();
  }
  std::size_t rows = width / static_cast<std::size_t>(columns_);
  return rows == 0 ? "" : "\x1b[" + std::to_string(rows) + "A";
}

LineEditor& LineEditor::of(EditLine* editor) {
  void* self = nullptr;
  edit().el_get(editor, EL_CLIENTDATA, &self);
  return *static_cast<LineEditor*>(self);
}

const char* LineEditor::promptOf(EditLine* editor) {
  return of(editor).prompt_.c_str();
}

int LineEditor::readCharacter(EditLine* editor, wchar_t* character) {
  return of(editor).nextCharacter(*character);
}

// The line shows "^C" at its end, and then ends as Enter ends it; the
// answer is dropped.
unsigned char LineEditor::cancel(EditLine* editor, int) {
  of(editor).cancelled_ = true;
  moveToEnd(editor);
  edit().el_winsertstr(editor, L"^C");
  edit().el_wpush(editor, L"\n");
  return CC_REFRESH;
}

// Ctrl-D: on an empty line the end of input; else the character under the
// cursor goes, and at the line's end nothing happens.
unsigned char LineEditor::deleteOrEnd(EditLine* editor, int) {
  const LineInfoW* line = edit().el_wline(editor);
  if (line->buffer == line->lastchar) return CC_EOF;
  if (line->cursor == line->lastchar) return CC_NORM;
  edit().el_cursor(editor, 1);
  edit().el_deletestr(editor, 1);
  return CC_REFRESH;
}

// Ctrl-W: back over blanks, then back to the previous blank.
unsigned char LineEditor::deleteToBlank(EditLine* editor, int) {
  const LineInfoW* line = edit().el_wline(editor);
  const wchar_t* from = line->cursor;
  while (from > line->buffer && std::iswblank(static_cast<wint_t>(from[-1]))) {
    --from;
  }
  while (from > line->buffer && !std::iswblank(static_cast<wint_t>(from[-1]))) {
    --from;
  }
  if (from == line->cursor) return CC_NORM;
  edit().el_deletestr(editor, static_cast<int>(line->cursor - from));
  return CC_REFRESH;
}

unsigned char LineEditor::complete(EditLine* editor, int) {
  LineEditor& self = of(editor);
  bool anyCase = self.answer_.kind == AnswerKind::Kind::kCommandWord;
  std::wstring typedWide = beforeCursor(editor);
  std::string typed = encodeTyped(typedWide);
  std::vector<std::string> matches;
  for (std::string& word : completionsFor(self.answer_)) {
    if (startsWith(word, typed, anyCase)) matches.push_back(std::move(word));
  }
  if (matches.empty()) return CC_REFRESH_BEEP;
  std::string common = commonStart(matches);
  if (common.size() >= typed.size() && common != typed) {
    // What was typed becomes the start all matches share, in their case.
    edit().el_deletestr(editor, static_cast<int>(typedWide.size()));
    edit().el_winsertstr(editor, decodeTyped(common).c_str());
    return CC_REFRESH;
  }
  if (matches.size() == 1) return CC_REFRESH;
  // Several ways on: show them, then the prompt and the answer again.
  std::string shown = "\n";
  for (const std::string& match : matches) shown += match + "  ";
  shown += "\n";
  showOnTerminal(shown);
  return CC_REDISPLAY;
}

// Ctrl-R at the menu: the latest command word of this run that holds what
// is typed after it; Ctrl-R again goes further back, and any other key
// (Enter, a motion) keeps it on the line and does its own work. Elsewhere
// nothing.
unsigned char LineEditor::search(EditLine* editor, int) {
  LineEditor& self = of(editor);
  if (self.answer_.kind != AnswerKind::Kind::kCommandWord) return CC_NORM;
  const LineInfoW* line = edit().el_wline(editor);
  std::string found = encodeTyped(std::wstring(line->buffer, line->lastchar));
  std::wstring query;
  int skip = 0;
  while (true) {
    std::string wanted = encodeTyped(query);
    std::string match;
    int seen = 0;
    HistEvent event;
    for (int more = edit().history(self.commandWords_, &event, H_FIRST);
         more == 0; more = edit().history(self.commandWords_, &event, H_NEXT)) {
      std::string_view word = event.str;
      if (word.find(wanted) == std::string_view::npos) continue;
      match = word;
      if (seen++ == skip) break;
    }
    if (seen <= skip) skip = std::max(0, seen - 1);
    if (!query.empty()) found = match;
    // Shown again as it is after Ctrl-Z and fg, or a resize.
    self.searching_ = "(search) '" + wanted + "': " + found;
    showOnTerminal("\r\x1b[K" + self.searching_);
    wchar_t key = 0;
    int got = edit().el_wgetc(editor, &key);
    self.searching_.clear();
    if (got != 1) break;
    if (key == L'\x12') {
      ++skip;
    } else if (key == L'\x7f' || key == L'\b') {
      if (!query.empty()) query.pop_back();
      skip = 0;
    } else if (std::iswprint(static_cast<wint_t>(key))) {
      query += key;
      skip = 0;
    } else {
      wchar_t again[2] = {key, L'\0'};
      edit().el_wpush(editor, again);
      break;
    }
  }
  replaceLine(editor, found);
  showOnTerminal("\r\x1b[K");
  return CC_REDISPLAY;
}
