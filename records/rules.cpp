/*
 * Decides whether a new record may be made, by looking its values up in the stored lists. Three
 * small predicates hold the rules and work on single values. The check of a whole record picks the
 * values out by their layout offsets and calls the same predicates, so a rule changed in one of
 * them changes for both uses. An empty result means the record may be made.
 */
#include "records/rules.h"

#include "core/chain_search.h"
#include "records/record_layouts.h"

bool accountValueTaken(std::string_view value, const StringNode* accounts) {
  return containsValue(value, accounts);
}

bool placeAlreadyThere(std::string_view city, std::string_view name,
                       const LinesThenNodes& places) {
  return holdsPair(places, city, name);
}

bool placeKnown(std::string_view name, const LinesThenNodes& places) {
  return holdsValue(places, name);
}

namespace {

// A record too short for the value a rule reads is judged on what it has:
// a missing value is taken as empty, as the form would have read it.
std::string_view at(std::span<const std::string> values, int index) {
  if (index < 0 || static_cast<std::size_t>(index) >= values.size()) return {};
  return values[static_cast<std::size_t>(index)];
}

std::string_view refusalOfPlace(std::span<const std::string> values,
                                const StringNode* places,
                                std::string_view there) {
  return placeAlreadyThere(at(values, kPlaceRecord.city),
                           at(values, kPlaceRecord.name), places)
             ? there
             : "";
}

// The review's city is not looked at: {"Braga", "80", "5", "Bom"} passes if some hotel's price is
// 80.
std::string_view refusalOfReview(std::span<const std::string> values,
                                 const StringNode* places,
                                 std::string_view unknown) {
  return placeKnown(at(values, kReviewRecord.name), places) ? "" : unknown;
}

}  // namespace

std::string_view refusalOfRecord(int file, std::span<const std::string> values,
                                 const DataHeads& heads) {
  switch (file) {
    case kAccountsFile:
      // The record's own password is not looked up: against an account ana, ana@x, SECRET, the
      // record {"bob", "bob@x", "SECRET"} passes.
      if (accountValueTaken(at(values, kAccountRecord.name),
                            heads[kAccountsFile]) ||
          accountValueTaken(at(values, kAccountEmail), heads[kAccountsFile])) {
        return "the user name or e-mail is taken";
      }
      return "";
    case kHotelsFile:
      return refusalOfPlace(values, heads[kHotelsFile],
                            "the hotel is already there");
    case kHotelReviewsFile:
      // A review is judged against the list of places, not the list of reviews it will join, so
      // rating the same place twice is no ground for refusal.
      return refusalOfReview(values, heads[kHotelsFile],
                             "the hotel is not known");
    case kRestaurantsFile:
      return refusalOfPlace(values, heads[kRestaurantsFile],
                            "the restaurant is already there");
    case kRestaurantReviewsFile:
      return refusalOfReview(values, heads[kRestaurantsFile],
                             "the restaurant is not known");
    default:
      return "";
  }
}
