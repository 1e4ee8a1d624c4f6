#include "scale/kernel_recovery.h"

#include <map>
#include <set>

namespace swlut {

namespace {

// Moves the impulse over every sample and reads each output's response to it at the
// tap that reads that sample. `respond(row, at)` gives the outputs for an impulse at
// `at`, already turned back into weights.
// With `banded`, the impulses go through the band threads (a respond that scales no
// plane of its own, which would ask the threads again).
template <typename Respond>
std::vector<RecoveredPhase> recover(int in, int out, const ScalerTable& table,
                                    const ScalerModel& model, int* offPicture, Respond respond,
                                    bool banded = false) {
  const AxisPlan plan = planAxis(in, out, table, model);
  std::map<int, RecoveredPhase> byQ;
  std::set<int> seen;
  std::vector<std::vector<int32_t>> responses(static_cast<std::size_t>(in));
  auto respondTo = [&](int begin, int end, int) {
    for (int at = begin; at < end; ++at) responses[static_cast<std::size_t>(at)] = respond(at);
  };
  if (banded) {
    inRowBands(in, respondTo);
  } else {
    respondTo(0, in, 0);
  }
  for (int x = 0; x < out; ++x) {
    const SourcePoint s = sourcePoint(x, in, out, model.mapping, table.phases);
    seen.insert(s.q);
    if (byQ.count(s.q) != 0) continue;
    RecoveredPhase r{s.q, s.phase, {}};
    bool inside = true;
    for (int t = 0; t < 4; ++t) {
      const int32_t sample =
          plan.index[4 * static_cast<std::size_t>(x) + static_cast<std::size_t>(t)];
      inside = inside && sample >= 0 && sample < in;
      if (inside)
        r.weights[static_cast<std::size_t>(t)] =
            responses[static_cast<std::size_t>(sample)][static_cast<std::size_t>(x)];
    }
    if (inside) byQ[s.q] = r;
  }
  std::vector<RecoveredPhase> rows;
  for (const auto& [q, r] : byQ) rows.push_back(r);
  if (offPicture != nullptr) *offPicture = static_cast<int>(seen.size() - byQ.size());
  return rows;
}

}  // namespace

std::vector<RecoveredPhase> recoverKernelExactly(int in, int out, const ScalerTable& table,
                                                 const ScalerModel& model, int* offPicture) {
  const AxisPlan plan = planAxis(in, out, table, model);  // one plan for every impulse
  return recover(
      in, out, table, model, offPicture,
      [&](int at) {
        std::vector<int32_t> row(static_cast<std::size_t>(in), 0);
        row[static_cast<std::size_t>(at)] = 256;
        return scaleRowWide(row, plan, model);
      },
      true);
}

std::vector<RecoveredPhase> recoverKernelFromPicture(int in, int out, const ScalerTable& table,
                                                     const ScalerModel& model) {
  // A one-row picture through both passes; the vertical one is 1:1 with the identity.
  ScalerTable identity{PhaseCount::k128, {}};
  for (int p = 0; p < kPhases; ++p) identity.weights[coefIndex(2, p)] = kUnitWeight;
  return recover(in, out, table, model, nullptr, [&](int at) {
    Plane row{in, 1, std::vector<uint8_t>(static_cast<std::size_t>(in), 128)};
    row.samples[static_cast<std::size_t>(at)] = 128 + 64;
    const Plane scaled = scalePlane(row, out, 1, table, identity, model);
    std::vector<int32_t> weights;
    for (const uint8_t v : scaled.samples) weights.push_back(4 * (v - 128));
    return weights;
  });
}

}  // namespace swlut
