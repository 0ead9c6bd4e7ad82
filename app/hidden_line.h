// An answer read at a terminal key by key, with the terminal's own editing
// keys done here: a secret (the password) with echo off, or, without line
// editing, an answer whose start Ctrl-Z took out of the terminal. Ctrl-C
// cancels it; the terminal is given back as found however the read ends.

#ifndef REVIEWS_APP_HIDDEN_LINE_H_
#define REVIEWS_APP_HIDDEN_LINE_H_

#include <functional>
#include <string>

#include "app/job_control.h"
#include "app/stop_signals.h"
#include "core/read_end.h"

// Shows `prompt`, then reads one line into `line`, its line end included.
// kEnded at the end of input (unless something was typed: that is the
// answer, as for a pipe) and when a stop signal came.
ReadEnd readHiddenLine(const std::string& prompt, JobControl& jobs,
                       StopSignals& stops,
                       const std::function<void()>& beforeWaiting,
                       std::string& line);

// The same with echo, the answer starting with `typed` (shown after the
// prompt, and erased by the editing keys as if typed now).
ReadEnd readEchoedLine(const std::string& prompt, std::string typed,
                       JobControl& jobs, StopSignals& stops,
                       const std::function<void()>& beforeWaiting,
                       std::string& line);

#endif  // REVIEWS_APP_HIDDEN_LINE_H_
