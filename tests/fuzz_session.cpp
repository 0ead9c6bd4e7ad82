// libFuzzer entry: every input is a whole session (see session_check.h).
// Any broken promise aborts, and so the fuzzer reports it as a crash.

#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "tests/session_check.h"

namespace {

// One scratch folder for the whole fuzzing run, in memory where possible
// so that saving costs no disk writes.
struct ScratchFolder {
  ScratchFolder() {
    std::string base = std::filesystem::exists("/dev/shm")
                           ? "/dev/shm"
                           : std::filesystem::temp_directory_path().string();
    path = base + "/reviews-fuzz-XXXXXX";
    if (mkdtemp(path.data()) == nullptr) abort();
  }
  ~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  std::string path;
};

const std::string& scratchFolder() {
  static const ScratchFolder folder;
  return folder.path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string problem =
      checkSession(std::string_view(reinterpret_cast<const char*>(data), size),
                   scratchFolder());
  if (!problem.empty()) {
    std::fprintf(stderr, "broken promise: %s\n", problem.c_str());
    abort();
  }
  return 0;
}
