#include "storage/journal_plan.h"

#include <algorithm>

#include "core/chain_search.h"
#include "core/record_layout.h"

namespace {

// How many values each file's record holds, in the order of the files.
constexpr std::array<std::size_t, kDataFileCount> kRecordSizes = {
    kProfileRecord.values, kAccountRecord.values, kPlaceRecord.values,
    kReviewRecord.values,  kPlaceRecord.values,   kReviewRecord.values};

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

const Shape* shapeOf(const JournalCommand& command) {
  if (command.unreadable) return nullptr;
  for (const Shape& shape : kShapes) {
    if (shape.files.size() != command.chains.size()) continue;
    bool fits = true;
    for (std::size_t i = 0; i < shape.files.size(); ++i) {
      const JournalValues& chain = command.chains[i];
      fits = fits && chain.file == shape.files[i] &&
             chain.values.size() == kRecordSizes[chain.file];
    }
    if (fits) return &shape;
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

SettlePlan planSettling(const JournalContents& contents,
                        const Fingerprints& onDisk) {
  SettlePlan plan;
  std::array<std::size_t, kDataFileCount> from{};
  for (int file = 0; file < kDataFileCount; ++file) {
    plan.unmatched[file] = true;
    for (const JournalMark& mark : contents.marks) {
      if (mark.files[file] == onDisk[file]) {
        from[file] = mark.seq;
        plan.unmatched[file] = false;
      }
    }
  }
  const std::size_t damage = contents.firstDamageSeq();
  for (const JournalCommand& command : contents.commands) {
    CommandPlan entry;
    for (std::size_t i = 0; i < command.chains.size(); ++i) {
      int file = command.chains[i].file;
      if (plan.unmatched[file]) {
        entry.file = file;
        break;
      }
      if (command.seq > from[file]) entry.chains.push_back(static_cast<int>(i));
    }
    if (entry.file >= 0 || command.unreadable) {
      entry.fate = Fate::kHeldBack;
      entry.chains.clear();
    } else if (entry.chains.empty()) {
      entry.fate = Fate::kInFiles;
    } else if (command.seq > damage) {
      entry.fate = Fate::kHeldBack;
      entry.afterDamage = true;
      entry.chains.clear();
    } else {
      entry.fate = Fate::kApply;
    }
    plan.commands.push_back(std::move(entry));
  }
  for (const JournalDamage& stretch : contents.damaged) {
    bool inEveryFile = true;
    for (int file = 0; file < kDataFileCount; ++file) {
      inEveryFile = inEveryFile && !plan.unmatched[file] &&
                    stretch.seq + stretch.entries <= from[file];
    }
    plan.damageKept.push_back(!inEveryFile);
  }
  return plan;
}

std::string refusalOf(const JournalCommand& command,
                      std::span<const int> chains, const DataHeads& heads) {
  if (command.unreadable) return "it could not be read";
  if (shapeOf(command) == nullptr) return "no command makes such a record";
  if (chains.empty()) {
    for (const JournalValues& chain : command.chains) {
      if (std::string why = refusalOfChain(chain, heads); !why.empty()) {
        return why;
      }
    }
    return "";
  }
  for (int index : chains) {
    const JournalValues& chain =
        command.chains[static_cast<std::size_t>(index)];
    if (std::string why = refusalOfChain(chain, heads); !why.empty())
      return why;
  }
  return "";
}

std::string_view commandWordOf(const JournalCommand& command) {
  const Shape* shape = shapeOf(command);
  return shape == nullptr ? "?" : shape->word;
}

std::string describeCommand(const JournalCommand& command) {
  if (command.unreadable) return "unreadable";
  const std::string_view word = commandWordOf(command);
  std::string text(word);
  if (command.chains.empty() || command.chains[0].values.empty()) {
    return text;
  }
  const std::vector<std::string>& values = command.chains[0].values;
  text += ' ';
  text += values[0];
  if (word != "RG" && values.size() > 1) {
    text += ", ";
    text += values[1];
  }
  return text;
}
