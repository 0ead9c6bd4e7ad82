/*
 * Plays typed input to one restaurant command at a time and compares the outcome, the exact
 * console output and the values it appended. run() builds the global list from text, calls the
 * command through a member pointer and gathers the results in a Made. Stored values repeat across
 * fields on purpose, to show that searches go through one flat list of values.
 */
#include "restaurants/restaurant.h"

#include <gtest/gtest.h>

#include "testing/session.h"

namespace {

// Cais, in Porto, has the address "Braga": a walk for Braga starts a
// candidate there and jumps over Escondido's city.
const char kRestaurants[] =
    "Braga\nBom Gosto\nRua A\nTipica\n11\n"
    "Braga\nChurrasco\nRua B\nGrelhados\n19\n"
    "Braga\nDez\nRua C\nTipica\n10\n"
    "Braga\nVinte\nRua D\nTipica\n20\n"
    "Porto\nCais\nBraga\nTipica\n15 euros\n"
    "Braga\nEscondido\nRua E\nTipica\n12\n"
    "Braga\nSopa\nRua F\nItaliana\nPreco\n";

// What a listing prints for a record: its five values as stored, so a change in kRestaurants must
// be made here too. No expected listing prints Escondido whole.
const char kBomGosto[] = "Braga\nBom Gosto\nRua A\nTipica\n11\n";
const char kChurrasco[] = "Braga\nChurrasco\nRua B\nGrelhados\n19\n";
const char kDez[] = "Braga\nDez\nRua C\nTipica\n10\n";
const char kVinte[] = "Braga\nVinte\nRua D\nTipica\n20\n";
const char kCais[] = "Porto\nCais\nBraga\nTipica\n15 euros\n";
const char kSopa[] = "Braga\nSopa\nRua F\nItaliana\nPreco\n";
// From Cais's address into Escondido's record.
const char kStraddle[] = "Braga\nTipica\n15 euros\nBraga\nEscondido\n";

// Four values a review. The third has the classification "Braga" and the comment "Sopa", so a
// search for that pair matches there too and prints on into the next review. This walk does not
// jump over what it printed, so the last review is still printed from its own start.
const char kReviews[] =
    "Braga\nSopa\n5\nBoa\n"
    "Porto\nSopa\n2\nFria\n"
    "Faro\nMar\nBraga\nSopa\n"
    "Braga\nSopa\n3\nBraga\n";

struct Made {
  OperationResult result;
  Values restaurants;
  Values reviews;
};

Made run(const char* stored, std::string_view input,
         Outcome (Restaurant::*operation)(Console&, const StringNode*)) {
  WatchedList global(stored);
  // New for each run, so its chains hold only what this command appended.
  Restaurant copy;
  OperationResult result = runOperation(input, [&](Console& console) {
    return (copy.*operation)(console, global.list.head);
  });
  return {result, valuesOf(copy.restaurants.head),
          valuesOf(copy.restaurantReviews.head)};
}

struct Listing {
  const char* what;
  Outcome (Restaurant::*operation)(Console&, const StringNode*);
  const char* stored;
  const char* input;
  std::string printed;  // everything, prompts included
};

}  // namespace

// Only the exact pair is refused: Porto and Sopa are both stored but not as neighbours, and
// "braga" differs from "Braga" in case. Empty answers are stored as empty values.
TEST(AddRestaurantTest, NewPairsAreAppendedInPromptOrder) {
  const char* prompts =
      "Cidade: Nome Restaurante: Endereco: Tipo Cozinha: "
      "Preco medio por refeicao: ";
  struct Case {
    const char* stored;
    std::string city;
    std::string name;
  } cases[] = {
      {"", "Braga", "Novo"},
      {kRestaurants, "Porto", "Sopa"},
      {kRestaurants, "braga", "Sopa"},
      {kRestaurants, "Preco", "Braga"},  // the last value begins no pair
      {"", "", ""},
  };
  for (const Case& c : cases) {
    Made made = run(c.stored, c.city + "\n" + c.name + "\nRua\nTipica\n9\n",
                    &Restaurant::addRestaurant);
    EXPECT_EQ(made.result.outcome, Outcome::kDone) << c.city << c.name;
    EXPECT_EQ(made.result.out, prompts);
    EXPECT_EQ(made.restaurants, (Values{c.city, c.name, "Rua", "Tipica", "9"}));
  }
}

TEST(AddRestaurantTest, APairAlreadyStandingSideBySideIsRefused) {
  // Neighbours count wherever they stand: Braga, Tipica is Cais's address and cuisine, and 11,
  // Braga is one record's price followed by the next one's city. The refusal comes before the
  // address prompt, so the three further lines are not asked for.
  for (const char* input :
       {"Braga\nSopa\n", "Braga\nTipica\n", "11\nBraga\n", "Rua E\nTipica\n"}) {
    Made made = run(kRestaurants, std::string(input) + "a\nb\nc\n",
                    &Restaurant::addRestaurant);
    EXPECT_EQ(made.result.outcome, Outcome::kRefused) << input;
    EXPECT_EQ(made.result.out, "Cidade: Nome Restaurante: restaurante exists");
    EXPECT_TRUE(made.restaurants.empty());
  }
}

TEST(RateRestaurantTest, AnyValueNamesARestaurantAndOthersAreRefused) {
  // The name may match an address, a price or a city, and Faro, which is nowhere in the list, is
  // still stored as the city.
  for (const char* name : {"Sopa", "Rua A", "15 euros", "Porto"}) {
    Made made = run(kRestaurants, std::string("Faro\n") + name + "\n4\nok\n",
                    &Restaurant::rateRestaurant);
    EXPECT_EQ(made.result.outcome, Outcome::kDone) << name;
    EXPECT_EQ(made.result.out,
              "Cidade: Nome restaurante: Classificacao geral: Comentario: ");
    EXPECT_EQ(made.reviews, (Values{"Faro", name, "4", "ok"}));
  }
  for (const char* stored : {kRestaurants, ""}) {
    Made made =
        run(stored, "Braga\nsopa\n4\nok\n", &Restaurant::rateRestaurant);
    EXPECT_EQ(made.result.outcome, Outcome::kRefused);
    EXPECT_EQ(made.result.out,
              "Cidade: Nome restaurante: restaurante unavaible");
  }
}

TEST(RestaurantListingTest, ByCuisineByPriceAndReviews) {
  auto byCuisine = &Restaurant::listRestaurantsByCuisine;
  auto byPrice = &Restaurant::listRestaurantsByPrice;
  auto reviews = &Restaurant::showRestaurantReviews;
  const std::string rk = "Cidade: Tipo cozinha: ";
  const std::string rp = "Cidade: Min: Max: ";
  const std::string cr = "Cidade: Restaurante: ";
  // With bounds 10 and 20, Dez and Vinte drop out, leaving 11 and 19. With 11 and 13, Escondido's
  // 12 would fit, but the candidate begun at Cais's address has used up its city. With -1 and 1,
  // that candidate's fifth value, "Escondido", and Sopa's "Preco" both count as 0. A min that is
  // no number ends the command before the Max prompt.
  const Listing cases[] = {
      {"RK, Escondido is jumped over", byCuisine, kRestaurants,
       "Braga\nTipica\n", rk + concat({kBomGosto, kDez, kVinte})},
      {"RK, an address equal to the city", byCuisine, kRestaurants,
       "Braga\nBraga\n", rk + kStraddle},
      {"RK, another city", byCuisine, kRestaurants, "Porto\nTipica\n",
       rk + kCais},
      {"RK, other case", byCuisine, kRestaurants, "Braga\ntipica\n",
       rk + "restaurante unavaible\n"},
      {"RK, empty list", byCuisine, "", "Braga\nTipica\n",
       rk + "lista esta vazia\nrestaurante unavaible\n"},
      {"RP, strict bounds", byPrice, kRestaurants, "Braga\n10\n20\n",
       rp + concat({kBomGosto, kChurrasco})},
      {"RP, 15 euros counts as 15", byPrice, kRestaurants, "Porto\n14 16\n",
       rp + kCais},
      {"RP, letters count as 0", byPrice, kRestaurants, "Braga\n-1\n1\n",
       rp + concat({kStraddle, kSopa})},
      {"RP, Escondido is jumped over", byPrice, kRestaurants, "Braga\n11\n13\n",
       rp + "restaurants unavaible\n"},
      {"RP, a sign alone", byPrice, kRestaurants, "Braga\n1\n-\n",
       rp + "restaurants unavaible\n"},
      {"RP, empty list", byPrice, "", "Braga\n1\n9\n",
       rp + "lista esta vazia\nrestaurants unavaible\n"},
      {"RP, a bad min on an empty list", byPrice, "", "Braga\nx\n",
       "Cidade: Min: restaurants unavaible\n"},
      {"CR, in order, also from a classification", reviews, kReviews,
       "Braga\nSopa\n",
       cr + "Braga\nSopa\n5\nBoa\nBraga\nSopa\nBraga\nSopa\n"
            "Braga\nSopa\n3\nBraga\n"},
      {"CR, another city", reviews, kReviews, "Porto\nSopa\n",
       cr + "Porto\nSopa\n2\nFria\n"},
      {"CR, other case", reviews, kReviews, "Braga\nsopa\n",
       cr + "Restaurante unavaible\n"},
      {"CR, empty list", reviews, "", "Braga\nSopa\n",
       cr + "Restaurante unavaible\n"},
  };
  for (const Listing& c : cases) {
    Made made = run(c.stored, c.input, c.operation);
    // A listing that finds nothing still ends as done, not refused.
    EXPECT_EQ(made.result.outcome, Outcome::kDone) << c.what;
    EXPECT_EQ(made.result.out, c.printed) << c.what;
    EXPECT_TRUE(made.restaurants.empty() && made.reviews.empty()) << c.what;
  }
}
