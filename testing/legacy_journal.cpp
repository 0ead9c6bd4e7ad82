/*
 * Builds byte strings in two older journal layouts so that tests can feed them to a reader. Each
 * builder fills payloads with put, wraps them in its version's entry framing and joins them, the
 * mark first and the commands after it. Both versions share the hotel's chain and differ in
 * framing, hash and numbering.
 */
#include "testing/legacy_journal.h"

#include <cstdint>
#include <string_view>

#include "storage/fingerprint.h"

namespace {

// Appends the low `bytes` bytes of `value`, lowest first, whatever the machine's byte order: 80 in
// 4 bytes becomes 50 00 00 00 in hex. `bytes` must stay at 8 or below, since a wider shift is
// undefined.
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

// The hotel Faro, Mar as one chain of a command's payload.
std::string hotelChain() {
  std::string chain;
  put(chain, 1, 1);  // one chain
  put(chain, 2, 1);  // of the hotels
  put(chain, 5, 4);  // five values
  for (std::string_view value : {"Faro", "Mar", "D", "3", "80"}) {
    put(chain, value.size(), 4);
    chain += value;
  }
  return chain;
}

// Version 1: marker, checksum (8), size (4), flipped size (4), payload.
std::string markedEntryOf(const std::string& payload) {
  std::string sized;
  put(sized, payload.size(), 4);
  put(sized, ~static_cast<uint32_t>(payload.size()), 4);
  sized += payload;
  std::string entry = "\xF5JE\xF5";
  // The checksum covers both sizes and the payload but not the marker, so `sized` must be complete
  // here.
  put(entry, checksumOf(sized), 8);
  return entry + sized;
}

}  // namespace

std::string legacyJournal(const std::vector<std::string>& loaded) {
  std::string mark(1, 'M');
  for (const std::string& content : loaded) {
    Fingerprint print = legacyFingerprintOf(content);
    // Sixteen bytes a file, without the high half: six files make a mark of 1 + 6 * 16 = 97 bytes.
    put(mark, print.size, 8);
    put(mark, print.low, 8);
  }
  std::string command(1, 'C');
  command += hotelChain();
  return entryOf(mark) + entryOf(command);
}

std::string journalOfVersion1(const std::vector<std::string>& loaded,
                              uint32_t id, bool reviewed) {
  std::string journal = "reviews journal\n";
  put(journal, 1, 4);
  std::string mark(1, 'M');
  for (const std::string& content : loaded) {
    Fingerprint print = fingerprintOf(content);
    put(mark, print.size, 8);
    put(mark, print.high, 8);
    put(mark, print.low, 8);
  }
  journal += markedEntryOf(mark);
  std::string command = "C";
  put(command, id, 4);
  journal += markedEntryOf(command + hotelChain());
  if (reviewed) {
    std::string review = "C";
    // An `id` of 4294967295 would wrap to 0 here.
    put(review, id + 1, 4);
    put(review, 1, 1);  // one chain
    put(review, 3, 1);  // of the hotel reviews
    put(review, 4, 4);  // four values
    for (std::string_view value : {"Faro", "Mar", "5", "Bom"}) {
      put(review, value.size(), 4);
      review += value;
    }
    journal += markedEntryOf(review);
  }
  return journal;
}
