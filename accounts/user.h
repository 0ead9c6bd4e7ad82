// The session user: registration, login and logout run on it, and its own
// lists are the hand-over slots through which each creating command passes
// its new chain to the command loop, which splices it into the global list.

#ifndef REVIEWS_ACCOUNTS_USER_H_
#define REVIEWS_ACCOUNTS_USER_H_

#include <string>

#include "core/console.h"
#include "core/outcome.h"
#include "core/registry.h"
#include "core/status.h"
#include "core/string_node.h"
#include "hotels/hotel.h"
#include "restaurants/restaurant.h"

// The 24 letters passwords are drawn from; only the first twenty, A to T,
// are ever used.
inline constexpr char gerarLetras[] = "ABCDEFGHIJKLMNOPQRSTUXYZ";

class User : public Registry {
 public:
  // RG: asks user name, name, address and e-mail, asking again for a user
  // name or e-mail that equals any value of `globalAccounts`. Appends the
  // profile record to this user's `profiles` and the account record, with
  // a new password, to this user's `accounts`. When no password can be
  // drawn, `failure` says why and the command is not kept (kNotKept).
  Outcome registerUser(Console& console, const StringNode* globalAccounts,
                       Status& failure);

  // Six letters A to T from the cryptographic random source
  // (core/random_source.h); empty, with `failure` set, when it fails.
  std::string generatePassword(Status& failure);

  // LOGIN: asks a known user name and its password. `loginState` is the
  // loop's flag, read and then set to the new state. Two account records
  // with one user name must both match; `loggedIn` remembers a first match
  // until the next LOGIN or LOGOUT.
  Outcome login(Console& console, const StringNode* globalAccounts,
                bool& loginState);

  // LOGOUT: always closes the session.
  bool logout(Console& console, bool loginState);

  // The hotel and restaurant commands, each on a fresh copy of a prototype.
  // The creating four pass the login guard first and hand their new chain
  // over through this user's list of the same kind. Defined with the
  // command loop, in app/command_handlers.cpp.
  Outcome handleAddHotel(Console& console, Hotel copy,
                         const LinesThenNodes& globalHotels, bool loginState);
  Outcome handleAddRestaurant(Console& console, Restaurant copy,
                              const LinesThenNodes& globalRestaurants,
                              bool loginState);
  Outcome handleRateHotel(Console& console, Hotel copy,
                          const LinesThenNodes& globalHotels, bool loginState);
  Outcome handleRateRestaurant(Console& console, Restaurant copy,
                               const LinesThenNodes& globalRestaurants,
                               bool loginState);
  Outcome handleListHotelsByClass(Console& console, Hotel copy,
                                  const LinesThenNodes& globalHotels);
  Outcome handleListHotelsByPrice(Console& console, Hotel copy,
                                  const LinesThenNodes& globalHotels);
  Outcome handleListRestaurantsByCuisine(
      Console& console, Restaurant copy,
      const LinesThenNodes& globalRestaurants);
  Outcome handleListRestaurantsByPrice(Console& console, Restaurant copy,
                                       const LinesThenNodes& globalRestaurants);
  Outcome handleHotelReviews(Console& console, Hotel copy,
                             const LinesThenNodes& globalReviews);
  Outcome handleRestaurantReviews(Console& console, Restaurant copy,
                                  const LinesThenNodes& globalReviews);

  std::string username;
  std::string name;
  std::string address;
  std::string email;
  std::string password;
  bool loggedIn = false;
  std::string typedPassword;

 private:
  // Asks `prompt`, then asks again while the answer equals any value of
  // `globalAccounts`.
  ReadEnd askUntilUnused(Console& console, std::string_view prompt,
                         std::string& answer, const StringNode* globalAccounts);
};

#endif  // REVIEWS_ACCOUNTS_USER_H_
