// A secret answer (the password) read at a terminal with echo off, Ctrl-C
// cancelling it; the terminal is given back as it was found however the
// read ends.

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

#endif  // REVIEWS_APP_HIDDEN_LINE_H_
