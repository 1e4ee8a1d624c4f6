/*
 * Passes slabs from many makers to a send callback in order, with one mutex over the shared state
 * and sending_ letting one maker at a time send. Each slab goes through claim, the filling of its
 * slot, then made. A send frees a slot and wakes waiting claims.
 */
#include "threads/ordered_slabs.h"

#include <algorithm>
#include <utility>

namespace swlut {

OrderedSlabs::OrderedSlabs(int slots, std::function<int(int64_t slab, int slot)> send)
    : slots_(std::max(1, slots)),
      send_(std::move(send)),
      madeIn_(static_cast<std::size_t>(slots_), -1) {}

int OrderedSlabs::claim(int64_t g) {
  std::unique_lock<std::mutex> hold(lock_);
  // With 3 slots and sent_ at 4, slabs up to 6 may be claimed.
  toMakers_.wait(hold, [&] { return stopped_ || sent_ > g - slots_; });
  return stopped_ ? -1 : static_cast<int>(g % slots_);
}

void OrderedSlabs::made(int64_t g) {
  std::unique_lock<std::mutex> hold(lock_);
  madeIn_[static_cast<std::size_t>(g % slots_)] = g;
  if (sending_) return;  // the thread sending now sends this one too
  sending_ = true;
  for (;;) {
    const auto slot = static_cast<int>(sent_ % slots_);
    if (stopped_ || madeIn_[static_cast<std::size_t>(slot)] != sent_) break;
    const int64_t next = sent_;
    // Unlocked during the send, so others can claim and mark slabs; the loop checks again under
    // the lock and picks those up.
    hold.unlock();
    const int e = send_(next, slot);
    hold.lock();
    if (e != 0) {
      error_ = e;
      stopped_ = true;
    } else {
      madeIn_[static_cast<std::size_t>(slot)] = -1;
      sent_ = next + 1;
    }
    toMakers_.notify_all();
  }
  sending_ = false;
}

void OrderedSlabs::abort() {
  {
    const std::lock_guard<std::mutex> hold(lock_);
    stopped_ = true;
  }
  toMakers_.notify_all();
}

bool OrderedSlabs::stopped() {
  const std::lock_guard<std::mutex> hold(lock_);
  return stopped_;
}

int OrderedSlabs::finish() {
  const std::lock_guard<std::mutex> hold(lock_);
  return error_;
}

}  // namespace swlut
