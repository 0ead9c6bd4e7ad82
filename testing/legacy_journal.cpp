#include "testing/legacy_journal.h"

#include <cstdint>
#include <string_view>

#include "storage/fingerprint.h"

namespace {

void put(std::string& out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>(value >> (8 * i));
}

// Its size (4 bytes) and checksum (8), then the payload.
std::string entryOf(const std::string& payload) {
  std::string entry;
  put(entry, payload.size(), 4);
  put(entry, legacyFingerprintOf(payload).low, 8);
  return entry + payload;
}

}  // namespace

std::string legacyJournal(const std::vector<std::string>& loaded) {
  std::string mark(1, 'M');
  for (const std::string& content : loaded) {
    Fingerprint print = legacyFingerprintOf(content);
    put(mark, print.size, 8);
    put(mark, print.low, 8);
  }
  std::string command = "C";
  put(command, 1, 1);  // one chain
  put(command, 2, 1);  // of the hotels
  put(command, 5, 4);  // five values
  for (std::string_view value : {"Faro", "Mar", "D", "3", "80"}) {
    put(command, value.size(), 4);
    command += value;
  }
  return entryOf(mark) + entryOf(command);
}
