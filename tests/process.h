// Runs the real program binary in a folder, the way a user would: standard
// input from a text, standard output and error captured whole.

#ifndef REVIEWS_TESTS_PROCESS_H_
#define REVIEWS_TESTS_PROCESS_H_

#include <string>
#include <string_view>

struct ProcessResult {
  int exitCode;  // -1 when the program did not exit normally
  std::string out;
  std::string err;
};

struct ProcessLimits {
  long fileSizeBytes = -1;    // when set, writes past it fail (SIGXFSZ ignored)
  long killAfterMicros = -1;  // when set, SIGKILL after that long
};

ProcessResult runProgram(const std::string& folder, std::string_view input,
                         ProcessLimits limits = {});

#endif  // REVIEWS_TESTS_PROCESS_H_
