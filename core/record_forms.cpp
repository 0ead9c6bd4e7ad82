/*
 * Asks the questions that add a record or rate one, and appends the answers to the caller's `own`
 * list: city, name, then the details in the order given. The chain at `global` serves to complete
 * answers and to decide on a refusal. A refusal or the end of input returns at once and takes
 * nothing back out of `own`, so the Outcome tells whether the record there is whole.
 */
#include "core/record_forms.h"

#include "core/record_layout.h"
#include "records/rules.h"

namespace {

// The refusal is printed bare: the run ends right after it.
Outcome refuse(Console& console, std::string_view message) {
  console.print(message);
  return Outcome::kRefused;
}

}  // namespace

Outcome askAndAppend(Console& console,
                     std::initializer_list<Question> questions,
                     StringList& own) {
  for (const Question& question : questions) {
    if (!console.ask(question.prompt, *question.answer)) {
      return Outcome::kInputEnded;
    }
    own.append(*question.answer);
  }
  return Outcome::kDone;
}

Outcome addRecord(Console& console, const StringNode* global, RecordKey key,
                  std::initializer_list<Question> details, StringList& own) {
  // A known name would be refused, so only the city is completed.
  if (!console.ask(kCityPrompt, *key.city,
                   Answer::cityIn(global, kPlaceRecord)) ||
      !console.ask(key.namePrompt, *key.name)) {
    return Outcome::kInputEnded;
  }
  // Checked before either value is appended, so a refused record adds nothing to `own`.
  if (placeAlreadyThere(*key.city, *key.name, global)) {
    return refuse(console, key.refusal);
  }
  own.append(*key.city);
  own.append(*key.name);
  return askAndAppend(console, details, own);
}

Outcome rateRecord(Console& console, const StringNode* global, RecordKey key,
                   std::initializer_list<Question> details, StringList& own) {
  if (!console.ask(kCityPrompt, *key.city,
                   Answer::cityIn(global, kPlaceRecord))) {
    return Outcome::kInputEnded;
  }
  own.append(*key.city);
  // The city has to be read first, since it is passed on to the completion of the name.
  if (!console.ask(key.namePrompt, *key.name,
                   Answer::nameIn(global, kPlaceRecord, *key.city))) {
    return Outcome::kInputEnded;
  }
  if (!placeKnown(*key.name, global)) return refuse(console, key.refusal);
  own.append(*key.name);
  return askAndAppend(console, details, own);
}
