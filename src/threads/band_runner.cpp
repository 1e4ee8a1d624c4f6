#include "threads/band_runner.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace swlut {

namespace {

// ceil(quota / period) of a cgroup v2 cpu.max file, or 0 when it sets no quota.
int quotaOf(const std::string& path) {
  std::ifstream file(path);
  std::string quota;
  long long period = 0;
  // A missing file fails the first read and counts as no quota, as does a line such as "max
  // 100000".
  if (!(file >> quota >> period) || quota == "max" || period <= 0) return 0;
  char* end = nullptr;
  const long long q = std::strtoll(quota.c_str(), &end, 10);
  if (*end != '\0' || q <= 0) return 0;
  // Rounds up: a quota of 150000 over a period of 100000 gives 2. The cap comes before the
  // narrowing to int.
  return static_cast<int>(std::min<long long>((q + period - 1) / period, kMaxThreads));
}

// The tightest quota on the way from the process's cgroup up to the root, or 0.
int cgroupQuota(const std::string& groupsFile, const std::string& root) {
  std::ifstream groups(groupsFile);
  std::string line;
  int tightest = 0;
  while (std::getline(groups, line)) {
    if (line.rfind("0::", 0) != 0) continue;  // cgroup v2's one hierarchy
    std::string group = line.substr(3);
    for (;;) {
      const int q = quotaOf(root + (group == "/" ? std::string() : group) + "/cpu.max");
      if (q > 0) tightest = tightest == 0 ? q : std::min(tightest, q);
      const std::size_t slash = group.rfind('/');
      if (slash == std::string::npos || group == "/") break;
      group = slash == 0 ? "/" : group.substr(0, slash);
    }
  }
  return tightest;
}

}  // namespace

int defaultThreadCountOf(int cpus, const std::string& groupsFile, const std::string& root) {
  const int quota = cgroupQuota(groupsFile, root);
  return std::clamp(quota > 0 ? std::min(cpus, quota) : cpus, 1, kMaxThreads);
}

int defaultThreadCount() {
  int cpus = 1;
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) cpus = std::max(1, CPU_COUNT(&set));
  return defaultThreadCountOf(cpus, "/proc/self/cgroup", "/sys/fs/cgroup");
}

int bandRowsFor(int rows, int threads) {
  const int bands = 4 * std::max(1, threads);
  // 131 rows on 3 threads aim at 12 bands: (131 + 11) / 12 = 11 rows each.
  return std::max(1, (rows + bands - 1) / bands);
}

namespace {

// The bands of one call, taken in order by whichever thread comes free, with the first
// exception a band throws kept for the caller.
class Bands {
 public:
  Bands(int rows, int bandRows, const std::function<void(int, int, int)>& work)
      : rows_(rows), bandRows_(bandRows), count_((rows + bandRows - 1) / bandRows), work_(work) {}
  int count() const { return count_; }
  void loop(int worker) {
    // The increment hands each index to one worker. Once a band has thrown, no worker that sees
    // failed_ claims another, but bands already begun run to their end.
    for (int b; !failed_ && (b = next_++) < count_;) {
      try {
        work_(b * bandRows_, std::min(rows_, (b + 1) * bandRows_), worker);
      } catch (...) {
        const std::lock_guard<std::mutex> hold(errorLock_);
        if (!error_) error_ = std::current_exception();
        failed_ = true;
      }
    }
  }
  // Reads error_ without the lock, so it may be called only after every worker has left loop().
  void rethrow() const {
    if (error_) std::rethrow_exception(error_);
  }

 private:
  const int rows_;
  const int bandRows_;
  const int count_;
  // Held by reference: the callable must outlive this object.
  const std::function<void(int, int, int)>& work_;
  std::atomic<int> next_{0};
  std::atomic<bool> failed_{false};
  std::exception_ptr error_;
  std::mutex errorLock_;
};

}  // namespace

WorkerSignalMask::WorkerSignalMask() {
  sigset_t block;
  sigemptyset(&block);
  for (const int s : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&block, s);
  pthread_sigmask(SIG_BLOCK, &block, &old_);
}

WorkerSignalMask::~WorkerSignalMask() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }

void runBands(int threads, int rows, int bandRows,
              const std::function<void(int begin, int end, int worker)>& work) {
  if (rows <= 0) return;
  Bands bands(rows, std::max(1, bandRows), work);
  const int workers = std::clamp(threads, 1, bands.count());
  std::vector<std::thread> pool;
  pool.reserve(static_cast<std::size_t>(workers - 1));
  {
    const WorkerSignalMask mask;
    for (int w = 1; w < workers; ++w) {
      try {
        pool.emplace_back([&bands, w] { bands.loop(w); });
      } catch (const std::system_error&) {
        break;  // the system has no more threads to give: fewer do the same bands
      }
    }
  }
  bands.loop(0);
  for (std::thread& t : pool) t.join();
  bands.rethrow();
}

BandPool::BandPool(int threads) : threads_(std::clamp(threads, 1, kMaxThreads)) {
  const WorkerSignalMask mask;
  for (int w = 1; w < threads_; ++w) {
    try {
      waiting_.emplace_back([this, w] { serve(w); });
    } catch (const std::system_error&) {
      break;  // fewer threads wait; runs take the same bands
    }
  }
}

BandPool::~BandPool() {
  {
    const std::lock_guard<std::mutex> hold(lock_);
    // Set under the lock, so that a thread about to sleep cannot miss the wake-up.
    closing_ = true;
  }
  wake_.notify_all();
  for (std::thread& t : waiting_) t.join();
}

void BandPool::serve(int worker) {
  uint64_t seen = 0;
  for (;;) {
    std::function<void(int)>* job = nullptr;
    {
      std::unique_lock<std::mutex> hold(lock_);
      // Comparing rounds guards against spurious wake-ups and against serving one call twice. No
      // round is skipped, since run() waits for busy_ to reach 0 before the next can begin.
      wake_.wait(hold, [&] { return closing_ || round_ != seen; });
      if (closing_) return;
      seen = round_;
      job = job_;
    }
    (*job)(worker);
    {
      const std::lock_guard<std::mutex> hold(lock_);
      // After this the caller may return and destroy the job, so the thread no longer touches it.
      if (--busy_ == 0) done_.notify_one();
    }
  }
}

void BandPool::run(int rows, int bandRows,
                   const std::function<void(int begin, int end, int worker)>& work) {
  if (rows <= 0) return;
  // A call while the pool is in use (from another thread, or from within a band)
  // starts threads of its own.
  std::unique_lock<std::mutex> inUse(inUse_, std::try_to_lock);
  if (!inUse.owns_lock()) {
    runBands(threads_, rows, bandRows, work);
    return;
  }
  Bands bands(rows, std::max(1, bandRows), work);
  if (waiting_.empty() || bands.count() == 1) {
    bands.loop(0);
    bands.rethrow();
    return;
  }
  std::function<void(int)> job = [&bands](int worker) { bands.loop(worker); };
  {
    const std::lock_guard<std::mutex> hold(lock_);
    job_ = &job;
    // Counts the threads that really started, which may be fewer than threads_ - 1; a higher count
    // would leave the wait below without an end.
    busy_ = static_cast<int>(waiting_.size());
    ++round_;
  }
  wake_.notify_all();
  bands.loop(0);
  {
    std::unique_lock<std::mutex> hold(lock_);
    // Even a thread that finds no band left must check out, because job and bands live on this
    // stack.
    done_.wait(hold, [&] { return busy_ == 0; });
    job_ = nullptr;
  }
  bands.rethrow();
}

namespace {

// The kept pools by thread count. They are never freed: a process's exit does not wait
// on their threads, and a forked child, which has none of their threads, drops them.
std::mutex keptLock;
std::map<int, BandPool*>* keptPools = nullptr;
std::once_flag keptAtFork;

}  // namespace

void runOnKeptPool(int threads, int rows, int bandRows,
                   const std::function<void(int begin, int end, int worker)>& work) {
  if (threads <= 1) return runBands(1, rows, bandRows, work);
  std::call_once(keptAtFork, [] {
    // The lock is held across a fork, so that the child's copy is in a known state.
    pthread_atfork([] { keptLock.lock(); }, [] { keptLock.unlock(); },
                   [] {
                     keptPools = nullptr;
                     keptLock.unlock();
                   });
  });
  BandPool* pool = nullptr;
  {
    const std::lock_guard<std::mutex> hold(keptLock);
    if (keptPools == nullptr) keptPools = new std::map<int, BandPool*>;
    BandPool*& kept = (*keptPools)[threads];
    if (kept == nullptr) kept = new BandPool(threads);
    pool = kept;
  }
  pool->run(rows, bandRows, work);
}

void useThreadsForScaling(int threads) {
  if (threads <= 1) {
    setRowBands({});
    return;
  }
  auto pool = std::make_shared<BandPool>(threads);
  // The lambda shares ownership of the pool, whose threads live until the last copy of the lambda
  // is gone.
  setRowBands({threads, [threads, pool](int rows, const std::function<void(int, int, int)>& work) {
                 pool->run(rows, bandRowsFor(rows, threads), work);
               }});
}

}  // namespace swlut
