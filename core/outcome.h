// How a command ended, as the command loop needs to know it. Nothing below
// the loop ends the process: a refusal, a cancel or the end of input travels
// back up as one of these, and the loop saves and chooses the exit code.

#ifndef REVIEWS_CORE_OUTCOME_H_
#define REVIEWS_CORE_OUTCOME_H_

#include "core/read_end.h"

enum class Outcome {
  kDone,        // the command ran to its end
  kRefused,     // it printed its refusal; the run ends with exit code 1
  kInputEnded,  // standard input ended inside it; the command is dropped
  kCancelled,   // the user cancelled it; it is dropped and the run goes on
  kNotKept,     // it could not be made (said on standard error); nothing of
                // it is kept, the run goes on and ends with exit code 2
};

// The outcome of a command whose read ended as `end`, without an answer.
inline Outcome unanswered(ReadEnd end) {
  return end == ReadEnd::kCancelled ? Outcome::kCancelled
                                    : Outcome::kInputEnded;
}

#endif  // REVIEWS_CORE_OUTCOME_H_
