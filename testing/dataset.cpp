/*
 * Builds repeatable test values from fixed word lists and a seeded generator. The large set makes
 * hotels and restaurants first and remembers their city and name, so that the reviews made after
 * them can point at existing places; users come last. One generator serves the whole set, so
 * adding, dropping or moving a draw changes the values after it. The two hotel makers at the end
 * draw nothing and number their records instead.
 */
#include "testing/dataset.h"

#include <utility>

#include "core/chain_index.h"
#include "core/string_list.h"

namespace {

// splitmix64: small, fast, and the same on every platform.
class Random {
 public:
  explicit Random(uint64_t seed) : state_(seed) {}
  uint64_t next() {
    // The state moves by a fixed odd step and the mixing works on a copy, so a seed of zero serves
    // as well as another and the state repeats only after 2^64 calls.
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // The remainder keeps the result in 0 to n - 1, so `n` must be at least 1; for the small ranges
  // used here its unevenness is negligible.
  long below(long n) {
    return static_cast<long>(next() % static_cast<uint64_t>(n));
  }
  long between(long low, long high) { return low + below(high - low + 1); }
  std::size_t index(std::size_t size) {
    return static_cast<std::size_t>(below(static_cast<long>(size)));
  }
  const std::string& pick(const std::vector<std::string>& items) {
    return items[index(items.size())];
  }

 private:
  uint64_t state_;
};

const std::vector<std::string> kCities = {"Lisboa",
                                          "Porto",
                                          "Braga",
                                          "Coimbra",
                                          "Faro",
                                          "Aveiro",
                                          "Evora",
                                          "Viseu",
                                          "Leiria",
                                          "Setubal",
                                          "Guimaraes",
                                          "Funchal",
                                          "Viana do Castelo",
                                          "Ponta Delgada",
                                          "Tomar",
                                          "Lagos",
                                          "Sintra",
                                          "Cascais",
                                          "Portimao",
                                          "Guarda",
                                          "Braganca",
                                          "Beja",
                                          "Nazare",
                                          "Obidos"};
const std::vector<std::string> kWords = {
    "Atlantico", "Ribeira", "Estrela", "Jardim",   "Marina", "Castelo",
    "Oliveira",  "Douro",   "Tejo",    "Sol",      "Mar",    "Serra",
    "Avenida",   "Largo",   "Praca",   "Convento", "Moinho", "Farol"};
const std::vector<std::string> kHotelKinds = {
    "Hotel", "Pensao", "Residencial", "Pousada", "Casa", "Hostel"};
const std::vector<std::string> kRestaurantKinds = {
    "Restaurante", "Tasca",         "Cervejaria",
    "Marisqueira", "Churrasqueira", "Taberna"};
const std::vector<std::string> kCuisines = {
    "Tradicional", "Marisco", "Italiana", "Vegetariana", "Grelhados",
    "Petiscos",    "Moderna", "Japonesa", "Indiana"};
const std::vector<std::string> kPhrases = {"perto do centro",
                                           "com vista para o mar",
                                           "quartos amplos",
                                           "pequeno-almoco incluido",
                                           "junto ao rio",
                                           "ambiente calmo",
                                           "servico atencioso",
                                           "bom preco",
                                           "estacionamento gratuito",
                                           "muito barulho",
                                           "voltarei",
                                           "comida excelente",
                                           "espera longa"};
const std::vector<std::string> kFirstNames = {
    "Ana", "Rui", "Joana", "Pedro", "Marta", "Tiago", "Ines", "Luis"};
const std::vector<std::string> kSurnames = {"Silva",   "Santos", "Ferreira",
                                            "Pereira", "Costa",  "Oliveira"};

// A text of 20 to 40 characters made of phrases.
std::string description(Random& random) {
  // Phrases are added until the text has 20 characters: "voltarei, bom preco" has 19 and gets one
  // more. A 23-character phrase then makes 44, which is why the cut at 40 is needed.
  std::string text = random.pick(kPhrases);
  while (text.size() < 20) text += ", " + random.pick(kPhrases);
  if (text.size() > 40) text.resize(40);
  return text;
}

std::string price(Random& random, long low, long high, const char* unit) {
  long value = random.between(low, high);
  // About one price in twenty gets a half and one in twenty the unit, so 12 may come out as 12.50,
  // 12 euros or plain 12. Without a unit the second case falls through to the plain number.
  long kind = random.below(20);
  if (kind == 0) return std::to_string(value) + ".50";
  if (kind == 1 && unit != nullptr) return std::to_string(value) + unit;
  return std::to_string(value);
}

struct Place {
  std::string city;
  std::string name;
};

}  // namespace

std::array<std::vector<std::string>, 6> makeDataSet(long values,
                                                    uint64_t seed) {
  Random random(seed);
  double scale = static_cast<double>(values) / kReferenceValues;
  // Scales a reference count, dropping fractions: for 147,000 values the scale is 0.1 and 100,000
  // hotels become 10,000. At least one is made, since a review cannot pick its place from an empty
  // list; the smallest set thus has 25 values.
  auto count = [scale](long reference) {
    long n = static_cast<long>(reference * scale);
    return n > 0 ? n : 1;
  };
  std::array<std::vector<std::string>, 6> lists;
  auto& [profiles, accounts, hotelFile, hotelReviews, restaurantFile,
         restaurantReviews] = lists;

  std::vector<Place> hotels;
  for (long i = 0; i < count(100'000); ++i) {
    // The running number at the end keeps names apart even when city, kind and word repeat.
    Place hotel{random.pick(kCities), random.pick(kHotelKinds) + " " +
                                          random.pick(kWords) + " " +
                                          std::to_string(i)};
    hotelFile.insert(hotelFile.end(),
                     {hotel.city, hotel.name, description(random),
                      std::to_string(random.between(1, 5)),
                      price(random, 30, 300, nullptr)});
    hotels.push_back(hotel);
  }

  std::vector<Place> restaurants;
  for (long i = 0; i < count(100'000); ++i) {
    Place restaurant{random.pick(kCities), random.pick(kRestaurantKinds) + " " +
                                               random.pick(kWords) + " " +
                                               std::to_string(i)};
    restaurantFile.insert(
        restaurantFile.end(),
        {restaurant.city, restaurant.name,
         "Rua " + random.pick(kWords) + " " +
             std::to_string(random.between(1, 300)),
         random.pick(kCuisines), price(random, 6, 60, " euros")});
    restaurants.push_back(restaurant);
  }

  // Pointers let one loop fill both review lists without copying the places. Places are drawn with
  // repetition, so one may get several reviews and another none.
  for (auto [reviews, places] : {std::pair{&hotelReviews, &hotels},
                                 std::pair{&restaurantReviews, &restaurants}}) {
    for (long i = 0; i < count(50'000); ++i) {
      const Place& place = (*places)[random.index(places->size())];
      reviews->insert(reviews->end(), {place.city, place.name,
                                       std::to_string(random.between(1, 5)),
                                       description(random)});
    }
  }

  for (long i = 0; i < count(10'000); ++i) {
    std::string user = "utilizador" + std::to_string(i);
    std::string email = user + "@exemplo.pt";
    std::string password;
    for (int k = 0; k < 6; ++k) {
      password += static_cast<char>('A' + random.below(20));
    }
    // User and email go into both lists with the same text, tying the account to its profile.
    accounts.insert(accounts.end(), {user, email, password});
    profiles.insert(
        profiles.end(),
        {user, random.pick(kFirstNames) + " " + random.pick(kSurnames),
         "Rua " + random.pick(kWords) + " " +
             std::to_string(random.between(1, 300)) + ", " +
             random.pick(kCities),
         email});
  }
  return lists;
}

std::vector<std::string> collidingHotels(long records, uint64_t hashSeed,
                                         bool crafted) {
  const std::string city = "Faro";
  std::vector<std::string> values;
  // `candidate` counts names tried and `made` those kept, so skipped names leave gaps in the
  // numbering but not in the count.
  for (long candidate = 0, made = 0; made < records; ++candidate) {
    std::string name = "Hotel " + std::to_string(candidate);
    // The shift leaves the top nine bits of a 64-bit hash; they are zero for about one name in
    // 512, so 1,000 crafted records take around 512,000 tries.
    if (crafted && ChainIndex::pairHash(hashSeed, city, name) >> 55 != 0)
      continue;
    values.insert(values.end(), {city, name, "Junto ao mar", "4", "90"});
    ++made;
  }
  return values;
}

void appendPlainHotels(StringList& list, long values) {
  // Only whole records are added, so the total is rounded up to a multiple of five: 12 values give
  // records 0, 1 and 2, which is 15. Record 307 shares its city with record 7, and also its class
  // 3, as 300 is a multiple of 5, but costs 147 instead of 47.
  for (long record = 0; record * 5 < values; ++record) {
    list.append("Cidade " + std::to_string(record % 300));
    list.append("Hotel " + std::to_string(record));
    list.append("Perto do centro");
    list.append(std::to_string(1 + record % 5));
    list.append(std::to_string(40 + record % 200));
  }
}
