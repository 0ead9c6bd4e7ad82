/*
 * Runs the question-and-answer sequences that fill a new record. Adding and rating each read the
 * city and name themselves, put them to the rules, and leave the remaining questions to one shared
 * loop. Every step that gets no answer ends the command at once with the outcome made from that
 * read's end.
 */
#include "records/record_forms.h"

#include "records/record_layouts.h"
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
    if (ReadEnd end = console.ask(question.prompt, *question.answer);
        end != ReadEnd::kAnswer) {
      // Answers taken before this one stay in `own`, so it may hold part of a record whenever the
      // outcome is not kDone.
      return unanswered(end);
    }
    own.append(*question.answer);
  }
  return Outcome::kDone;
}

Outcome addRecord(Console& console, const LinesThenNodes& global, RecordKey key,
                  std::initializer_list<Question> details, StringList& own) {
  // A known name would be refused, so only the city is completed.
  ReadEnd end = console.ask(kCityPrompt, *key.city,
                            AnswerKind::cityIn(global.after, kPlaceRecord));
  if (end == ReadEnd::kAnswer) end = console.ask(key.namePrompt, *key.name);
  if (end != ReadEnd::kAnswer) return unanswered(end);
  // Tested before anything is appended, so a refusal leaves `own` as it was.
  if (placeAlreadyThere(*key.city, *key.name, global)) {
    return refuse(console, key.refusal);
  }
  own.append(*key.city);
  own.append(*key.name);
  return askAndAppend(console, details, own);
}

Outcome rateRecord(Console& console, const LinesThenNodes& global,
                   RecordKey key, std::initializer_list<Question> details,
                   StringList& own) {
  if (ReadEnd end = console.ask(kCityPrompt, *key.city,
                                AnswerKind::cityIn(global.after, kPlaceRecord));
      end != ReadEnd::kAnswer) {
    return unanswered(end);
  }
  own.append(*key.city);
  if (ReadEnd end = console.ask(
          key.namePrompt, *key.name,
          AnswerKind::nameIn(global.after, kPlaceRecord, *key.city));
      end != ReadEnd::kAnswer) {
    return unanswered(end);
  }
  // Only the name is tested: Braga with Tivoli passes although Tivoli is stored under Lisboa. The
  // city is already in `own` and stays there after a refusal.
  if (!placeKnown(*key.name, global)) return refuse(console, key.refusal);
  own.append(*key.name);
  return askAndAppend(console, details, own);
}
