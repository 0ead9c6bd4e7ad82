#include "app/command_loop.h"

#include <array>

#include "accounts/user.h"
#include "core/console.h"
#include "core/outcome.h"
#include "core/registry.h"
#include "hotels/hotel.h"
#include "restaurants/restaurant.h"
#include "storage/data_files.h"

const std::string_view kMenu =
    "-------------Menu------------------\n"
    "RG: Registar um utilizador\n"
    "LOGIN: Fazer login\n"
    "LOGOUT: Fazer logout\n"
    "AH: Adicionar hotel\n"
    "AR: Adicionar restaurante \n"
    "RH: Avaliar hotel\n"
    "RR: Avaliar restaurante\n"
    "HS: Listar hoteis por classificacao\n"
    "HP: Listar hoteis por preco\n"
    "RK: Listar restaurantes por tipo de cozinha\n"
    "RP: Listar restaurantes por preco\n"
    "CH: Consultar avaliacoes de um hotel\n"
    "CR: Consultar avaliacoes de um restaurante\n"
    "E:  Sair da aplicacao\n"
    "Opcao: ";

namespace {

// Splices the chain a command handed over into its global list, once: the
// slot is emptied either way, and nothing of an unfinished command is kept.
Outcome takeOver(Outcome outcome, StringList& slot, StringList& global) {
  if (outcome == Outcome::kDone) global.splice(slot.getHead());
  slot.reset();
  return outcome;
}

class CommandLoop {
 public:
  CommandLoop(std::istream& in, std::ostream& out, std::ostream& err,
              const std::string& folder)
      : console_(in, out), gravar(folder, err) {}

  int run();

 private:
  // Each of the six global lists sits in a Registry of its own kind, in the
  // order of the data files.
  std::array<StringList*, kDataFileCount> globalLists() {
    return {&baseDados.profiles,     &admin.accounts,
            &hotel.hotels,           &avaHotel.hotelReviews,
            &restaurante.restaurants, &avaRestaurante.restaurantReviews};
  }
  bool loadAll();
  bool saveAll();
  Outcome dispatch();

  Outcome registerUser();
  Outcome login();
  Outcome logout();
  Outcome addHotel();
  Outcome addRestaurant();
  Outcome rateHotel();
  Outcome rateRestaurant();
  Outcome listHotelsByClass();
  Outcome listHotelsByPrice();
  Outcome listRestaurantsByCuisine();
  Outcome listRestaurantsByPrice();
  Outcome hotelReviews();
  Outcome restaurantReviews();

  struct Row {
    std::string_view word;
    Outcome (CommandLoop::*run)();
  };
  static const Row kRows[];

  Console console_;
  DataFiles gravar;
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
};

// The command words in the order they are compared.
const CommandLoop::Row CommandLoop::kRows[] = {
    {"RG", &CommandLoop::registerUser},
    {"LOGIN", &CommandLoop::login},
    {"LOGOUT", &CommandLoop::logout},
    {"AH", &CommandLoop::addHotel},
    {"AR", &CommandLoop::addRestaurant},
    {"RH", &CommandLoop::rateHotel},
    {"RR", &CommandLoop::rateRestaurant},
    {"HS", &CommandLoop::listHotelsByClass},
    {"HP", &CommandLoop::listHotelsByPrice},
    {"RK", &CommandLoop::listRestaurantsByCuisine},
    {"RP", &CommandLoop::listRestaurantsByPrice},
    {"CH", &CommandLoop::hotelReviews},
    {"CR", &CommandLoop::restaurantReviews},
};

int CommandLoop::run() {
  if (!loadAll()) return kExitFileError;
  Outcome outcome = Outcome::kDone;
  while (str != "E" && outcome == Outcome::kDone) {
    console_.print(kMenu);
    if (!console_.readLine(str)) break;
    outcome = dispatch();
  }
  if (!saveAll()) return kExitFileError;
  return outcome == Outcome::kRefused ? kExitRefused : kExitSaved;
}

bool CommandLoop::loadAll() {
  bool allLoaded = true;
  std::array<StringList*, kDataFileCount> lists = globalLists();
  for (int file = 0; file < kDataFileCount; ++file) {
    if (!gravar.loadList(file, *lists[file])) allLoaded = false;
  }
  return allLoaded;
}

bool CommandLoop::saveAll() {
  DataHeads heads;
  std::array<StringList*, kDataFileCount> lists = globalLists();
  for (int file = 0; file < kDataFileCount; ++file) {
    heads[file] = lists[file]->getHead();
  }
  return gravar.saveAll(heads);
}

// Unknown lines, and words in other case or with blanks, do nothing.
Outcome CommandLoop::dispatch() {
  for (const Row& row : kRows) {
    if (str == row.word) return (this->*row.run)();
  }
  return Outcome::kDone;
}

Outcome CommandLoop::registerUser() {
  Outcome outcome = user1.registerUser(console_, admin.accounts.getHead());
  takeOver(outcome, user1.profiles, baseDados.profiles);
  return takeOver(outcome, user1.accounts, admin.accounts);
}

Outcome CommandLoop::login() {
  return user1.login(console_, admin.accounts.getHead(), loginState);
}

Outcome CommandLoop::logout() {
  loginState = user1.logout(console_, loginState);
  return Outcome::kDone;
}

Outcome CommandLoop::addHotel() {
  return takeOver(user1.handleAddHotel(console_, h, hotel.hotels.getHead(),
                                       loginState),
                  user1.hotels, hotel.hotels);
}

Outcome CommandLoop::addRestaurant() {
  return takeOver(user1.handleAddRestaurant(
                      console_, r, restaurante.restaurants.getHead(), loginState),
                  user1.restaurants, restaurante.restaurants);
}

Outcome CommandLoop::rateHotel() {
  return takeOver(user1.handleRateHotel(console_, h, hotel.hotels.getHead(),
                                        loginState),
                  user1.hotelReviews, avaHotel.hotelReviews);
}

Outcome CommandLoop::rateRestaurant() {
  return takeOver(user1.handleRateRestaurant(
                      console_, r, restaurante.restaurants.getHead(), loginState),
                  user1.restaurantReviews, avaRestaurante.restaurantReviews);
}

Outcome CommandLoop::listHotelsByClass() {
  return user1.handleListHotelsByClass(console_, h, hotel.hotels.getHead());
}

Outcome CommandLoop::listHotelsByPrice() {
  return user1.handleListHotelsByPrice(console_, h, hotel.hotels.getHead());
}

Outcome CommandLoop::listRestaurantsByCuisine() {
  return user1.handleListRestaurantsByCuisine(
      console_, r, restaurante.restaurants.getHead());
}

Outcome CommandLoop::listRestaurantsByPrice() {
  return user1.handleListRestaurantsByPrice(console_, r,
                                            restaurante.restaurants.getHead());
}

Outcome CommandLoop::hotelReviews() {
  return user1.handleHotelReviews(console_, h, avaHotel.hotelReviews.getHead());
}

Outcome CommandLoop::restaurantReviews() {
  return user1.handleRestaurantReviews(
      console_, r, avaRestaurante.restaurantReviews.getHead());
}

}  // namespace

int runCommandLoop(std::istream& in, std::ostream& out, std::ostream& err,
                   const std::string& folder) {
  CommandLoop loop(in, out, err, folder);
  return loop.run();
}
