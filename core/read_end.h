// How a read from the console ended: with an answer, at the end of input,
// or cancelled by the user (Ctrl-C at a terminal), which drops the command
// under way while the run goes on.

#ifndef REVIEWS_CORE_READ_END_H_
#define REVIEWS_CORE_READ_END_H_

enum class ReadEnd { kAnswer, kEnded, kCancelled };

#endif  // REVIEWS_CORE_READ_END_H_
