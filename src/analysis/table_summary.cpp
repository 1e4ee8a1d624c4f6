/*
 * Reduces a coefficient table to per-tap weight extremes and ranges of filter figures, then prints
 * them as a block of text. summarizeTable walks the phases the table holds, measures each one and
 * folds the result into a TableSummary through addWeights and addMetrics. formatSummary reads only
 * that summary and the name, so the weights are not needed again. Figures that are NaN, or points
 * never reached, are counted apart from the ranges, and the text helpers turn those counts into
 * words instead of printing a misleading number.
 */
#include "analysis/table_summary.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace swlut {

// NaN has to be caught first: std::min and std::max would leave the range untouched here, but
// count would still rise, and count == 0 is how the printers recognise an empty range.
void FigureRange::add(double v) {
  if (std::isnan(v)) {
    ++undefined;
    return;
  }
  low = std::min(low, v);
  high = std::max(high, v);
  ++count;
}

namespace {

// Keeps the largest magnitude besides the signed extremes, because headroom depends on size
// whatever the sign: weights -24 and 18 give lowest -24, highest 18, largest 24.
void addWeights(const PhaseWeights& w, TableSummary& s) {
  for (std::size_t t = 0; t < kTaps; ++t) {
    s.lowest[t] = std::min(s.lowest[t], w[t]);
    s.highest[t] = std::max(s.highest[t], w[t]);
    s.largest[t] = std::max(s.largest[t], std::abs(w[t]));
  }
}

// A negative -3 dB or -6 dB point means the response never falls that far, so it is counted and
// kept out of the range. NaN < 0 is false, so an undefined point goes on to add(), which counts it
// as undefined.
void addMetrics(const PhaseMetrics& m, int phase, TableSummary& s) {
  if (m.minus3dB < 0) {
    ++s.minus3dBNotReached;
  } else {
    s.minus3dB.add(m.minus3dB);
  }
  if (m.minus6dB < 0) {
    ++s.minus6dBNotReached;
  } else {
    s.minus6dB.add(m.minus6dB);
  }
  s.peakDb.add(m.peakDb);
  s.nyquistDb.add(m.nyquistDb);
  s.overshoot.add(m.overshoot);
  s.undershoot.add(m.undershoot);
  // The worst delay is chosen by magnitude but stored with its sign. The comparison is strict, so
  // of equally large errors the earliest phase stays.
  if (std::isnan(m.delayError)) {
    ++s.delayUndefined;
  } else if (std::abs(m.delayError) > std::abs(s.worstDelayError)) {
    s.worstDelayError = m.delayError;
    s.worstDelayPhase = phase;
  }
}

// A text printed with snprintf, in one fixed-size buffer.
template <typename... Args>
std::string printed(const char* format, Args... args) {
  char text[256];
  // snprintf cuts the text at 255 characters, so a longer line has to be joined from several
  // calls.
  std::snprintf(text, sizeof text, format, args...);
  return text;
}

constexpr const char* kUndefined = "undefined";

// One figure of one phase, printed with `format` (which holds its unit).
std::string figureText(double v, const char* format) {
  return std::isnan(v) ? std::string(kUndefined) : printed(format, v);
}

std::string frequencyText(double f) {
  if (std::isnan(f)) return kUndefined;
  return f < 0 ? std::string("not reached") : printed("at %.2f %%", f);
}

std::string undefinedIn(int phases) {
  return phases > 0 ? " (undefined in " + std::to_string(phases) + " phases)" : "";
}

std::string rangeText(const FigureRange& r, const char* format, const char* unit) {
  if (r.count == 0) return kUndefined;
  return printed(format, r.low) + ".." + printed(format, r.high) + unit + undefinedIn(r.undefined);
}

// -3/-6 dB ranges over phases, and how many phases never fall that far.
std::string pointRangeText(const FigureRange& r, int notReached) {
  // With no point in the range, "undefined" is used only if no phase was counted as not reached; a
  // mix of both reads "not reached".
  if (r.count == 0) return r.undefined > 0 && notReached == 0 ? kUndefined : "not reached";
  std::string text = printed("%.2f", r.low) + ".." + printed("%.2f", r.high) + " %";
  if (notReached > 0) text += " (not reached in " + std::to_string(notReached) + " phases)";
  return text + undefinedIn(r.undefined);
}

std::string headerLine(std::string_view name, const TableSummary& s) {
  std::string line(name);
  line += printed(": %s SW LUT file, %d phases", s.badSums == 0 ? "valid" : "invalid",
                  entryCount(s.phases));
  if (s.phases != PhaseCount::k128) line += " (0, 2, ..., 126)";
  int32_t cutOff = 0;
  double gain = 0;
  if (parseSwLutName(name, cutOff, gain)) {
    line += printed(", cut-off %d, gain %.2f (from the name)", cutOff, gain);
  }
  return line + "\n";
}

std::string weightLines(const TableSummary& s) {
  std::string text = "  weights     ";
  for (int t = 0; t < kTaps; ++t) {
    const auto i = static_cast<std::size_t>(t);
    text += printed("  tap %d: %d..%d", t, s.lowest[i], s.highest[i]);
  }
  text += "\n  headroom    ";
  for (int t = 0; t < kTaps; ++t) {
    const int32_t field = tapMaxMagnitude(t);
    // Goes negative when a weight's magnitude exceeds what the field holds.
    text += printed("  tap %d: %d of %d spare", t, field - s.largest[static_cast<std::size_t>(t)],
                    field);
  }
  text += "\n";
  if (s.badSums == 0) return text + "  phase sums    all 256\n";
  return text + printed("  phase sums    NOT all 256: phase %d sums to %d (%d phases in all)\n",
                        s.firstBadSumPhase, s.firstBadSum, s.badSums);
}

std::string responseLines(const TableSummary& s) {
  const PhaseMetrics& first = s.phase0;
  return printed(
             "  response      phase 0: -3 dB %s, -6 dB %s, peak %+.2f dB at %.2f %%, "
             "Nyquist %+.2f dB\n",
             frequencyText(first.minus3dB).c_str(), frequencyText(first.minus6dB).c_str(),
             first.peakDb, first.peakFrequency, first.nyquistDb) +
         "                all phases: -3 dB " + pointRangeText(s.minus3dB, s.minus3dBNotReached) +
         ", -6 dB " + pointRangeText(s.minus6dB, s.minus6dBNotReached) + ", peak " +
         rangeText(s.peakDb, "%+.2f", " dB") + ", Nyquist " +
         rangeText(s.nyquistDb, "%+.2f", " dB") + "\n";
}

std::string stepAndDelayLines(const TableSummary& s) {
  std::string text = "  step          phase 0: overshoot " +
                     figureText(s.phase0.overshoot, "%.2f %%") + ", undershoot " +
                     figureText(s.phase0.undershoot, "%.2f %%") + "; all phases: overshoot " +
                     rangeText(s.overshoot, "%.2f", " %") + ", undershoot " +
                     rangeText(s.undershoot, "%.2f", " %") + "\n";
  // With no phase measured, worstDelayError was never set from a measurement and must not be
  // printed.
  const int measured = entryCount(s.phases) - s.delayUndefined;
  if (measured == 0) return text + "  delay         worst error undefined\n";
  return text +
         printed("  delay         worst error %+.4f taps (%+.1f/256) at phase %d",
                 s.worstDelayError, s.worstDelayError * kPhaseUnit, s.worstDelayPhase) +
         undefinedIn(s.delayUndefined) + "\n";
}

}  // namespace

TableSummary summarizeTable(const CoefTable& coefTb, PhaseCount phases) {
  TableSummary s;
  s.phases = phases;
  // Opposite extremes as seeds let the first phase set both ends; starting from 0 would report a
  // lowest of 0 for a tap whose weights are all positive.
  s.lowest.fill(INT32_MAX);
  s.highest.fill(INT32_MIN);
  for (int p = 0; p < kPhases; p += phaseStep(phases)) {
    const PhaseWeights w = phaseWeights(coefTb, p);
    addWeights(w, s);
    const int32_t sum = w[0] + w[1] + w[2] + w[3];
    // The count rises only for a wrong sum, and the old value is 0 only at the first one: sums
    // 256, 255, 257 record 255 and its phase, and leave badSums at 2.
    if (sum != kUnitWeight && s.badSums++ == 0) {
      s.firstBadSumPhase = p;
      s.firstBadSum = sum;
    }
    const PhaseMetrics m = measurePhase(w, p);
    if (p == 0) s.phase0 = m;
    addMetrics(m, p, s);
  }
  return s;
}

std::string formatSummary(std::string_view name, const TableSummary& summary) {
  return headerLine(name, summary) + weightLines(summary) + responseLines(summary) +
         stepAndDelayLines(summary);
}

}  // namespace swlut
