// Standard input as a slow pipe hands it over: every line is a read that
// would wait, so the console is told so before each, as the program's input
// tells it. A session run on it in-process ends a batch of output before
// every line, as one typed line by line does.

#ifndef REVIEWS_TESTING_WAITING_INPUT_H_
#define REVIEWS_TESTING_WAITING_INPUT_H_

#include <ostream>
#include <streambuf>
#include <string>
#include <string_view>

#include "core/console.h"
#include "storage/file_system.h"

class WaitingInput : public std::streambuf {
 public:
  explicit WaitingInput(std::string_view input) : input_(input) {}

  // The console told before each line.
  void tell(Console& console) { console_ = &console; }

 protected:
  int_type underflow() override;

 private:
  std::string input_;
  std::size_t next_ = 0;
  Console* console_ = nullptr;
};

// Runs the whole program in-process on `input`, line by line, with its data
// in `folder`, found and replaced through `fs`; the exit code.
int runWaitingSession(const std::string& folder, std::string_view input,
                      std::ostream& out, std::ostream& err,
                      const FileSystem& fs);

#endif  // REVIEWS_TESTING_WAITING_INPUT_H_
