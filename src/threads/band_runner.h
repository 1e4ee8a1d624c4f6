// Threads for the programs: output rows cut into bands, the bands handed to a few
// threads. The core stays free of threads; it scales any band of rows alone
// (scalePlaneRows), and this drives it. The split never changes a sample: every band
// gives the rows the whole plane would, so the output is the same for any count.
#pragma once

#include <signal.h>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "scale/picture.h"

namespace swlut {

inline constexpr int kMaxThreads = 256;

// While one lives, the threads the caller starts have SIGINT, SIGTERM and SIGHUP
// blocked: those signals go to the main thread alone, which blocks them itself while a
// run's outputs are renamed into place, so that no worker can take one then.
class WorkerSignalMask {
 public:
  WorkerSignalMask();
  ~WorkerSignalMask();
  WorkerSignalMask(const WorkerSignalMask&) = delete;
  WorkerSignalMask& operator=(const WorkerSignalMask&) = delete;

 private:
  sigset_t old_;
};

// The threads a run uses unless told otherwise: the CPUs this process may run on
// (sched_getaffinity), and no more than its cgroup's CPU quota allows (cgroup v2
// cpu.max, ceil(quota / period), the tightest of the process's group and its
// ancestors); at least 1.
int defaultThreadCount();
// The same from `cpus`, a /proc/PID/cgroup file and the root the cgroup v2 hierarchy is
// mounted at ("/sys/fs/cgroup" for the real ones).
int defaultThreadCountOf(int cpus, const std::string& groupsFile, const std::string& root);

// Runs work(begin, end, worker) over [0, rows) cut into bands of `bandRows` (the last
// may be shorter), on up to `threads` threads; `worker` (0..threads - 1) numbers the
// thread, so that each can keep buffers of its own. Bands go out in order as threads
// come free. With one thread (or one band) everything runs on the caller's thread.
// The first exception a band throws is thrown again once every thread has stopped.
void runBands(int threads, int rows, int bandRows,
              const std::function<void(int begin, int end, int worker)>& work);

// The same on threads started once and kept waiting between runs, so that a run of
// many calls (the frames of a video) does not start threads for each. The caller is
// worker 0. A call made while another is running (from another thread, or from within
// a band) starts threads of its own, as runBands does.
class BandPool {
 public:
  explicit BandPool(int threads);
  ~BandPool();
  BandPool(const BandPool&) = delete;
  BandPool& operator=(const BandPool&) = delete;
  void run(int rows, int bandRows, const std::function<void(int begin, int end, int worker)>& work);

 private:
  void serve(int worker);

  const int threads_;
  std::vector<std::thread> waiting_;
  std::mutex inUse_;  // held by the call the pool's threads serve
  std::mutex lock_;
  std::condition_variable wake_;
  std::condition_variable done_;
  std::function<void(int)>* job_ = nullptr;
  uint64_t round_ = 0;  // counts the calls, so that each thread serves each once
  int busy_ = 0;        // the pool's threads still in the current call
  bool closing_ = false;
};

// The rows of a band for `rows` rows on `threads` threads: about four bands a thread,
// so that a thread that starts late still finds work.
int bandRowsFor(int rows, int threads);

// For a library that a process calls many times, from any of its threads (the Python
// module): runBands on a pool of exactly `threads` threads kept between calls, one pool
// for each count asked for, started by the first call that asks. A call while another
// uses that pool starts threads of its own. A forked child (whose copies of the threads
// do not exist) starts new pools; the pools are never joined, so a process exits without
// waiting on them.
void runOnKeptPool(int threads, int rows, int bandRows,
                   const std::function<void(int begin, int end, int worker)>& work);

// From now on, every plane the scaler scales (pictures, patterns, measurements, --fit)
// has its output rows in bands on `threads` threads; 1 puts everything back on the
// calling thread.
void useThreadsForScaling(int threads);

}  // namespace swlut
