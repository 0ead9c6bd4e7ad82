/*
 * Keeps a process-wide list of callbacks that holders join on construction and leave on
 * destruction; both answering functions walk it under one mutex, differing only in the flag they
 * pass.
 */
#include "storage/lease_breaks.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

namespace {

std::atomic<bool> answered{false};

// The holders alive, answered in the order they came.
std::mutex holdersMutex;
std::vector<const std::function<void(bool)>*>& holders() {
  static std::vector<const std::function<void(bool)>*> all;
  return all;
}

}  // namespace

void setLeaseBreaksAnswered() { answered = true; }

bool leaseBreaksAnswered() { return answered; }

void answerLeaseBreaks() {
  std::lock_guard<std::mutex> hold(holdersMutex);
  // The lock is held during the calls, so an answer must not create or destroy a LeaseHolder.
  for (const std::function<void(bool)>* answer : holders()) (*answer)(false);
}

void giveUpLeases() {
  std::lock_guard<std::mutex> hold(holdersMutex);
  for (const std::function<void(bool)>* answer : holders()) (*answer)(true);
}

LeaseHolder::LeaseHolder(std::function<void(bool everyLease)> answer)
    : answer_(std::move(answer)) {
  std::lock_guard<std::mutex> hold(holdersMutex);
  // The address stays valid because holders cannot be copied or moved.
  holders().push_back(&answer_);
}

LeaseHolder::~LeaseHolder() {
  std::lock_guard<std::mutex> hold(holdersMutex);
  // Runs before answer_ is destroyed, so the list never keeps a dangling pointer.
  std::erase(holders(), &answer_);
}
