#include "app/journal_check.h"

#include <array>
#include <string_view>
#include <vector>

#include "core/chain_search.h"
#include "core/record_layout.h"
#include "storage/data_file_names.h"

namespace {

// How many values each file's record holds, in the order of the files.
constexpr std::array<std::size_t, kDataFileCount> kRecordSizes = {
    kProfileRecord.values, kAccountRecord.values, kPlaceRecord.values,
    kReviewRecord.values,  kPlaceRecord.values,   kReviewRecord.values};

// The files each creating command hands records to, in order.
struct Shape {
  std::string_view word;
  std::vector<int> files;
};

const Shape kShapes[] = {
    {"RG", {kProfilesFile, kAccountsFile}},
    {"AH", {kHotelsFile}},
    {"RH", {kHotelReviewsFile}},
    {"AR", {kRestaurantsFile}},
    {"RR", {kRestaurantReviewsFile}},
};

bool fits(const Shape& shape, const JournalCommand& command) {
  if (shape.files.size() != command.chains.size()) return false;
  for (std::size_t i = 0; i < shape.files.size(); ++i) {
    const JournalValues& chain = command.chains[i];
    if (chain.file != shape.files[i] ||
        chain.values.size() != kRecordSizes[chain.file]) {
      return false;
    }
  }
  return true;
}

// The shape of the command the entry names, when its records have it.
const Shape* shapeOf(const JournalCommand& command) {
  if (command.unreadable) return nullptr;
  for (const Shape& shape : kShapes) {
    if (shape.word == command.word) {
      return fits(shape, command) ? &shape : nullptr;
    }
  }
  return nullptr;
}

std::string refusalOfChain(const JournalValues& chain, const DataHeads& heads) {
  const std::vector<std::string>& v = chain.values;
  switch (chain.file) {
    case kAccountsFile:
      if (containsValue(v[kAccountRecord.name], heads[kAccountsFile]) ||
          containsValue(v[kAccountEmail], heads[kAccountsFile])) {
        return "the user name or e-mail is taken";
      }
      return "";
    case kHotelsFile:
      return containsPair(v[kPlaceRecord.city], v[kPlaceRecord.name],
                          heads[kHotelsFile])
                 ? "the hotel is already there"
                 : "";
    case kHotelReviewsFile:
      return containsValue(v[kReviewRecord.name], heads[kHotelsFile])
                 ? ""
                 : "the hotel is not known";
    case kRestaurantsFile:
      return containsPair(v[kPlaceRecord.city], v[kPlaceRecord.name],
                          heads[kRestaurantsFile])
                 ? "the restaurant is already there"
                 : "";
    case kRestaurantReviewsFile:
      return containsValue(v[kReviewRecord.name], heads[kRestaurantsFile])
                 ? ""
                 : "the restaurant is not known";
    default:
      return "";
  }
}

}  // namespace

std::string JournalCheck::refusalOf(const JournalCommand& command,
                                    std::span<const int> chains,
                                    const DataHeads& heads) const {
  if (command.unreadable) return "it could not be read";
  if (shapeOf(command) == nullptr) return "no command makes such a record";
  std::vector<int> all;
  if (chains.empty()) {
    for (std::size_t i = 0; i < command.chains.size(); ++i) {
      all.push_back(static_cast<int>(i));
    }
    chains = all;
  }
  for (int index : chains) {
    const JournalValues& chain =
        command.chains[static_cast<std::size_t>(index)];
    if (std::string why = refusalOfChain(chain, heads); !why.empty()) {
      return why;
    }
  }
  return "";
}

std::string JournalCheck::wordOf(const JournalCommand& command) const {
  if (command.unreadable) return "";
  for (const Shape& shape : kShapes) {
    if (fits(shape, command)) return std::string(shape.word);
  }
  return "";
}

std::string JournalCheck::describe(const JournalCommand& command) const {
  if (command.unreadable) return "unreadable";
  std::string text = command.word.empty() ? "?" : command.word;
  if (command.chains.empty() || command.chains[0].values.empty()) {
    return text;
  }
  const std::vector<std::string>& values = command.chains[0].values;
  text += ' ';
  text += values[0];
  if (command.word != "RG" && values.size() > 1) {
    text += ", ";
    text += values[1];
  }
  return text;
}
