// The working object of every hotel command. The loop gives each command a
// fresh copy of a prototype that never changes, so whatever a command
// appends forms a new chain nothing else reaches yet. Its records' layouts
// are in records/record_layouts.h.

#ifndef REVIEWS_HOTELS_HOTEL_H_
#define REVIEWS_HOTELS_HOTEL_H_

#include <string>

#include "core/console.h"
#include "core/outcome.h"
#include "core/registry.h"
#include "core/string_node.h"
#include "records/walks.h"

struct HotelNote {
  std::string spareText;  // never used
  std::string comment;
};

class Hotel : public Registry {
 public:
  // AH: appends a new record to `hotels`; refused with "hotel exists" when
  // the city and name stand side by side in `globalHotels`.
  Outcome addHotel(Console& console, const LinesThenNodes& globalHotels);

  // RH: appends a review to `hotelReviews`; refused with "hotel unavaible"
  // when no value of `globalHotels` equals the typed name.
  Outcome rateHotel(Console& console, const LinesThenNodes& globalHotels);

  // HS and HP: the hotels of a city by class, or by a price range.
  Outcome listHotelsByClass(Console& console,
                            const LinesThenNodes& globalHotels);
  Outcome listHotelsByPrice(Console& console,
                            const LinesThenNodes& globalHotels);

  // CH: the reviews of one hotel.
  Outcome showHotelReviews(Console& console,
                           const LinesThenNodes& globalReviews);

  std::string name;
  std::string city;
  std::string spare;  // never used
  std::string description;
  std::string classification;  // the class when adding, the rating in RH
  std::string price;
  HotelNote note;
};

#endif  // REVIEWS_HOTELS_HOTEL_H_
