// How a command ended, as the command loop needs to know it. Nothing below
// the loop ends the process: a refusal or the end of input travels back up
// as one of these, and the loop saves and chooses the exit code.

#ifndef REVIEWS_CORE_OUTCOME_H_
#define REVIEWS_CORE_OUTCOME_H_

enum class Outcome {
  kDone,        // the command ran to its end
  kRefused,     // it printed its refusal; the run ends with exit code 1
  kInputEnded,  // standard input ended inside it; the command is dropped
  kNotKept,     // it could not be made (said on standard error); nothing of
                // it is kept, the run goes on and ends with exit code 2
};

#endif  // REVIEWS_CORE_OUTCOME_H_
