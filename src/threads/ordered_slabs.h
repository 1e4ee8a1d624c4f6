// A stream of output cut into slabs 0, 1, 2, ..., made by any threads in any order and
// sent on in order, from a ring of a few buffers. Slab g is made in slot g % slots,
// which is free once slab g - slots has been sent. A video's output goes out so: a
// few megabytes of buffers, touched once and warm in the cache, however large its
// frames, and one slab is sent while the next ones are made.
//
// No thread of its own sends: the maker of the slab that is next in order sends it,
// and every slab after it that is made by then. A sender per slab woken from sleep
// would cost more than most sends (a write to a file or /dev/null).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

namespace swlut {

class OrderedSlabs {
 public:
  // send(g, slot) sends slab g from its slot and returns 0 or an errno; an errno stops
  // the stream.
  OrderedSlabs(int slots, std::function<int(int64_t slab, int slot)> send);

  // Waits until slab g's slot is free and returns it; -1 once the stream has stopped
  // (a send failed, or abort()), when the slab is not to be made.
  int claim(int64_t g);
  // Slab g is in its slot: it is sent, now or by the maker of a slab before it.
  void made(int64_t g);
  // Stops the stream: claims return -1, and nothing more is sent.
  void abort();
  // Whether the stream has stopped.
  bool stopped();
  // Once every slab claimed has been made: 0, or the errno of the send that failed.
  int finish();

 private:
  const int slots_;
  const std::function<int(int64_t, int)> send_;
  std::mutex lock_;
  std::condition_variable toMakers_;
  std::vector<int64_t> madeIn_;  // the slab each slot holds once made, else -1
  int64_t sent_ = 0;             // slabs [0, sent_) are sent
  bool sending_ = false;
  int error_ = 0;
  bool stopped_ = false;
};

}  // namespace swlut
