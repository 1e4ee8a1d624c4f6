// The pipeline runs on the caller's fixed-size tables: it must not touch the heap.
// This executable replaces the global operator new and wraps malloc, calloc and
// realloc (linked with --wrap) to count every allocation made while counting is on.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <new>
#include <vector>

#include "io/sw_lut_file.h"
#include "swlut.h"

namespace {
volatile bool counting = false;
volatile long allocations = 0;

void* counted(std::size_t size) {
  if (counting) allocations = allocations + 1;
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}
}  // namespace

extern "C" {
void* __real_malloc(std::size_t);
void* __real_calloc(std::size_t, std::size_t);
void* __real_realloc(void*, std::size_t);
void* __wrap_malloc(std::size_t size) {
  if (counting) allocations = allocations + 1;
  return __real_malloc(size);
}
void* __wrap_calloc(std::size_t n, std::size_t size) {
  if (counting) allocations = allocations + 1;
  return __real_calloc(n, size);
}
void* __wrap_realloc(void* p, std::size_t size) {
  if (counting) allocations = allocations + 1;
  return __real_realloc(p, size);
}
}

void* operator new(std::size_t size) { return counted(size); }
void* operator new[](std::size_t size) { return counted(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  if (counting) allocations = allocations + 1;
  return std::malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  if (counting) allocations = allocations + 1;
  return std::malloc(size == 0 ? 1 : size);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace swlut {
namespace {

long allocationsDuring(void (*work)()) {
  allocations = 0;
  counting = true;
  work();
  counting = false;
  return allocations;
}

// Where the runs write their tables: a temporary file of the test's own, made and removed
// outside the count (its name is gone at once; the descriptor holds the file).
int sink = -1;

void wholeRuns() {
  SwLutTables tables;
  SwLutText text;
  for (const int32_t cutOff : {10, 60, 62, 99, 104, 105}) {
    for (const double gain : {1.0, 1.25, 1.4}) {
      buildSwLutText(cutOff, gain, PhaseCount::k128, tables, text);
      if (sink >= 0) writeSwLutTo(sink, tables.entries, PhaseCount::k64);
    }
  }
}

TEST(NoHeapTest, TheCounterSeesAllocations) {
  static std::vector<int>* kept = nullptr;
  EXPECT_GT(allocationsDuring([] { kept = new std::vector<int>(100); }), 0);
  delete kept;
  static void* block = nullptr;
  EXPECT_GT(allocationsDuring([] { block = std::malloc(16); }), 0);
  std::free(block);
}

TEST(NoHeapTest, PipelineAllocatesNothing) {
  char name[] = "/tmp/swlut-no-heap-XXXXXX";
  sink = mkstemp(name);
  ASSERT_GE(sink, 0);
  unlink(name);
  wholeRuns();  // once outside the count, for anything the first call may set up
  EXPECT_EQ(allocationsDuring(wholeRuns), 0);
  close(sink);
  sink = -1;
}

}  // namespace
}  // namespace swlut
