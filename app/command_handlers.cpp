// The handlers of the ten hotel and restaurant commands. Each runs its
// operation on the fresh copy it received; the creating four first check the
// session, and on success hand the copy's new chain over by setting the head
// of this user's list of the same kind, which the command loop splices.

#include "accounts/user.h"

namespace {

// The guard of the four creating commands. The run then ends with exit
// code 1, after the command loop has saved what the run made so far.
Outcome refuseWithoutLogin(Console& console) {
  console.print("no user logged\n");
  return Outcome::kRefused;
}

// Hands over the new chain only when the operation finished its record.
Outcome handOver(Outcome outcome, const StringList& made, StringList& slot) {
  if (outcome == Outcome::kDone) slot.head = made.getHead();
  return outcome;
}

}  // namespace

Outcome User::handleAddHotel(Console& console, Hotel copy,
                             const LinesThenNodes& globalHotels,
                             bool loginState) {
  if (!loginState) return refuseWithoutLogin(console);
  return handOver(copy.addHotel(console, globalHotels), copy.hotels, hotels);
}

Outcome User::handleAddRestaurant(Console& console, Restaurant copy,
                                  const LinesThenNodes& globalRestaurants,
                                  bool loginState) {
  if (!loginState) return refuseWithoutLogin(console);
  return handOver(copy.addRestaurant(console, globalRestaurants),
                  copy.restaurants, restaurants);
}

Outcome User::handleRateHotel(Console& console, Hotel copy,
                              const LinesThenNodes& globalHotels,
                              bool loginState) {
  if (!loginState) return refuseWithoutLogin(console);
  return handOver(copy.rateHotel(console, globalHotels), copy.hotelReviews,
                  hotelReviews);
}

Outcome User::handleRateRestaurant(Console& console, Restaurant copy,
                                   const LinesThenNodes& globalRestaurants,
                                   bool loginState) {
  if (!loginState) return refuseWithoutLogin(console);
  return handOver(copy.rateRestaurant(console, globalRestaurants),
                  copy.restaurantReviews, restaurantReviews);
}

Outcome User::handleListHotelsByClass(Console& console, Hotel copy,
                                      const LinesThenNodes& globalHotels) {
  return copy.listHotelsByClass(console, globalHotels);
}

Outcome User::handleListHotelsByPrice(Console& console, Hotel copy,
                                      const LinesThenNodes& globalHotels) {
  return copy.listHotelsByPrice(console, globalHotels);
}

Outcome User::handleListRestaurantsByCuisine(
    Console& console, Restaurant copy,
    const LinesThenNodes& globalRestaurants) {
  return copy.listRestaurantsByCuisine(console, globalRestaurants);
}

Outcome User::handleListRestaurantsByPrice(
    Console& console, Restaurant copy,
    const LinesThenNodes& globalRestaurants) {
  return copy.listRestaurantsByPrice(console, globalRestaurants);
}

Outcome User::handleHotelReviews(Console& console, Hotel copy,
                                 const LinesThenNodes& globalReviews) {
  return copy.showHotelReviews(console, globalReviews);
}

Outcome User::handleRestaurantReviews(Console& console, Restaurant copy,
                                      const LinesThenNodes& globalReviews) {
  return copy.showRestaurantReviews(console, globalReviews);
}
