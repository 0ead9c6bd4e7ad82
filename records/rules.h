// Whether the records of a creating command may be made against the lists
// as they are, and why not. RG, AH, AR, RH and RR ask it at the step where
// they test what was typed; a command brought back from a journal is asked
// again, against the lists as they are then, so both refuse alike.

#ifndef REVIEWS_RECORDS_RULES_H_
#define REVIEWS_RECORDS_RULES_H_

#include <span>
#include <string>
#include <string_view>

#include "core/data_lists.h"
#include "core/string_node.h"
#include "records/walks.h"

// RG: a user name or e-mail is taken when any value of the accounts list
// equals it, whatever its place in its record (a password too).
bool accountValueTaken(std::string_view value, const StringNode* accounts);

// AH, AR: a place is already there when its city and name stand side by
// side anywhere in its list, also across two records. The list may start
// with a file's lines not parsed (records/walks.h).
bool placeAlreadyThere(std::string_view city, std::string_view name,
                       const LinesThenNodes& places);

// RH, RR: a place may be rated when any value of its list equals its name.
bool placeKnown(std::string_view name, const LinesThenNodes& places);

// The same rules for one whole record as a journal holds it: why `values`,
// a record of the list `file`, may not be made on the lists that start at
// `heads` ("the hotel is already there"); empty when it may. A profile has
// no rule of its own: RG is judged by its account.
std::string_view refusalOfRecord(int file, std::span<const std::string> values,
                                 const DataHeads& heads);

#endif  // REVIEWS_RECORDS_RULES_H_
