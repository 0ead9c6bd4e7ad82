/*
 * Turns a typed command word into a call on user1. findCommand picks the row of kCommands whose
 * word equals the line, and that row's adapter unpacks RunObjects into the arguments its handler
 * takes, then returns the handler's Outcome. The session lives in loginState: logout replaces it,
 * and the add and rate adapters pass it on to their handlers. The rows also state which files a
 * command writes and which lists it walks, and menuText and commandUsage build their texts from
 * them, so a new command needs an adapter and a row.
 */
#include "app/commands.h"

#include "app/run_objects.h"
#include "core/status.h"
#include "storage/notice.h"

namespace {

// The adapters: each calls its command's handler with what the command
// loop passes it. The creating commands' chains are handed over by the loop
// afterwards, from user1's lists the rows' `writes` name.

Outcome registerUser(RunObjects& o) {
  Status failure;
  Outcome outcome =
      o.user1.registerUser(o.console, o.admin.accounts.getHead(), failure);
  // The failure is read for kNotKept alone; any other outcome is returned with nothing written to
  // err here.
  if (outcome == Outcome::kNotKept) o.err << lineOf(notKept("RG", failure));
  return outcome;
}

Outcome login(RunObjects& o) {
  return o.user1.login(o.console, o.admin.accounts.getHead(), o.loginState);
}

Outcome logout(RunObjects& o) {
  // The handler returns the state that follows, which must be stored back for later commands to
  // see it. The outcome is kDone whatever the state was before.
  o.loginState = o.user1.logout(o.console, o.loginState);
  return Outcome::kDone;
}

// A list as its walk reads it: the file's bytes not parsed, where the loop
// gave them, then the nodes.
LinesThenNodes walkedList(const RunObjects& o, int file,
                          const StringList& list) {
  // The file number and the list must belong to the same data: the number picks the unparsed
  // bytes, the list gives the nodes. Without bytes the walk is over the nodes alone.
  if (const std::optional<LoadedLines>& lines = o.unparsedLines[file]) {
    return {*lines, list.getHead()};
  }
  return list.getHead();
}

Outcome addHotel(RunObjects& o) {
  return o.user1.handleAddHotel(
      o.console, o.h, walkedList(o, kHotelsFile, o.hotel.hotels), o.loginState);
}

Outcome addRestaurant(RunObjects& o) {
  return o.user1.handleAddRestaurant(
      o.console, o.r,
      walkedList(o, kRestaurantsFile, o.restaurante.restaurants), o.loginState);
}

Outcome rateHotel(RunObjects& o) {
  // Walks the hotels, not the reviews: the rated hotel is looked up here, while the new review
  // goes to the file named in the row's `writes`.
  return o.user1.handleRateHotel(
      o.console, o.h, walkedList(o, kHotelsFile, o.hotel.hotels), o.loginState);
}

Outcome rateRestaurant(RunObjects& o) {
  return o.user1.handleRateRestaurant(
      o.console, o.r,
      walkedList(o, kRestaurantsFile, o.restaurante.restaurants), o.loginState);
}

Outcome listHotelsByClass(RunObjects& o) {
  // Takes no loginState, in line with kAnyone in its row.
  return o.user1.handleListHotelsByClass(
      o.console, o.h, walkedList(o, kHotelsFile, o.hotel.hotels));
}

Outcome listHotelsByPrice(RunObjects& o) {
  return o.user1.handleListHotelsByPrice(
      o.console, o.h, walkedList(o, kHotelsFile, o.hotel.hotels));
}

Outcome listRestaurantsByCuisine(RunObjects& o) {
  return o.user1.handleListRestaurantsByCuisine(
      o.console, o.r,
      walkedList(o, kRestaurantsFile, o.restaurante.restaurants));
}

Outcome listRestaurantsByPrice(RunObjects& o) {
  return o.user1.handleListRestaurantsByPrice(
      o.console, o.r,
      walkedList(o, kRestaurantsFile, o.restaurante.restaurants));
}

Outcome hotelReviews(RunObjects& o) {
  // Reads the reviews list only, so the row walks kHotelReview and the hotels need not be parsed
  // for it.
  return o.user1.handleHotelReviews(
      o.console, o.h,
      walkedList(o, kHotelReviewsFile, o.avaHotel.hotelReviews));
}

Outcome restaurantReviews(RunObjects& o) {
  return o.user1.handleRestaurantReviews(
      o.console, o.r,
      walkedList(o, kRestaurantReviewsFile,
                 o.avaRestaurante.restaurantReviews));
}

// What each row writes and walks, and whether it needs a session.
constexpr std::span<const int> kNothing;
// The order counts: profiles are kept before accounts. The rows hold spans into these arrays, so
// they must last as long as kCommands.
constexpr int kRegistration[] = {kProfilesFile, kAccountsFile};
constexpr int kAccounts[] = {kAccountsFile};
constexpr int kHotel[] = {kHotelsFile};
constexpr int kRestaurant[] = {kRestaurantsFile};
constexpr int kHotelReview[] = {kHotelReviewsFile};
constexpr int kRestaurantReview[] = {kRestaurantReviewsFile};

constexpr bool kSession = true;
constexpr bool kAnyone = false;

// The title carries its own line end; the prompt has none, so the answer is typed beside it.
constexpr std::string_view kMenuTitle = "-------------Menu------------------\n";
constexpr std::string_view kPrompt = "Opcao: ";

// The column the usage's help texts start in.
constexpr std::size_t kHelpColumn = 8;

}  // namespace

// Fields are set by position, so a row with checks but no searches, such as AH, needs kNothing
// between its adapter and its checks. Keep the array size equal to the number of rows: a missing
// row would be filled with an empty word, which an empty line would match, and a null run. E has a
// null run too, so test for it before calling.
const std::array<Command, 14> kCommands = {{
    {"RG", "RG: Registar um utilizador",
     "register a user (the password is generated and stored, never shown)",
     kAnyone, kRegistration, kAccounts, registerUser},
    {"LOGIN", "LOGIN: Fazer login", "open a session", kAnyone, kNothing,
     kAccounts, login},
    {"LOGOUT", "LOGOUT: Fazer logout", "close the session", kAnyone, kNothing,
     kNothing, logout},
    {"AH", "AH: Adicionar hotel", "add a hotel", kSession, kHotel, kHotel,
     addHotel, kNothing, kHotel, true},
    {"AR", "AR: Adicionar restaurante ", "add a restaurant", kSession,
     kRestaurant, kRestaurant, addRestaurant, kNothing, kRestaurant, true},
    {"RH", "RH: Avaliar hotel", "rate a hotel", kSession, kHotelReview, kHotel,
     rateHotel, kNothing, kHotel},
    {"RR", "RR: Avaliar restaurante", "rate a restaurant", kSession,
     kRestaurantReview, kRestaurant, rateRestaurant, kNothing, kRestaurant},
    {"HS", "HS: Listar hoteis por classificacao",
     "list the hotels of a city by class", kAnyone, kNothing, kHotel,
     listHotelsByClass, kHotel},
    {"HP", "HP: Listar hoteis por preco",
     "list the hotels of a city by price range", kAnyone, kNothing, kHotel,
     listHotelsByPrice, kHotel},
    {"RK", "RK: Listar restaurantes por tipo de cozinha",
     "list the restaurants of a city by cuisine", kAnyone, kNothing,
     kRestaurant, listRestaurantsByCuisine, kRestaurant},
    {"RP", "RP: Listar restaurantes por preco",
     "list the restaurants of a city by price range", kAnyone, kNothing,
     kRestaurant, listRestaurantsByPrice, kRestaurant},
    {"CH", "CH: Consultar avaliacoes de um hotel",
     "show the reviews of a hotel", kAnyone, kNothing, kHotelReview,
     hotelReviews, kHotelReview},
    {"CR", "CR: Consultar avaliacoes de um restaurante",
     "show the reviews of a restaurant", kAnyone, kNothing, kRestaurantReview,
     restaurantReviews, kRestaurantReview},
    {"E", "E:  Sair da aplicacao", "save and leave", kAnyone, kNothing,
     kNothing, nullptr},
}};

// The match is exact, case and spaces included: "rg" or "RG " finds nothing. The pointer leads
// into the constant table and stays valid for the run.
const Command* findCommand(std::string_view line) {
  for (const Command& command : kCommands) {
    if (command.word == line) return &command;
  }
  return nullptr;
}

std::string menuText() {
  std::string menu(kMenuTitle);
  for (const Command& command : kCommands) {
    menu += command.menuLine;
    menu += '\n';
  }
  menu += kPrompt;
  return menu;
}

std::string commandUsage() {
  std::string usage;
  for (const Command& command : kCommands) {
    usage += "  ";
    usage += command.word;
    // Pads the word to kHelpColumn: "RG" gets 6 spaces, "LOGOUT" 2. A word longer than 8
    // characters would wrap the unsigned subtraction to a huge count.
    usage.append(kHelpColumn - command.word.size(), ' ');
    usage += command.help;
    if (command.needsSession) usage += " (needs a session)";
    usage += '\n';
  }
  return usage;
}
