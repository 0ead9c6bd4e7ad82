// The question-and-answer steps that adding and rating share for hotels and
// restaurants. Both kinds key a record by city and name and differ only in
// their texts and fields, so each command is one call with its own texts.

#ifndef REVIEWS_RECORDS_RECORD_FORMS_H_
#define REVIEWS_RECORDS_RECORD_FORMS_H_

#include <initializer_list>
#include <string>
#include <string_view>

#include "core/console.h"
#include "core/outcome.h"
#include "core/string_list.h"
#include "core/string_node.h"
#include "records/walks.h"

// Every hotel and restaurant command asks for the city first.
inline constexpr std::string_view kCityPrompt = "Cidade: ";

// One question: the prompt shown and the field its answer is read into.
struct Question {
  std::string_view prompt;
  std::string* answer;
};

// The city and name every record starts with, the prompt for the name and
// the message that refuses the command.
struct RecordKey {
  std::string* city;
  std::string* name;
  std::string_view namePrompt;
  std::string_view refusal;
};

// Asks each question in turn and appends every answer to `own`.
Outcome askAndAppend(Console& console,
                     std::initializer_list<Question> questions,
                     StringList& own);

// The place lists the two are checked against may start with a file's lines
// not parsed (records/walks.h); only their nodes are offered as
// completions.

// Adding (AH, AR): asks city and name; refuses when the rules say the place
// is already there (records/rules.h); otherwise appends city and name to
// `own`, then asks and appends `details`.
Outcome addRecord(Console& console, const LinesThenNodes& global, RecordKey key,
                  std::initializer_list<Question> details, StringList& own);

// Rating (RH, RR): asks the city and appends it to `own` at once, asks the
// name and refuses when the rules do not know the place; otherwise appends
// the name, then asks and appends `details`.
Outcome rateRecord(Console& console, const LinesThenNodes& global,
                   RecordKey key, std::initializer_list<Question> details,
                   StringList& own);

#endif  // REVIEWS_RECORDS_RECORD_FORMS_H_
