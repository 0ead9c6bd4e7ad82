/*
 * Fits the shared record forms and walks to restaurants: each command passes on the console, a
 * global list, its own prompts and refusal text and the fields it needs, and returns the outcome
 * it gets. The tests compare the texts exactly, so their uneven capitals and spelling must stay.
 */
#include "restaurants/restaurant.h"

#include "records/listings.h"
#include "records/record_forms.h"

Outcome Restaurant::addRestaurant(Console& console,
                                  const LinesThenNodes& globalRestaurants) {
  // The field order here is both the prompt order and the order of the five stored values, which
  // the listings rely on: cuisine fourth, price fifth.
  return addRecord(console, globalRestaurants,
                   {&city, &name, "Nome Restaurante: ", "restaurante exists"},
                   {{"Endereco: ", &address},
                    {"Tipo Cozinha: ", &cuisine},
                    {"Preco medio por refeicao: ", &price}},
                   restaurants);
}

Outcome Restaurant::rateRestaurant(Console& console,
                                   const LinesThenNodes& globalRestaurants) {
  return rateRecord(
      console, globalRestaurants,
      {&city, &name, "Nome restaurante: ", "restaurante unavaible"},
      {{"Classificacao geral: ", &classification},
       {"Comentario: ", &note.comment}},
      restaurantReviews);
}

Outcome Restaurant::listRestaurantsByCuisine(
    Console& console, const LinesThenNodes& globalRestaurants) {
  return listByText(console, globalRestaurants, city,
                    "Tipo cozinha: ", "restaurante unavaible");
}

Outcome Restaurant::listRestaurantsByPrice(
    Console& console, const LinesThenNodes& globalRestaurants) {
  return listByPrice(console, globalRestaurants, city, "restaurants unavaible");
}

Outcome Restaurant::showRestaurantReviews(Console& console,
                                          const LinesThenNodes& globalReviews) {
  return showReviews(console, globalReviews, city, name,
                     "Restaurante: ", "Restaurante unavaible");
}
