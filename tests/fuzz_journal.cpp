// libFuzzer entry for the journal's bytes and the settling alone: every
// input is six data files and a journal (see session_check.h), settled by
// a run that reads no command, on a file system in memory. Any broken
// promise aborts, and so the fuzzer reports it as a crash.

#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "tests/session_check.h"

// Reports leave out where each block was allocated and freed: recording it
// made every allocation several times dearer. To study a finding, run it
// again with ASAN_OPTIONS=malloc_context_size=30.
extern "C" const char* __asan_default_options() {
  return "malloc_context_size=0";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string problem = checkSettlingInMemory(
      std::string_view(reinterpret_cast<const char*>(data), size));
  if (!problem.empty()) {
    std::fprintf(stderr, "broken promise: %s\n", problem.c_str());
    abort();
  }
  return 0;
}
