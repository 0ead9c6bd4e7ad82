// The objects the command loop keeps for the whole run and every command
// works on: the six Registry objects whose lists are the global lists, the
// session user, the two prototypes, the session flag and the last command
// line, with the console and error stream the commands talk through.

#ifndef REVIEWS_APP_RUN_OBJECTS_H_
#define REVIEWS_APP_RUN_OBJECTS_H_

#include <array>
#include <optional>
#include <ostream>
#include <string>

#include "accounts/user.h"
#include "core/console.h"
#include "core/data_lists.h"
#include "core/registry.h"
#include "hotels/hotel.h"
#include "records/walks.h"
#include "restaurants/restaurant.h"

struct RunObjects {
  RunObjects(Console& console, std::ostream& err)
      : console(console), err(err) {}

  // Each of the six global lists sits in a Registry of its own kind, in the
  // order of the data files.
  std::array<StringList*, kDataFileCount> globalLists() {
    return {&baseDados.profiles,
            &admin.accounts,
            &hotel.hotels,
            &avaHotel.hotelReviews,
            &restaurante.restaurants,
            &avaRestaurante.restaurantReviews};
  }

  Console& console;
  std::ostream& err;
  Registry baseDados;
  Registry admin;
  Registry hotel;
  Registry avaHotel;
  Registry restaurante;
  Registry avaRestaurante;
  User user1;
  const Hotel h;
  const Restaurant r;
  bool loginState = false;
  std::string str;
  // For the command running, the bytes of each list it searches unparsed
  // (app/commands.h): its values are these lines, then the list's nodes.
  std::array<std::optional<LoadedLines>, kDataFileCount> unparsedLines;
};

#endif  // REVIEWS_APP_RUN_OBJECTS_H_
