#include "threads/ordered_slabs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <random>
#include <thread>
#include <vector>

namespace swlut {
namespace {

// Makers that take slabs in the order they are handed out, with random delays so that
// they finish out of order, each writing its slab's number into its slot.
void makeAll(OrderedSlabs& slabs, std::vector<int64_t>& slots, int makers, int64_t count) {
  std::atomic<int64_t> next{0};
  std::vector<std::thread> pool;
  for (int m = 0; m < makers; ++m) {
    pool.emplace_back([&, m] {
      std::mt19937 random(static_cast<unsigned>(m));
      for (int64_t g; (g = next++) < count;) {
        const int slot = slabs.claim(g);
        if (slot < 0) return;
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 200));
        slots[static_cast<std::size_t>(slot)] = g;
        slabs.made(g);
      }
    });
  }
  for (std::thread& t : pool) t.join();
}

TEST(OrderedSlabs, SlabsMadeOutOfOrderAreSentInOrderFromTheirOwnSlot) {
  for (const int slots : {1, 2, 5}) {
    for (const int makers : {1, 3, 8}) {
      std::vector<int64_t> slot(static_cast<std::size_t>(slots), -1);
      std::vector<int64_t> sent;
      OrderedSlabs slabs(slots, [&](int64_t g, int s) {
        // What is in the slot is the slab being sent: no maker wrote over it early.
        EXPECT_EQ(slot[static_cast<std::size_t>(s)], g);
        sent.push_back(g);
        return 0;
      });
      makeAll(slabs, slot, makers, 200);
      EXPECT_EQ(slabs.finish(), 0);
      ASSERT_EQ(sent.size(), 200U) << slots << " slots, " << makers << " makers";
      for (std::size_t k = 0; k < sent.size(); ++k) ASSERT_EQ(sent[k], static_cast<int64_t>(k));
    }
  }
}

TEST(OrderedSlabs, AFailedSendStopsTheStreamAndGivesItsErrno) {
  std::vector<int64_t> slot(3, -1);
  std::atomic<int64_t> last{-1};
  OrderedSlabs slabs(3, [&](int64_t g, int) {
    if (g == 40) return EPIPE;
    last = g;
    return 0;
  });
  makeAll(slabs, slot, 4, 1000);  // returns: the makers' claims fail, none waits for ever
  EXPECT_TRUE(slabs.stopped());
  EXPECT_EQ(slabs.finish(), EPIPE);
  EXPECT_EQ(last.load(), 39);
}

TEST(OrderedSlabs, AbortWakesAMakerWaitingForASlot) {
  OrderedSlabs slabs(1, [](int64_t, int) { return 0; });
  ASSERT_EQ(slabs.claim(0), 0);
  // Slab 1 needs slab 0 sent, which is never made: only abort() lets the claim return.
  std::thread waiting([&] { EXPECT_EQ(slabs.claim(1), -1); });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  slabs.abort();
  waiting.join();
  EXPECT_EQ(slabs.finish(), 0);
}

}  // namespace
}  // namespace swlut
