// Hotels and restaurants share their forms and listings and differ only in
// their texts, so every case here runs over both kinds, on the same records:
// a fault in the shared code shows twice, and a kind's own text once.

#include <gtest/gtest.h>

#include <functional>

#include "hotels/hotel.h"
#include "restaurants/restaurant.h"
#include "testing/session.h"

namespace {

// Records in list order, read as hotels and as restaurants alike. Ribeira's
// third value equals "Lisboa", so a walk for Lisboa starts a candidate there
// and jumps over Avenida's city; the last value of the list is "Lisboa" too.
const char kPlaces[] =
    "Porto\nAliados\nCentro\n3\n51\n"
    "Porto\nBolhao\nMercado\n3\n99\n"
    "Porto\nDouro\nRio\n3\n100\n"
    "Lisboa\nTivoli\nCentral\n5\n120\n"
    "Porto\nRibeira\nLisboa\n5\n50\n"
    "Lisboa\nAvenida\nCalma\n5\n100\n"
    "Lisboa\nSol\nVista\nLuxo\n75.50\n"
    "Lisboa\nMar\nPraia\nLuxo\n€20\n"
    "Faro\nMarina\nDoca\n3\nLisboa\n";

const char kAliados[] = "Porto\nAliados\nCentro\n3\n51\n";
const char kBolhao[] = "Porto\nBolhao\nMercado\n3\n99\n";
const char kDouro[] = "Porto\nDouro\nRio\n3\n100\n";
const char kTivoli[] = "Lisboa\nTivoli\nCentral\n5\n120\n";
const char kRibeira[] = "Porto\nRibeira\nLisboa\n5\n50\n";
const char kSol[] = "Lisboa\nSol\nVista\nLuxo\n75.50\n";
const char kMar[] = "Lisboa\nMar\nPraia\nLuxo\n€20\n";
const char kFaro[] = "Faro\nMarina\nDoca\n3\nLisboa\n";
// From Ribeira's third value into Avenida's record.
const char kStraddle[] = "Lisboa\n5\n50\nLisboa\nAvenida\n";

const char kReviews[] =
    "Lisboa\nTivoli\n5\nBom\n"
    "Porto\nTivoli\n3\nCaro\n"
    "Faro\nMar\nLisboa\nTivoli\n"
    "Lisboa\nTivoli\n4\nLisboa\n";

enum class Op { kAdd, kRate, kByText, kByPrice, kReviews };

struct Made {
  OperationResult result;
  Values places;   // the copy's hotels or restaurants
  Values reviews;  // the copy's reviews of the kind
};

// One kind: its texts, and how to run each operation on a fresh copy.
struct Kind {
  const char* name;
  std::string addName;        // the name's prompt when adding
  std::string addDetails;     // the prompts after it
  std::string exists;         // the refusal of a place already there
  std::string rateName;       // the name's prompt when rating
  std::string unknown;        // the refusal of a place not known
  std::string byTextPrompts;  // HS, RK
  std::string byTextNotFound;
  std::string byPriceNotFound;  // HP, RP
  std::string reviewPrompts;    // CH, CR
  std::string reviewsNotFound;
  std::function<Made(Op, const StringNode*, std::string_view)> run;

  std::string promptsOf(Op op) const {
    switch (op) {
      case Op::kAdd:
        return "Cidade: " + addName + addDetails;
      case Op::kRate:
        return "Cidade: " + rateName + "Classificacao geral: Comentario: ";
      case Op::kByText:
        return byTextPrompts;
      case Op::kByPrice:
        return "Cidade: Min: Max: ";
      case Op::kReviews:
        return reviewPrompts;
    }
    return "";
  }
  std::string notFoundOf(Op op) const {
    if (op == Op::kByText) return byTextNotFound;
    if (op == Op::kByPrice) return byPriceNotFound;
    return reviewsNotFound;
  }
};

Made runHotel(Op op, const StringNode* global, std::string_view input) {
  Hotel copy;
  OperationResult result = runOperation(input, [&](Console& c) {
    switch (op) {
      case Op::kAdd:
        return copy.addHotel(c, global);
      case Op::kRate:
        return copy.rateHotel(c, global);
      case Op::kByText:
        return copy.listHotelsByClass(c, global);
      case Op::kByPrice:
        return copy.listHotelsByPrice(c, global);
      case Op::kReviews:
        return copy.showHotelReviews(c, global);
    }
    return Outcome::kDone;
  });
  return {result, valuesOf(copy.hotels.head), valuesOf(copy.hotelReviews.head)};
}

Made runRestaurant(Op op, const StringNode* global, std::string_view input) {
  Restaurant copy;
  OperationResult result = runOperation(input, [&](Console& c) {
    switch (op) {
      case Op::kAdd:
        return copy.addRestaurant(c, global);
      case Op::kRate:
        return copy.rateRestaurant(c, global);
      case Op::kByText:
        return copy.listRestaurantsByCuisine(c, global);
      case Op::kByPrice:
        return copy.listRestaurantsByPrice(c, global);
      case Op::kReviews:
        return copy.showRestaurantReviews(c, global);
    }
    return Outcome::kDone;
  });
  return {result, valuesOf(copy.restaurants.head),
          valuesOf(copy.restaurantReviews.head)};
}

const Kind kKinds[] = {
    {"hotel", "Nome hotel: ", "Descricao: Classe: Preco medio por noite: ",
     "hotel exists", "Nome hotel: ", "hotel unavaible",
     "Cidade: classificacao: ", "Hotels unavaible\n", "Hotels unavaible\n",
     "Cidade: Hotel: ", "Hotels unavaible\n", runHotel},
    {"restaurant", "Nome Restaurante: ",
     "Endereco: Tipo Cozinha: Preco medio por refeicao: ", "restaurante exists",
     "Nome restaurante: ", "restaurante unavaible", "Cidade: Tipo cozinha: ",
     "restaurante unavaible\n", "restaurants unavaible\n",
     "Cidade: Restaurante: ", "Restaurante unavaible\n", runRestaurant},
};

Made run(const Kind& kind, Op op, const char* stored, std::string_view input) {
  WatchedList global(stored);
  return kind.run(op, global.list.head, input);
}

}  // namespace

TEST(AddPlaceTest, NewPairsAreAppendedInPromptOrder) {
  struct Case {
    const char* what;
    const char* stored;
    std::string city;
    std::string name;
  } cases[] = {
      {"an empty list", "", "Lisboa", "Novo"},
      {"the same name in another city", kPlaces, "Faro", "Tivoli"},
      {"cities differ by case", kPlaces, "lisboa", "Tivoli"},
      {"the list's last value begins no pair", kPlaces, "Lisboa", "Faro"},
      {"empty answers", "", "", ""},
  };
  for (const Kind& kind : kKinds) {
    for (const Case& c : cases) {
      Made made = run(kind, Op::kAdd, c.stored,
                      c.city + "\n" + c.name + "\nDesc\n4\n80\n");
      EXPECT_EQ(made.result.outcome, Outcome::kDone) << kind.name << c.what;
      EXPECT_EQ(made.result.out, kind.promptsOf(Op::kAdd)) << kind.name;
      EXPECT_EQ(made.places, (Values{c.city, c.name, "Desc", "4", "80"}))
          << kind.name << c.what;
      EXPECT_TRUE(made.reviews.empty());
    }
  }
}

TEST(AddPlaceTest, APairAlreadyStandingSideBySideIsRefused) {
  const char* refused[] = {
      "Lisboa\nTivoli\n",   // a stored place
      "Ribeira\nLisboa\n",  // a name followed by the third value
      "Lisboa\n5\n",        // the third value followed by the fourth
      "120\nPorto\n",       // a price followed by the next record's city
  };
  for (const Kind& kind : kKinds) {
    for (const char* input : refused) {
      Made made =
          run(kind, Op::kAdd, kPlaces, std::string(input) + "d\n1\n2\n");
      EXPECT_EQ(made.result.outcome, Outcome::kRefused) << kind.name << input;
      EXPECT_EQ(made.result.out, "Cidade: " + kind.addName + kind.exists)
          << kind.name << input;
      EXPECT_TRUE(made.places.empty()) << kind.name << input;
      EXPECT_EQ(made.result.unread, "d\n1\n2\n");
    }
    // Two neighbouring empty values are a pair like any other.
    Made twoEmpty = run(kind, Op::kAdd, "\n\n\n\n\n", "\n\n");
    EXPECT_EQ(twoEmpty.result.outcome, Outcome::kRefused) << kind.name;
  }
}

TEST(RatePlaceTest, AnyValueOfTheListNamesAPlace) {
  for (const Kind& kind : kKinds) {
    for (const char* name : {"Tivoli", "Central", "75.50", "Faro", "Lisboa"}) {
      Made made = run(kind, Op::kRate, kPlaces,
                      std::string("Braga\n") + name + "\n4\nok\n");
      EXPECT_EQ(made.result.outcome, Outcome::kDone) << kind.name << name;
      EXPECT_EQ(made.result.out, kind.promptsOf(Op::kRate));
      EXPECT_EQ(made.reviews, (Values{"Braga", name, "4", "ok"}));
      EXPECT_TRUE(made.places.empty());
    }
    Made empty = run(kind, Op::kRate, kPlaces, "Braga\nSol\n\n\n");
    EXPECT_EQ(empty.reviews, (Values{"Braga", "Sol", "", ""})) << kind.name;
  }
}

TEST(RatePlaceTest, AnUnknownNameIsRefused) {
  for (const Kind& kind : kKinds) {
    for (const char* stored : {kPlaces, ""}) {
      Made made = run(kind, Op::kRate, stored, "Lisboa\ntivoli\n4\nok\n");
      EXPECT_EQ(made.result.outcome, Outcome::kRefused) << kind.name;
      EXPECT_EQ(made.result.out, "Cidade: " + kind.rateName + kind.unknown)
          << kind.name;
      EXPECT_EQ(made.result.unread, "4\nok\n");
      // The city was appended before the name was tested; the handler
      // hands nothing of a refused command over.
      EXPECT_EQ(made.reviews, Values{"Lisboa"}) << kind.name;
      EXPECT_TRUE(made.places.empty()) << kind.name;
    }
  }
}

// The listings and the reviews: what is shown after the prompts, as records
// or as the kind's "not found" line.
TEST(PlaceListingTest, ByFeatureByPriceAndReviews) {
  struct Case {
    const char* what;
    Op op;
    const char* stored;
    const char* input;
    std::vector<std::string_view> shown;  // none: the kind's "not found"
    const char* prompts = nullptr;        // when not all were shown
    bool saysEmpty = false;               // "lista esta vazia" first
  } cases[] = {
      {"by feature, three of a city",
       Op::kByText,
       kPlaces,
       "Porto\n3\n",
       {kAliados, kBolhao, kDouro}},
      {"by feature, the walk jumps over Avenida",
       Op::kByText,
       kPlaces,
       "Lisboa\n5\n",
       {kTivoli}},
      {"by feature, a third value equal to the city",
       Op::kByText,
       kPlaces,
       "Lisboa\nLisboa\n",
       {kStraddle}},
      {"by feature, another city",
       Op::kByText,
       kPlaces,
       "Porto\n5\n",
       {kRibeira}},
      {"by feature, the list's last record",
       Op::kByText,
       kPlaces,
       "Faro\n3\n",
       {kFaro}},
      {"by feature, two of a feature",
       Op::kByText,
       kPlaces,
       "Lisboa\nLuxo\n",
       {kSol, kMar}},
      {"by feature, trailing blank",
       Op::kByText,
       kPlaces,
       "Lisboa\nLuxo \n",
       {}},
      {"by feature, the city in other case",
       Op::kByText,
       kPlaces,
       "lisboa\nLuxo\n",
       {}},
      {"by feature, the feature in other case",
       Op::kByText,
       kPlaces,
       "Lisboa\nluxo\n",
       {}},
      {"by feature, empty list",
       Op::kByText,
       "",
       "Lisboa\n5\n",
       {},
       nullptr,
       true},
      {"by price, strict bounds",
       Op::kByPrice,
       kPlaces,
       "Porto\n50\n100\n",
       {kAliados, kBolhao}},
      {"by price, min equal to max",
       Op::kByPrice,
       kPlaces,
       "Porto\n51\n51\n",
       {}},
      {"by price, 75.50 counts as 75",
       Op::kByPrice,
       kPlaces,
       "Lisboa\n74\n76\n",
       {kSol}},
      {"by price, both bounds on one line",
       Op::kByPrice,
       kPlaces,
       "Lisboa\n70 80\n",
       {kSol}},
      {"by price, no digits count as 0",
       Op::kByPrice,
       kPlaces,
       "Lisboa\n-1\n1\n",
       {kStraddle, kMar}},
      {"by price, the walk jumps over Avenida",
       Op::kByPrice,
       kPlaces,
       "Lisboa\n99\n101\n",
       {}},
      {"by price, a bad min",
       Op::kByPrice,
       kPlaces,
       "Lisboa\nabc\n",
       {},
       "Cidade: Min: "},
      {"by price, a bad max",
       Op::kByPrice,
       kPlaces,
       "Lisboa\n1\n99999999999\n",
       {}},
      {"by price, a sign alone", Op::kByPrice, kPlaces, "Porto\n1\n-\n", {}},
      {"by price, empty list",
       Op::kByPrice,
       "",
       "Lisboa\n1\n9\n",
       {},
       nullptr,
       true},
      {"by price, a bad min on an empty list",
       Op::kByPrice,
       "",
       "Lisboa\nx\n",
       {},
       "Cidade: Min: "},
      {"reviews, in order, also from a classification",
       Op::kReviews,
       kReviews,
       "Lisboa\nTivoli\n",
       {"Lisboa\nTivoli\n5\nBom\n", "Lisboa\nTivoli\nLisboa\nTivoli\n",
        "Lisboa\nTivoli\n4\nLisboa\n"}},
      {"reviews, another city",
       Op::kReviews,
       kReviews,
       "Porto\nTivoli\n",
       {"Porto\nTivoli\n3\nCaro\n"}},
      {"reviews, other case", Op::kReviews, kReviews, "Lisboa\ntivoli\n", {}},
      {"reviews, never rated", Op::kReviews, kReviews, "Lisboa\nSol\n", {}},
      {"reviews, empty list", Op::kReviews, "", "Lisboa\nTivoli\n", {}},
  };
  for (const Kind& kind : kKinds) {
    for (const Case& c : cases) {
      std::string expected = c.prompts ? c.prompts : kind.promptsOf(c.op);
      if (c.saysEmpty) expected += "lista esta vazia\n";
      if (c.shown.empty()) expected += kind.notFoundOf(c.op);
      for (std::string_view record : c.shown) expected += record;
      Made made = run(kind, c.op, c.stored, c.input);
      EXPECT_EQ(made.result.outcome, Outcome::kDone) << kind.name << c.what;
      EXPECT_EQ(made.result.out, expected) << kind.name << ", " << c.what;
      EXPECT_TRUE(made.places.empty() && made.reviews.empty())
          << kind.name << c.what;
    }
  }
}

// A bound read as a number leaves the rest of its line, here its line end.
TEST(PlaceListingTest, ABoundLeavesTheRestOfItsLine) {
  for (const Kind& kind : kKinds) {
    Made made = run(kind, Op::kByPrice, "", "Lisboa\n1 9\n");
    EXPECT_EQ(made.result.unread, "\n") << kind.name;
  }
}

TEST(PlaceCommandsTest, EndOfInputAtAnyPromptIsReported) {
  struct Case {
    Op op;
    const char* input;
  } cases[] = {
      {Op::kAdd, "Lisboa\nNovo\nd\n"},    {Op::kRate, "Lisboa\n"},
      {Op::kRate, "Lisboa\nTivoli\n4\n"}, {Op::kByText, "Lisboa\n"},
      {Op::kByPrice, "Lisboa\n  \n"},     {Op::kByPrice, "Lisboa\n5 -"},
      {Op::kReviews, "Lisboa\n"},
  };
  for (const Kind& kind : kKinds) {
    for (const Case& c : cases) {
      const char* stored = c.op == Op::kReviews ? kReviews : kPlaces;
      Made made = run(kind, c.op, stored, c.input);
      EXPECT_EQ(made.result.outcome, Outcome::kInputEnded)
          << kind.name << c.input;
    }
  }
}
