// The sessions the failed-calls and power-cut tests break from outside: six
// data files to start from, and the commands that change all six (one each,
// in order) or the hotels alone.

#ifndef REVIEWS_TESTING_CHANGING_SESSIONS_H_
#define REVIEWS_TESTING_CHANGING_SESSIONS_H_

#include <string>
#include <vector>

#include "core/data_lists.h"
#include "testing/session.h"

inline const std::vector<std::string> kBefore = {
    "bob\nBob\nRua\nbob@x\n",         "bob\nbob@x\nSECRET\n",
    "Faro\nMar\nPraia\n4\n80\n",      "Faro\nMar\n3\nBom\n",
    "Faro\nTasca\nRua\nTipica\n12\n", ""};

inline const std::vector<std::string> kCommands = {
    "RG\nana\nAna\nRua\nana@x\n",
    "LOGIN\nbob\nSECRET\n",
    "AH\nFaro\nNovo\nPerto do mar\n4\n85\n",
    "RH\nFaro\nNovo\n5\nOtimo\n",
    "AR\nFaro\nNova\nRua Direita\nTipica\n15\n",
    "RR\nFaro\nNova\n4\nBoa\n",
};

// Changes the hotels alone: the other five are kept as they are.
inline const std::vector<std::string> kHotelCommands = {
    "LOGIN\nbob\nSECRET\n",
    "AH\nFaro\nNovo\nPerto do mar\n4\n85\n",
};

// `files` with the passwords of accounts made after kBefore's made alike:
// each run draws its own.
inline std::vector<std::string> withPasswordsAlike(
    std::vector<std::string> files) {
  std::string& accounts = files[kAccountsFile];
  if (!accounts.starts_with(kBefore[kAccountsFile])) return files;
  std::string masked = kBefore[kAccountsFile];
  std::vector<std::string> lines =
      linesOf(accounts.substr(kBefore[kAccountsFile].size()));
  for (std::size_t i = 0; i < lines.size(); ++i) {
    masked += (i % 3 == 2 ? "******" : lines[i]) + "\n";
  }
  accounts = masked;
  return files;
}

#endif  // REVIEWS_TESTING_CHANGING_SESSIONS_H_
