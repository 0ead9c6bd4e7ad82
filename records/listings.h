// The read-only commands that hotels and restaurants share: list the places
// of a city by a text field or by a price range, and show the reviews of
// one place. Each kind passes its own prompts and messages; none of these
// changes a list.

#ifndef REVIEWS_RECORDS_LISTINGS_H_
#define REVIEWS_RECORDS_LISTINGS_H_

#include <string>
#include <string_view>

#include "core/console.h"
#include "core/outcome.h"
#include "core/string_node.h"
#include "records/walks.h"

// The place lists may start with a file's lines not parsed; completion
// offers the values of their nodes alone.

// HS, RK: asks the city into `city` and the field, then lists the records of
// that city whose fourth value equals the field.
Outcome listByText(Console& console, const LinesThenNodes& places,
                   std::string& city, std::string_view fieldPrompt,
                   std::string_view notFound);

// HP, RP: asks the city into `city` and two bounds, then lists the records
// of that city whose fifth value lies strictly between them. A bound that is
// not a whole number ends the command with `notFound` alone.
Outcome listByPrice(Console& console, const LinesThenNodes& places,
                    std::string& city, std::string_view notFound);

// CH, CR: asks the city into `city` and the name into `name`, then shows
// every review that names the two side by side. Completion offers the
// values of the nodes alone.
Outcome showReviews(Console& console, const LinesThenNodes& reviews,
                    std::string& city, std::string& name,
                    std::string_view namePrompt, std::string_view notFound);

#endif  // REVIEWS_RECORDS_LISTINGS_H_
