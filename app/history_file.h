// The command words typed at the menu, kept between runs in one file per
// user as the shells keep theirs: whole lines appended under flock, at most
// kMaxLines, trimmed by an atomic rewrite; the folder 0700, the file 0600,
// never through a link. What cannot be read or written costs one notice.

#ifndef REVIEWS_APP_HISTORY_FILE_H_
#define REVIEWS_APP_HISTORY_FILE_H_

#include <string>
#include <string_view>
#include <vector>

class HistoryFile {
 public:
  static constexpr std::size_t kMaxLines = 1000;

  // The file for the runner: `stateHome`/reviews/history when `stateHome`
  // ($XDG_STATE_HOME) is absolute, else `home`/.local/state/reviews/history.
  // Empty when `home` is not an absolute path, or is a folder that belongs
  // to another user (a run through sudo): nothing is read or written then.
  static std::string locate(const char* stateHome, const char* home);

  // An empty `path` is a history that keeps nothing.
  explicit HistoryFile(std::string path);

  // The lines kept, oldest first; none when there is no file yet.
  std::vector<std::string> read();
  // Appends `line` (which holds no line end).
  void append(std::string_view line);

  // What went wrong the first time something did, for a notice; empty
  // while nothing has. After that the file is left alone.
  const std::string& failure() const { return failure_; }

 private:
  // The file's folder, made where it is missing when `create`; -1 when
  // it cannot be opened (and, but for a missing one not made, a failure).
  int openFolder(bool create);
  void fail(const char* what);
  // Rewrites the file open as `fd` in folder `folder` with its last
  // kMaxLines lines when it holds more.
  void trim(int folder, int fd);

  std::string path_;
  std::string failure_;
};

#endif  // REVIEWS_APP_HISTORY_FILE_H_
