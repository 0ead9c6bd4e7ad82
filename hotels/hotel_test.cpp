/*
 * Runs the hotel commands on typed input against lists built from text with one value per line,
 * and compares the printed text, prompts included, with what is expected. Hotels take five values
 * and reviews four, but nothing in a list marks where a record begins. Much of the data therefore
 * repeats a city or name in another field, to pin down which neighbouring values a command takes
 * for a record. Small helpers give every add or rate call a new list and a new working object.
 */
#include "hotels/hotel.h"

#include <gtest/gtest.h>

#include "testing/session.h"

namespace {

// Records in list order. Ribeira's description equals "Lisboa", so a walk
// for Lisboa starts a candidate there and jumps over Avenida's city; the
// last value of the list is "Lisboa" too.
const char kHotels[] =
    "Porto\nAliados\nCentro\n3\n51\n"
    "Porto\nBolhao\nMercado\n3\n99\n"
    "Porto\nDouro\nRio\n3\n100\n"
    "Lisboa\nTivoli\nCentral\n5\n120\n"
    "Porto\nRibeira\nLisboa\n5\n50\n"
    "Lisboa\nAvenida\nCalma\n5\n100\n"
    "Lisboa\nSol\nVista\n4\n75.50\n"
    "Lisboa\nMar\nPraia\n4\n€20\n"
    "Faro\nMarina\nDoca\n3\nLisboa\n";

// These repeat records of `kHotels` word for word, because the listings are compared as whole
// text. A change to one of those records has to be made here as well.
const char kAliados[] = "Porto\nAliados\nCentro\n3\n51\n";
const char kBolhao[] = "Porto\nBolhao\nMercado\n3\n99\n";
const char kDouro[] = "Porto\nDouro\nRio\n3\n100\n";
const char kTivoli[] = "Lisboa\nTivoli\nCentral\n5\n120\n";
const char kSol[] = "Lisboa\nSol\nVista\n4\n75.50\n";
const char kMar[] = "Lisboa\nMar\nPraia\n4\n€20\n";
const char kFaro[] = "Faro\nMarina\nDoca\n3\nLisboa\n";
// From Ribeira's description into Avenida's record.
const char kStraddle[] = "Lisboa\n5\n50\nLisboa\nAvenida\n";

// The third review's rating and comment are themselves "Lisboa" and "Tivoli", so that pair also
// stands in the middle of a record. The final "Lisboa" has no value after it and so can begin no
// pair.
const char kReviews[] =
    "Lisboa\nTivoli\n5\nBom\n"
    "Porto\nTivoli\n3\nCaro\n"
    "Faro\nMar\nLisboa\nTivoli\n"
    "Lisboa\nTivoli\n4\nLisboa\n";

struct Listing {
  const char* what;
  const char* input;
  std::string printed;  // after the prompts
};

// Holds both chains of the working object, so that a test can also see that a command left the
// other one empty.
struct Made {
  OperationResult result;
  Values hotels;
  Values reviews;
};

// The values are taken from `copy` in the return expression, before it and the list are destroyed.
Made addHotel(const char* stored, std::string_view input) {
  WatchedList global(stored);
  Hotel copy;
  OperationResult result = runOperation(input, [&](Console& console) {
    return copy.addHotel(console, global.list.head);
  });
  return {result, valuesOf(copy.hotels.head), valuesOf(copy.hotelReviews.head)};
}

Made rateHotel(const char* stored, std::string_view input) {
  WatchedList global(stored);
  Hotel copy;
  OperationResult result = runOperation(input, [&](Console& console) {
    return copy.rateHotel(console, global.list.head);
  });
  return {result, valuesOf(copy.hotels.head), valuesOf(copy.hotelReviews.head)};
}

}  // namespace

// A hotel is a duplicate only when city and name match exactly, as neighbours and in that order.
// "Lisboa" then "Faro" passes although both values are in the list, since no "Lisboa" there is
// directly followed by "Faro".
TEST(AddHotelTest, NewPairsAreAppendedInPromptOrder) {
  struct Case {
    const char* what;
    const char* stored;
    std::string city;
    std::string name;
  } cases[] = {
      {"an empty list", "", "Lisboa", "Novo"},
      {"the same name in another city", kHotels, "Faro", "Tivoli"},
      {"cities differ by case", kHotels, "lisboa", "Tivoli"},
      {"the list's last value begins no pair", kHotels, "Lisboa", "Faro"},
      {"empty answers", "", "", ""},
  };
  for (const Case& c : cases) {
    // With empty city and name the input starts with two bare line ends. Both count as answers and
    // are stored as empty values, so the record still has five.
    Made made = addHotel(c.stored, c.city + "\n" + c.name + "\nDesc\n4\n80\n");
    EXPECT_EQ(made.result.outcome, Outcome::kDone) << c.what;
    EXPECT_EQ(made.result.out,
              "Cidade: Nome hotel: Descricao: Classe: Preco medio por noite: ");
    EXPECT_EQ(made.hotels, (Values{c.city, c.name, "Desc", "4", "80"}))
        << c.what;
  }
}

// The check for duplicates compares neighbouring values at any position, not just at the start of
// a record, so pairs that name no hotel are refused too.
TEST(AddHotelTest, APairAlreadyStandingSideBySideIsRefused) {
  const char* refused[] = {
      "Lisboa\nTivoli\n",   // a stored hotel
      "Ribeira\nLisboa\n",  // a name followed by a description
      "Lisboa\n5\n",        // a description followed by a class
      "120\nPorto\n",       // a price followed by the next record's city
  };
  for (const char* input : refused) {
    // The three further answers must stay unread: the refusal comes right after the name, before
    // the description is asked.
    Made made = addHotel(kHotels, std::string(input) + "d\n1\n2\n");
    EXPECT_EQ(made.result.outcome, Outcome::kRefused) << input;
    EXPECT_EQ(made.result.out, "Cidade: Nome hotel: hotel exists") << input;
    EXPECT_TRUE(made.hotels.empty()) << input;
    EXPECT_EQ(made.result.unread, "d\n1\n2\n");
  }
  // The stored list is five empty values, so two empty answers equal a pair of neighbours in it.
  Made twoEmpty = addHotel("\n\n\n\n\n", "\n\n");
  EXPECT_EQ(twoEmpty.result.outcome, Outcome::kRefused);
}

// The name is looked up among all values, whether a description, a price or a city, and the typed
// city is not checked: "Braga" is nowhere in the list. Empty rating and comment are accepted and
// stored as empty values.
TEST(RateHotelTest, AnyValueOfTheListNamesAHotel) {
  for (const char* name : {"Tivoli", "Central", "75.50", "Faro", "Lisboa"}) {
    Made made = rateHotel(kHotels, std::string("Braga\n") + name + "\n\n\n");
    EXPECT_EQ(made.result.outcome, Outcome::kDone) << name;
    EXPECT_EQ(made.result.out,
              "Cidade: Nome hotel: Classificacao geral: Comentario: ");
    EXPECT_EQ(made.reviews, (Values{"Braga", name, "", ""}));
    EXPECT_TRUE(made.hotels.empty());
  }
}

// The city "Lisboa" is stored, but "tivoli" differs from "Tivoli" in case, and the name alone
// decides. An empty list refuses in the same way.
TEST(RateHotelTest, AnUnknownNameIsRefused) {
  for (const char* stored : {kHotels, ""}) {
    Made made = rateHotel(stored, "Lisboa\ntivoli\n4\nok\n");
    EXPECT_EQ(made.result.outcome, Outcome::kRefused);
    EXPECT_EQ(made.result.out, "Cidade: Nome hotel: hotel unavaible");
    EXPECT_EQ(made.result.unread, "4\nok\n");
  }
}

// The walk takes five values from each match of the city and goes on after them, even when the
// field did not match. For Lisboa, the match in Ribeira's description takes "Lisboa, 5, 50,
// Lisboa, Avenida" and the walk resumes at "Calma". Avenida's own city is passed over, so neither
// class 5 nor a price of 100 finds that hotel.
TEST(HotelListingTest, ByClassAndByPrice) {
  auto byClass = &Hotel::listHotelsByClass;
  auto byPrice = &Hotel::listHotelsByPrice;
  const std::string hs = "Cidade: classificacao: ";
  // Both bounds may stand on one line, and both prompts are still printed. In the price cases,
  // "€20" and "Avenida" do not start with a digit and count as 0, which lies between -1 and 1. The
  // max 99999999999 does not fit in 32 bits and is handled like text that is no number.
  const std::string hp = "Cidade: Min: Max: ";
  struct Case {
    const char* what;
    Outcome (Hotel::*operation)(Console&, const StringNode*);
    const char* input;
    std::string printed;  // everything, prompts included
  } cases[] = {
      {"HS, two of a city", byClass, "Porto\n3\n",
       hs + concat({kAliados, kBolhao, kDouro})},
      {"HS, the walk jumps over Avenida", byClass, "Lisboa\n5\n", hs + kTivoli},
      {"HS, a description equal to the city", byClass, "Lisboa\nLisboa\n",
       hs + kStraddle},
      {"HS, another city's class", byClass, "Porto\n5\n",
       hs + "Porto\nRibeira\nLisboa\n5\n50\n"},
      {"HS, the list's last record", byClass, "Faro\n3\n", hs + kFaro},
      {"HS, two of a class", byClass, "Lisboa\n4\n", hs + concat({kSol, kMar})},
      {"HS, trailing blank", byClass, "Lisboa\n4 \n",
       hs + "Hotels unavaible\n"},
      {"HS, other case", byClass, "lisboa\n4\n", hs + "Hotels unavaible\n"},
      {"HP, strict bounds", byPrice, "Porto\n50\n100\n",
       hp + concat({kAliados, kBolhao})},
      {"HP, min equal to max", byPrice, "Porto\n51\n51\n",
       hp + "Hotels unavaible\n"},
      {"HP, 75.50 counts as 75", byPrice, "Lisboa\n74\n76\n", hp + kSol},
      {"HP, both bounds on one line", byPrice, "Lisboa\n70 80\n", hp + kSol},
      {"HP, no digits count as 0", byPrice, "Lisboa\n-1\n1\n",
       hp + concat({kStraddle, kMar})},
      {"HP, the walk jumps over Avenida", byPrice, "Lisboa\n99\n101\n",
       hp + "Hotels unavaible\n"},
      {"HP, a bad min", byPrice, "Lisboa\nabc\n",
       "Cidade: Min: Hotels unavaible\n"},
      {"HP, a bad max", byPrice, "Lisboa\n1\n99999999999\n",
       hp + "Hotels unavaible\n"},
  };
  for (const Case& c : cases) {
    WatchedList global(kHotels);
    Hotel copy;
    OperationResult result = runOperation(c.input, [&](Console& console) {
      return (copy.*c.operation)(console, global.list.head);
    });
    // Finding nothing, or getting a bad bound, still ends in `kDone`; only the printed message
    // tells the difference.
    EXPECT_EQ(result.outcome, Outcome::kDone) << c.what;
    EXPECT_EQ(result.out, c.printed) << c.what;
    EXPECT_EQ(copy.hotels.head, nullptr);
  }
}

// The message for an empty list does not end the command: the search still runs, finds nothing and
// adds its own message.
TEST(HotelListingTest, AnEmptyListSaysSoTwice) {
  Hotel copy;
  OperationResult byClass = runOperation("Lisboa\n5\n", [&](Console& c) {
    return copy.listHotelsByClass(c, nullptr);
  });
  EXPECT_EQ(byClass.out,
            "Cidade: classificacao: lista esta vazia\nHotels unavaible\n");
  OperationResult byPrice = runOperation("Lisboa\n1 9\n", [&](Console& c) {
    return copy.listHotelsByPrice(c, nullptr);
  });
  EXPECT_EQ(byPrice.out,
            "Cidade: Min: Max: lista esta vazia\nHotels unavaible\n");
  // A bound is read only up to the end of its number, so the line end after "9" stays in the
  // input.
  EXPECT_EQ(byPrice.unread, "\n");
}

// Unlike the listings, this search does not jump past a block it has printed. The pair inside the
// third review prints "Lisboa, Tivoli, Lisboa, Tivoli", whose last two values begin the next block
// and are printed again there.
TEST(HotelReviewsTest, EveryNeighbouringCityAndNameStartsABlock) {
  const Listing cases[] = {
      {"in order, also from a classification", "Lisboa\nTivoli\n",
       "Lisboa\nTivoli\n5\nBom\n"
       "Lisboa\nTivoli\nLisboa\nTivoli\n"
       "Lisboa\nTivoli\n4\nLisboa\n"},
      {"another city", "Porto\nTivoli\n", "Porto\nTivoli\n3\nCaro\n"},
      {"other case", "Lisboa\ntivoli\n", "Hotels unavaible\n"},
      {"never rated", "Lisboa\nSol\n", "Hotels unavaible\n"},
  };
  for (const Listing& c : cases) {
    WatchedList global(kReviews);
    Hotel copy;
    OperationResult result = runOperation(c.input, [&](Console& console) {
      return copy.showHotelReviews(console, global.list.head);
    });
    EXPECT_EQ(result.out, "Cidade: Hotel: " + c.printed) << c.what;
  }
  // With no reviews at all, only the not-found message appears, without the extra line the
  // listings print for an empty list.
  Hotel copy;
  OperationResult empty = runOperation("Lisboa\nTivoli\n", [&](Console& c) {
    return copy.showHotelReviews(c, nullptr);
  });
  EXPECT_EQ(empty.out, "Cidade: Hotel: Hotels unavaible\n");
}

// Each input stops at a different point of a command. A line of blanks is no answer to "Min: ", so
// the search for a number runs into the end of the input. In "5 -" the min is read, and a lone "-"
// cut off by the end counts as ended input, not as a bad bound.
TEST(HotelCommandsTest, EndOfInputAtAnyPromptIsReported) {
  WatchedList global(kHotels);
  Hotel copy;
  struct Case {
    const char* input;
    std::function<Outcome(Console&)> run;
  } cases[] = {
      {"Lisboa\nNovo\nd\n",
       [&](Console& c) { return copy.addHotel(c, global.list.head); }},
      {"Lisboa\n",
       [&](Console& c) { return copy.rateHotel(c, global.list.head); }},
      {"Lisboa\nTivoli\n4\n",
       [&](Console& c) { return copy.rateHotel(c, global.list.head); }},
      {"Lisboa\n",
       [&](Console& c) { return copy.listHotelsByClass(c, global.list.head); }},
      {"Lisboa\n  \n",
       [&](Console& c) { return copy.listHotelsByPrice(c, global.list.head); }},
      {"Lisboa\n5 -",
       [&](Console& c) { return copy.listHotelsByPrice(c, global.list.head); }},
      {"Lisboa\n",
       [&](Console& c) { return copy.showHotelReviews(c, global.list.head); }},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(runOperation(c.input, c.run).outcome, Outcome::kInputEnded)
        << c.input;
  }
}
