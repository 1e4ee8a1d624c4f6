#include "coef/kernel_bank.h"

#include <cassert>

namespace swlut {

namespace {

// Multiples of 5 occupy indices 0..18 (cut-off 10 at 0); 101..105 follow.
constexpr int kernelIndex(int32_t cutOff) {
  return cutOff <= 100 ? cutOff / 5 - 2 : cutOff - 101 + 19;
}

static_assert(kernelIndex(10) == 0 && kernelIndex(100) == 18 && kernelIndex(105) == 23);

}  // namespace

const CurveTable& storedKernel(int32_t cutOff) {
  const int index = kernelIndex(cutOff);
  assert(kKernelCutOffs[static_cast<std::size_t>(index)] == cutOff);
  return kKernelBank[static_cast<std::size_t>(index)];
}

void selectCurve(int32_t cutOff, CurveTable& curve) {
  const int32_t q = cutOff / 5;
  const int32_t m = cutOff % 5;
  if (m == 0 || cutOff > 100) {
    curve = storedKernel(cutOff);
    return;
  }
  const CurveTable& lower = storedKernel(5 * q);
  const CurveTable& upper = storedKernel(5 * q + 5);
  const double upperWeight = m;
  const double lowerWeight = 5 - m;
  // Written out as two products, a sum and a division by 5.0 (not a multiplication
  // by 0.2), so every blended value is the same double on every platform.
  for (int i = 0; i < kCoefs; ++i) {
    const auto k = static_cast<std::size_t>(i);
    curve[k] = (upper[k] * upperWeight + lower[k] * lowerWeight) / 5.0;
  }
}

}  // namespace swlut
