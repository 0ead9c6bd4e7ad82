// Writes the six data files of a realistic data set into a folder: hotels,
// restaurants, their reviews, accounts and profiles, in the proportions of
// the reference set (100,000 hotels and restaurants, 50,000 reviews of
// each, 10,000 users: about 1,470,000 values). The same size and seed give
// the same files.
//
//   generate FOLDER [VALUES [SEED]]

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace {

constexpr long kReferenceValues = 1'470'000;

// splitmix64: small, fast, and the same on every platform.
class Random {
 public:
  explicit Random(uint64_t seed) : state_(seed) {}
  uint64_t next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  long below(long n) { return static_cast<long>(next() % static_cast<uint64_t>(n)); }
  long between(long low, long high) { return low + below(high - low + 1); }
  template <typename T>
  const T& pick(const std::vector<T>& items) { return items[below(static_cast<long>(items.size()))]; }

 private:
  uint64_t state_;
};

const std::vector<std::string> kCities = {
    "Lisboa", "Porto",  "Braga",   "Coimbra", "Faro",     "Aveiro",
    "Evora",  "Viseu",  "Leiria",  "Setubal", "Guimaraes", "Funchal",
    "Viana do Castelo", "Ponta Delgada", "Tomar", "Lagos", "Sintra",
    "Cascais", "Portimao", "Guarda", "Braganca", "Beja", "Nazare", "Obidos"};
const std::vector<std::string> kWords = {
    "Atlantico", "Ribeira", "Estrela", "Jardim", "Marina", "Castelo",
    "Oliveira",  "Douro",   "Tejo",    "Sol",    "Mar",    "Serra",
    "Avenida",   "Largo",   "Praca",   "Convento", "Moinho", "Farol"};
const std::vector<std::string> kHotelKinds = {"Hotel", "Pensao", "Residencial",
                                              "Pousada", "Casa", "Hostel"};
const std::vector<std::string> kRestaurantKinds = {
    "Restaurante", "Tasca", "Cervejaria", "Marisqueira", "Churrasqueira",
    "Taberna"};
const std::vector<std::string> kCuisines = {
    "Tradicional", "Marisco", "Italiana", "Vegetariana", "Grelhados",
    "Petiscos",    "Moderna", "Japonesa", "Indiana"};
const std::vector<std::string> kPhrases = {
    "perto do centro", "com vista para o mar", "quartos amplos",
    "pequeno-almoco incluido", "junto ao rio", "ambiente calmo",
    "servico atencioso", "bom preco", "estacionamento gratuito",
    "muito barulho", "voltarei", "comida excelente", "espera longa"};
const std::vector<std::string> kFirstNames = {"Ana", "Rui", "Joana", "Pedro",
                                              "Marta", "Tiago", "Ines", "Luis"};
const std::vector<std::string> kSurnames = {"Silva", "Santos", "Ferreira",
                                            "Pereira", "Costa", "Oliveira"};

// A text of 20 to 40 characters made of phrases.
std::string description(Random& random) {
  std::string text = random.pick(kPhrases);
  while (text.size() < 20) text += ", " + random.pick(kPhrases);
  if (text.size() > 40) text.resize(40);
  return text;
}

std::string price(Random& random, long low, long high, const char* unit) {
  long value = random.between(low, high);
  long kind = random.below(20);
  if (kind == 0) return std::to_string(value) + ".50";
  if (kind == 1 && unit != nullptr) return std::to_string(value) + unit;
  return std::to_string(value);
}

struct Place {
  std::string city;
  std::string name;
};

class Writer {
 public:
  explicit Writer(const std::string& path) : file_(path, std::ios::binary) {
    if (!file_) {
      std::cerr << "generate: cannot write " << path << '\n';
      std::exit(1);
    }
  }
  void line(const std::string& value) { file_ << value << '\n'; }

 private:
  std::ofstream file_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 4) {
    std::cerr << "usage: generate FOLDER [VALUES [SEED]]\n";
    return 2;
  }
  std::string folder = argv[1];
  long values = argc > 2 ? std::atol(argv[2]) : kReferenceValues;
  Random random(argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 1);
  double scale = static_cast<double>(values) / kReferenceValues;
  auto count = [scale](long reference) {
    long n = static_cast<long>(reference * scale);
    return n > 0 ? n : 1;
  };

  std::vector<Place> hotels;
  Writer hotelFile(folder + "/RegistoHoteis.txt");
  for (long i = 0; i < count(100'000); ++i) {
    Place hotel{random.pick(kCities),
                random.pick(kHotelKinds) + " " + random.pick(kWords) + " " +
                    std::to_string(i)};
    hotelFile.line(hotel.city);
    hotelFile.line(hotel.name);
    hotelFile.line(description(random));
    hotelFile.line(std::to_string(random.between(1, 5)));
    hotelFile.line(price(random, 30, 300, nullptr));
    hotels.push_back(hotel);
  }

  std::vector<Place> restaurants;
  Writer restaurantFile(folder + "/RegistoRest.txt");
  for (long i = 0; i < count(100'000); ++i) {
    Place restaurant{random.pick(kCities), random.pick(kRestaurantKinds) +
                                               " " + random.pick(kWords) +
                                               " " + std::to_string(i)};
    restaurantFile.line(restaurant.city);
    restaurantFile.line(restaurant.name);
    restaurantFile.line("Rua " + random.pick(kWords) + " " +
                        std::to_string(random.between(1, 300)));
    restaurantFile.line(random.pick(kCuisines));
    restaurantFile.line(price(random, 6, 60, " euros"));
    restaurants.push_back(restaurant);
  }

  struct Reviews {
    const char* file;
    const std::vector<Place>* places;
  };
  for (Reviews reviews : {Reviews{"/RegistoAvaHoteis.txt", &hotels},
                          Reviews{"/RegistoAvaRest.txt", &restaurants}}) {
    Writer file(folder + reviews.file);
    for (long i = 0; i < count(50'000); ++i) {
      const Place& place = random.pick(*reviews.places);
      file.line(place.city);
      file.line(place.name);
      file.line(std::to_string(random.between(1, 5)));
      file.line(description(random));
    }
  }

  Writer accounts(folder + "/RegistoUsers.txt");
  Writer profiles(folder + "/BaseDados.txt");
  for (long i = 0; i < count(10'000); ++i) {
    std::string user = "utilizador" + std::to_string(i);
    std::string email = user + "@exemplo.pt";
    std::string password;
    for (int k = 0; k < 6; ++k) password += static_cast<char>('A' + random.below(20));
    accounts.line(user);
    accounts.line(email);
    accounts.line(password);
    profiles.line(user);
    profiles.line(random.pick(kFirstNames) + " " + random.pick(kSurnames));
    profiles.line("Rua " + random.pick(kWords) + " " +
                  std::to_string(random.between(1, 300)) + ", " +
                  random.pick(kCities));
    profiles.line(email);
  }
  return 0;
}
