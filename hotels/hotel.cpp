/*
 * Binds this object's fields to the shared record and listing routines, adding the hotels' own
 * prompts and messages, so that typed answers land in the members. The caller passes the list to
 * search, while new records go to this object's own chains.
 */
#include "hotels/hotel.h"

#include "records/listings.h"
#include "records/record_forms.h"

namespace {

constexpr std::string_view kNotFound = "Hotels unavaible";

}  // namespace

// The fields stand in prompt order, which is also the stored order: the listings count on the
// class being fourth and the price fifth.
Outcome Hotel::addHotel(Console& console, const LinesThenNodes& globalHotels) {
  return addRecord(console, globalHotels,
                   {&city, &name, "Nome hotel: ", "hotel exists"},
                   {{"Descricao: ", &description},
                    {"Classe: ", &classification},
                    {"Preco medio por noite: ", &price}},
                   hotels);
}

Outcome Hotel::rateHotel(Console& console, const LinesThenNodes& globalHotels) {
  return rateRecord(console, globalHotels,
                    {&city, &name, "Nome hotel: ", "hotel unavaible"},
                    {{"Classificacao geral: ", &classification},
                     {"Comentario: ", &note.comment}},
                    hotelReviews);
}

Outcome Hotel::listHotelsByClass(Console& console,
                                 const LinesThenNodes& globalHotels) {
  return listByText(console, globalHotels, city, "classificacao: ", kNotFound);
}

Outcome Hotel::listHotelsByPrice(Console& console,
                                 const LinesThenNodes& globalHotels) {
  return listByPrice(console, globalHotels, city, kNotFound);
}

Outcome Hotel::showHotelReviews(Console& console,
                                const LinesThenNodes& globalReviews) {
  return showReviews(console, globalReviews, city, name, "Hotel: ", kNotFound);
}
