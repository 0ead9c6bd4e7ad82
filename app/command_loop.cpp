#include "app/command_loop.h"

#include <array>
#include <initializer_list>
#include <new>
#include <vector>

#include "accounts/user.h"
#include "app/journal_check.h"
#include "core/console.h"
#include "core/list_arena.h"
#include "core/outcome.h"
#include "core/registry.h"
#include "core/status.h"
#include "hotels/hotel.h"
#include "restaurants/restaurant.h"
#include "storage/journal.h"
#include "storage/notice.h"
#include "storage/persistence.h"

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

// A hand-over slot of `user1` and the data file its chains go to.
struct Slot {
  StringList& list;
  int file;
};

class CommandLoop {
 public:
  CommandLoop(Console& console, std::ostream& err, const std::string& folder,
              const FileSystem& fs)
      : console_(console),
        err_(err),
        gravar(folder, err, globalLists(), check_, fs) {
    for (const StringList* list : globalLists()) arena_.indexes.watch(list);
  }

  int run();
  // Applies the entries of the set-aside journal `file`, then saves.
  int recover(const std::string& file);

 private:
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
  int runLoaded();
  // Says what storage told, at once.
  void say(const Notices& notices);
  bool applyRecovered(const JournalCommand& command, std::size_t place);
  Outcome dispatch();
  Outcome takeOver(Outcome outcome, std::initializer_list<Slot> slots);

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
  // The words asked for at the menu: those of kRows, and E.
  static std::vector<std::string_view> commandWords();

  // The run's nodes and indexes: made first, so they outlive every list.
  ListArena arena_;
  Console& console_;
  std::ostream& err_;
  Registry baseDados;
  Registry admin;
  Registry hotel;
  Registry avaHotel;
  Registry restaurante;
  Registry avaRestaurante;
  const JournalCheck check_;
  Persistence gravar;  // after the lists it keeps and the check it asks
  User user1;
  const Hotel h;
  const Restaurant r;
  bool loginState = false;
  std::string str;
  const std::vector<std::string_view> words_ = commandWords();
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

std::vector<std::string_view> CommandLoop::commandWords() {
  std::vector<std::string_view> words;
  for (const Row& row : kRows) words.push_back(row.word);
  words.push_back("E");
  return words;
}

int CommandLoop::run() {
  try {
    Notices notices;
    Status failure;
    bool opened = gravar.open(notices, failure);
    say(notices);
    if (failure.failed()) report(err_, failure);
    if (!opened) return kExitFileError;
    return runLoaded();
  } catch (const std::bad_alloc&) {
    // Whatever finished is in the journal; a save now could not be trusted
    // to complete, and the next run brings the journal back.
    say(gravar.abandon());
    err_ << "reviews: out of memory; no data file was replaced\n";
    return kExitFileError;
  }
}

void CommandLoop::say(const Notices& notices) {
  for (const Notice& notice : notices) err_ << lineOf(notice);
}

int CommandLoop::runLoaded() {
  console_.setBeforeWaiting([this] { say(gravar.beforeWaiting()); });
  Outcome outcome = Outcome::kDone;
  while (str != "E" && outcome == Outcome::kDone) {
    if (!console_.ask(kMenu, str, Answer::commandWord(words_))) {
      // A cancel at the menu clears the line: the menu is shown again.
      if (!console_.takeCancel()) break;
      str.clear();
      continue;
    }
    outcome = dispatch();
    // A command cancelled at a terminal is dropped whole, as one cut off by
    // the end of input, but the run goes on.
    if (outcome == Outcome::kInputEnded && console_.takeCancel()) {
      outcome = Outcome::kDone;
    }
    // What the user sees next means the command is kept; commands piped in
    // one after another share a sync.
    if (!console_.inputWaiting()) say(gravar.beforeWaiting());
  }
  console_.setBeforeWaiting(nullptr);
  if (!gravar.save()) return kExitFileError;
  return outcome == Outcome::kRefused ? kExitRefused : kExitSaved;
}

// Set-aside work comes back only onto a settled folder, and each entry only
// as its command would be made if typed now; one line per entry says what
// became of it. Saved as E saves, and the file renamed so that it cannot be
// applied twice.
int CommandLoop::recover(const std::string& file) {
  try {
    JournalContents contents;
    Status failure;
    if (!gravar.openForRecovery(file, contents, failure)) {
      if (failure.failed()) report(err_, failure);
      return kExitFileError;
    }
    gravar.lists();
    bool refused = contents.unreadableEntries() > 0;
    for (std::size_t i = 0; i < contents.commands.size(); ++i) {
      if (!applyRecovered(contents.commands[i], i + 1)) refused = true;
    }
    for (std::size_t i = 0; i < contents.unreadableEntries(); ++i) {
      console_.print("unreadable bytes: refused: they could not be read\n");
    }
    Notices notices;
    bool finished = gravar.finishRecovery(file, notices);
    say(notices);
    if (!finished) return kExitFileError;
    return refused ? kExitRefused : kExitSaved;
  } catch (const std::bad_alloc&) {
    say(gravar.abandon());
    err_ << "reviews: out of memory; no data file was replaced\n";
    return kExitFileError;
  }
}

// One entry of a set-aside journal, the `place`th, checked, kept in the
// journal and handed over as the command itself would be.
bool CommandLoop::applyRecovered(const JournalCommand& command,
                                 std::size_t place) {
  std::string line = "entry " + std::to_string(place) + " (" +
                     check_.describe(command) + "): ";
  std::array<StringList*, kDataFileCount> lists = globalLists();
  std::string why = check_.refusalOf(command, {}, headsOf(lists));
  if (why.empty()) {
    std::vector<StringList> made(command.chains.size());
    std::vector<JournalChain> chains;
    for (std::size_t i = 0; i < command.chains.size(); ++i) {
      for (const std::string& value : command.chains[i].values) {
        made[i].append(value);
      }
      chains.push_back({command.chains[i].file, made[i].getHead()});
    }
    Status kept = gravar.commit(command.word, chains);
    if (kept.failed()) say({notKept(command.word, kept)});
    if (kept.ok()) {
      for (std::size_t i = 0; i < chains.size(); ++i) {
        lists[chains[i].file]->splice(made[i].getHead());
      }
      console_.print(line + "applied\n");
      return true;
    }
    why = "it cannot be kept";
  }
  console_.print(line + "refused: " + why + "\n");
  return false;
}

// Unknown lines, and words in other case or with blanks, do nothing.
Outcome CommandLoop::dispatch() {
  for (const Row& row : kRows) {
    if (str == row.word) {
      gravar.lists();
      return (this->*row.run)();
    }
  }
  return Outcome::kDone;
}

// Keeps a finished command in the journal and then splices the chains it
// handed over into their global lists, once; a command the journal cannot
// keep is not made. The slots are emptied either way, and nothing of an
// unfinished command is kept.
Outcome CommandLoop::takeOver(Outcome outcome,
                              std::initializer_list<Slot> slots) {
  if (outcome == Outcome::kDone) {
    std::array<JournalChain, 2> chains{};
    std::size_t count = 0;
    for (const Slot& slot : slots)
      chains[count++] = {slot.file, slot.list.head};
    Status committed = gravar.commit(str, {chains.data(), count});
    // Said at once, before the next menu.
    if (committed.failed()) say({notKept(str, committed)});
    bool kept = committed.ok();
    for (const Slot& slot : slots) {
      if (!kept) break;
      globalLists()[slot.file]->splice(slot.list.getHead());
    }
  }
  for (const Slot& slot : slots) slot.list.reset();
  return outcome;
}

Outcome CommandLoop::registerUser() {
  return takeOver(
      user1.registerUser(console_, admin.accounts.getHead()),
      {{user1.profiles, kProfilesFile}, {user1.accounts, kAccountsFile}});
}

Outcome CommandLoop::login() {
  return user1.login(console_, admin.accounts.getHead(), loginState);
}

Outcome CommandLoop::logout() {
  loginState = user1.logout(console_, loginState);
  return Outcome::kDone;
}

Outcome CommandLoop::addHotel() {
  return takeOver(
      user1.handleAddHotel(console_, h, hotel.hotels.getHead(), loginState),
      {{user1.hotels, kHotelsFile}});
}

Outcome CommandLoop::addRestaurant() {
  return takeOver(
      user1.handleAddRestaurant(console_, r, restaurante.restaurants.getHead(),
                                loginState),
      {{user1.restaurants, kRestaurantsFile}});
}

Outcome CommandLoop::rateHotel() {
  return takeOver(
      user1.handleRateHotel(console_, h, hotel.hotels.getHead(), loginState),
      {{user1.hotelReviews, kHotelReviewsFile}});
}

Outcome CommandLoop::rateRestaurant() {
  return takeOver(
      user1.handleRateRestaurant(console_, r, restaurante.restaurants.getHead(),
                                 loginState),
      {{user1.restaurantReviews, kRestaurantReviewsFile}});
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

int runCommandLoop(Console& console, std::ostream& err,
                   const std::string& folder, const FileSystem& fs) {
  CommandLoop loop(console, err, folder, fs);
  return loop.run();
}

int runRecovery(Console& console, std::ostream& err, const std::string& folder,
                const std::string& file, const FileSystem& fs) {
  CommandLoop loop(console, err, folder, fs);
  return loop.recover(file);
}
