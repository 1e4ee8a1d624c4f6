#include "coef/kernel_bank.h"

#include <cassert>

namespace swlut {

namespace {

// Multiples of kKernelStep occupy indices 0..18 (cut-off 10 at 0); 101..105 follow.
constexpr int kSteppedKernels = (kLastSteppedKernel - kMinCutOff) / kKernelStep + 1;
constexpr int kernelIndex(int32_t cutOff) {
  return cutOff <= kLastSteppedKernel ? (cutOff - kMinCutOff) / kKernelStep
                                      : cutOff - (kLastSteppedKernel + 1) + kSteppedKernels;
}

static_assert(kernelIndex(10) == 0 && kernelIndex(100) == 18 && kernelIndex(105) == 23);

}  // namespace

const CurveTable& storedKernel(int32_t cutOff) {
  const int index = kernelIndex(cutOff);
  assert(kKernelCutOffs[static_cast<std::size_t>(index)] == cutOff);
  return kKernelBank[static_cast<std::size_t>(index)];
}

void selectCurve(int32_t cutOff, CurveTable& curve) {
  const int32_t m = cutOff % kKernelStep;
  if (m == 0 || cutOff > kLastSteppedKernel) {
    curve = storedKernel(cutOff);
    return;
  }
  const CurveTable& lower = storedKernel(cutOff - m);
  const CurveTable& upper = storedKernel(cutOff - m + kKernelStep);
  const double upperWeight = m;
  const double lowerWeight = kKernelStep - m;
  // Written out as two products, a sum and a division by 5.0 (not a multiplication
  // by 0.2), so every blended value is the same double on every platform.
  constexpr double kSteps = kKernelStep;
  for (int i = 0; i < kCoefs; ++i) {
    const auto k = static_cast<std::size_t>(i);
    curve[k] = (upper[k] * upperWeight + lower[k] * lowerWeight) / kSteps;
  }
}

}  // namespace swlut
