// The working object of every restaurant command. The loop gives each
// command a fresh copy of a prototype that never changes, so whatever a
// command appends forms a new chain nothing else reaches yet. Its records'
// layouts are in records/record_layouts.h.

#ifndef REVIEWS_RESTAURANTS_RESTAURANT_H_
#define REVIEWS_RESTAURANTS_RESTAURANT_H_

#include <string>

#include "core/console.h"
#include "core/outcome.h"
#include "core/registry.h"
#include "core/string_node.h"
#include "records/walks.h"

struct RestaurantNote {
  std::string spareText;  // never used
  std::string comment;
};

class Restaurant : public Registry {
 public:
  // AR: appends a new record to `restaurants`; refused with "restaurante
  // exists" when the city and name stand side by side in the global list.
  Outcome addRestaurant(Console& console,
                        const LinesThenNodes& globalRestaurants);

  // RR: appends a review to `restaurantReviews`; refused with "restaurante
  // unavaible" when no value of the global list equals the typed name.
  Outcome rateRestaurant(Console& console,
                         const LinesThenNodes& globalRestaurants);

  // RK and RP: the restaurants of a city by cuisine, or by a price range.
  Outcome listRestaurantsByCuisine(Console& console,
                                   const LinesThenNodes& globalRestaurants);
  Outcome listRestaurantsByPrice(Console& console,
                                 const LinesThenNodes& globalRestaurants);

  // CR: the reviews of one restaurant.
  Outcome showRestaurantReviews(Console& console,
                                const LinesThenNodes& globalReviews);

  std::string name;
  std::string city;
  std::string address;
  std::string spare;  // never used
  std::string cuisine;
  std::string classification;  // the rating given in RR
  std::string price;
  RestaurantNote note;
};

#endif  // REVIEWS_RESTAURANTS_RESTAURANT_H_
