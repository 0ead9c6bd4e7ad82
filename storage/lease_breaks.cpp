#include "storage/lease_breaks.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

namespace {

std::atomic<bool> answered{false};

// The holders alive, answered in the order they came.
std::mutex holdersMutex;
std::vector<const std::function<void()>*>& holders() {
  static std::vector<const std::function<void()>*> all;
  return all;
}

}  // namespace

void setLeaseBreaksAnswered() { answered = true; }

bool leaseBreaksAnswered() { return answered; }

void answerLeaseBreaks() {
  std::lock_guard<std::mutex> hold(holdersMutex);
  for (const std::function<void()>* answer : holders()) (*answer)();
}

LeaseHolder::LeaseHolder(std::function<void()> answer)
    : answer_(std::move(answer)) {
  std::lock_guard<std::mutex> hold(holdersMutex);
  holders().push_back(&answer_);
}

LeaseHolder::~LeaseHolder() {
  std::lock_guard<std::mutex> hold(holdersMutex);
  std::erase(holders(), &answer_);
}
