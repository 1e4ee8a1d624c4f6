/*
 * Measures a scaler run and renders the figures as text, CSV and SVG. The templated measureRun
 * takes the sizes from the first plane and wraps the scale-there-and-back in a callback;
 * measureSizes does the rest. It reads the kernel back along each axis, adds edge, aliasing and
 * round-trip figures as preformatted rows, and then builds the texts the request asks for. The
 * axes and their recoveries are two vectors matched by index, and the kernel CSV and the plot rely
 * on that order. Nothing is written to disk here; the texts go back in a MeasureResult.
 */
#include "measure/run_figures.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "fit/printed.h"
#include "fit/table_fit.h"
#include "io/image_file.h"
#include "scale/kernel_recovery.h"
#include "scale/measures.h"
#include "swlut.h"

namespace swlut {

namespace {

// One direction of the run. The table is borrowed, so it has to outlive the AxisRun; measureSizes
// points it at its own reference parameters. The name goes into the rows as it stands, and
// kernelSvg picks its heading by testing the first letter for 'h'.
struct AxisRun {
  const char* name;  // "h" or "v"
  Axis axis;
  int in, out;
  const ScalerTable* table;
};

// The kernel of one axis as read back through the model. The exact weights feed the kernel CSV and
// the dots of the plot; the 8-bit recovery is kept just as its worst deviation.
struct Recovery {
  std::vector<RecoveredPhase> exact;
  int offPicture = 0;       // q seen only where taps fall off the picture, left out
  int exactMismatches = 0;  // weights the model did not give back exactly: a defect
  int worstEightBit = 0;    // the largest |recovered - w| through 8-bit pictures
};

// Recovers the kernel twice, exactly and through 8-bit pictures, and compares both with the
// table's weight for the phase that the exact recovery names. Mismatches count weights, not
// phases: two wrong taps at one position add 2.
Recovery recover(const AxisRun& a, const ScalerModel& model) {
  Recovery r;
  r.exact = recoverKernelExactly(a.in, a.out, *a.table, model, &r.offPicture);
  const std::vector<RecoveredPhase> seen = recoverKernelFromPicture(a.in, a.out, *a.table, model);
  for (std::size_t k = 0; k < r.exact.size(); ++k) {
    for (int t = 0; t < kTaps; ++t) {
      const int32_t w = a.table->weights[coefIndex(t, r.exact[k].phase)];
      r.exactMismatches += r.exact[k].weights[static_cast<std::size_t>(t)] != w ? 1 : 0;
      // The two recoveries are paired by index, so seen[k] has to describe the same position as
      // exact[k]. Positions past the end of a shorter 8-bit list take no part in the worst
      // deviation.
      if (k < seen.size()) {
        r.worstEightBit =
            std::max(r.worstEightBit, std::abs(seen[k].weights[static_cast<std::size_t>(t)] - w));
      }
    }
  }
  return r;
}

// One figure, with its value already formatted, so the CSV and the text print the same digits.
struct Row {
  std::string axis, name, value;
};

// The percentages and levels are present for either axis, but an edge without a rise width gets no
// such row; a reader of the CSV must not count on a fixed number of rows.
void addEdge(const AxisRun& a, const EdgeFigures& e, std::vector<Row>& rows) {
  rows.push_back({a.name, "overshoot_levels", printed("%.2f", e.overshootLevels)});
  rows.push_back({a.name, "overshoot_pct", printed("%.2f", e.overshootPct)});
  rows.push_back({a.name, "undershoot_levels", printed("%.2f", e.undershootLevels)});
  rows.push_back({a.name, "undershoot_pct", printed("%.2f", e.undershootPct)});
  if (e.riseWidth) rows.push_back({a.name, "rise_width_px", printed("%.3f", *e.riseWidth)});
}

// Writes one line per recovered position, the horizontal axis first. axes[i] and recoveries[i]
// must belong together, and the four tap columns are spelled out, so a change of kTaps needs a
// change here and in the heading line.
std::string kernelCsvText(const std::vector<AxisRun>& axes,
                          const std::vector<Recovery>& recoveries) {
  std::string text = "axis,q,phase,tap0,tap1,tap2,tap3\n";
  for (std::size_t i = 0; i < axes.size(); ++i) {
    for (const RecoveredPhase& r : recoveries[i].exact) {
      text += printed("%s,%d,%d,%d,%d,%d,%d\n", axes[i].name, r.q, r.phase, r.weights[0],
                      r.weights[1], r.weights[2], r.weights[3]);
    }
  }
  return text;
}

// The recovered weights against the table's own curve: for each axis, weight over the
// sub-sample position q/256, the table's four taps as lines (the phases mirrored into
// the second half as the scaler reads them) and the recovered weights as dots.
std::string kernelSvg(const std::vector<AxisRun>& axes, const std::vector<Recovery>& recoveries) {
  // Indexed by tap, so there must be at least kTaps colours.
  static const char* kColours[] = {"#1f77b4", "#d62728", "#2ca02c", "#ff7f0e"};
  // Each axis takes a block of h + gap below the last. With two axes the picture is 60 + 520 + 150
  // = 730 wide and 50 + 2 * 390 = 830 high; the extra 150 on the right holds the key.
  const double w = 520, h = 300, left = 60, top = 50, gap = 90;
  std::string svg = printed(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" "
      "width=\"%.0f\" height=\"%.0f\" font-family=\"sans-serif\">\n",
      left + w + 150, top + static_cast<double>(axes.size()) * (h + gap));
  svg += "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
  for (std::size_t a = 0; a < axes.size(); ++a) {
    const double y0 = top + static_cast<double>(a) * (h + gap);
    const ScalerTable& t = *axes[a].table;
    // Starting from 0 and the unit weight keeps both on the scale even when the table's weights
    // span less.
    int32_t low = 0, high = kUnitWeight;
    for (int i = 0; i < kCoefs; ++i) {
      low = std::min(low, t.weights[static_cast<std::size_t>(i)]);
      high = std::max(high, t.weights[static_cast<std::size_t>(i)]);
    }
    // Widening to multiples of 64 makes the grid lines start and end on the frame: a lowest weight
    // of -20 gives -64, a highest of 260 gives 320.
    const double yMin = std::floor(low / 64.0) * 64, yMax = std::ceil(high / 64.0) * 64;
    // Maps q = 0..256 onto the frame's width, so q = 128 lands at 60 + 260 = 320.
    auto px = [&](double q) { return left + q / 256 * w; };
    // SVG's y grows downwards, hence the subtraction: yMin falls on the bottom edge and yMax on
    // the top one.
    auto py = [&](double v) { return y0 + h - (v - yMin) / (yMax - yMin) * h; };
    svg += printed(
        "<text x=\"%.1f\" y=\"%.1f\" font-size=\"15\" font-weight=\"bold\">%s: recovered "
        "weights (dots) against the table (lines), %d -> %d</text>\n",
        left, y0 - 14, axes[a].name[0] == 'h' ? "Horizontal" : "Vertical", axes[a].in, axes[a].out);
    svg += printed(
        "<rect x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\" fill=\"none\" "
        "stroke=\"#333\"/>\n",
        left, y0, w, h);
    // Multiples of 64 are exact in a double, so the loop reaches yMax and the test for the darker
    // zero line can use plain equality.
    for (double v = yMin; v <= yMax; v += 64) {
      svg += printed(
          "<line x1=\"%.1f\" x2=\"%.1f\" y1=\"%.1f\" y2=\"%.1f\" stroke=\"%s\"/>"
          "<text x=\"%.1f\" y=\"%.1f\" font-size=\"11\" text-anchor=\"end\">%.0f</text>\n",
          left, left + w, py(v), py(v), v == 0 ? "#999" : "#e4e4e4", left - 6, py(v) + 4, v);
    }
    for (int q = 0; q <= 256; q += 32) {
      svg +=
          printed("<text x=\"%.1f\" y=\"%.1f\" font-size=\"11\" text-anchor=\"middle\">%d</text>\n",
                  px(q), y0 + h + 16, q);
    }
    svg += printed(
        "<text x=\"%.1f\" y=\"%.1f\" font-size=\"12\" text-anchor=\"middle\">sub-sample "
        "position q (1/256 of a sample past sample i)</text>\n",
        left + w / 2, y0 + h + 36);
    svg += printed(
        "<text x=\"%.1f\" y=\"%.1f\" font-size=\"12\" transform=\"rotate(-90 %.1f %.1f)\" "
        "text-anchor=\"middle\">weight (1/256)</text>\n",
        left - 40, y0 + h / 2, left - 40, y0 + h / 2);
    for (int tap = 0; tap < kTaps; ++tap) {
      std::string d;
      for (int q = 0; q < 256; ++q) {
        // Past the middle the phase folds back while the tap index stays: q = 200 reads phase 56.
        // At q = 128 the first half would run one past the table, so the minimum holds it at the
        // last phase, 127.
        const bool mirrored = q > 128;
        int phase = mirrored ? 256 - q : std::min(q, kPhases - 1);
        // A 64-phase table holds the even phases, so an odd one reads its lower neighbour, 57
        // becoming 56, and the curve shows steps instead of dropping to zero.
        if (t.phases == PhaseCount::k64) phase &= ~1;
        d += printed("%s%.1f %.1f", d.empty() ? "M" : " L", px(q),
                     py(t.weights[coefIndex(tap, phase)]));
      }
      svg += "<path d=\"" + d + "\" fill=\"none\" stroke=\"" + kColours[tap] +
             "\" stroke-width=\"1.5\"/>\n";
      svg += printed(
          "<line x1=\"%.1f\" x2=\"%.1f\" y1=\"%.1f\" y2=\"%.1f\" stroke=\"%s\" stroke-width=\"2\"/>"
          "<text x=\"%.1f\" y=\"%.1f\" font-size=\"12\">tap %d</text>\n",
          left + w + 15, left + w + 40, y0 + 10 + tap * 18.0, y0 + 10 + tap * 18.0, kColours[tap],
          left + w + 46, y0 + 14 + tap * 18.0, tap);
      // The dots come from the exact recovery, so a dot off its line's value at that q points to a
      // weight the model did not give back.
      for (const RecoveredPhase& r : recoveries[a].exact) {
        svg += printed("<circle cx=\"%.1f\" cy=\"%.1f\" r=\"2.2\" fill=\"%s\"/>\n", px(r.q),
                       py(r.weights[static_cast<std::size_t>(tap)]), kColours[tap]);
      }
    }
  }
  return svg + "</svg>\n";
}

}  // namespace

namespace {

// The figures for an input of inWidth x inHeight; `roundTrip` gives the PSNR and SSIM of
// the input against itself scaled to the output size and back.
MeasureResult measureSizes(int inWidth, int inHeight, int outWidth, int outHeight,
                           const ScalerTable& horizontal, const ScalerTable& vertical,
                           const ScalerModel& model, const MeasureRequest& request,
                           const std::function<std::pair<double, double>()>& roundTrip) {
  // These entries point at the caller's tables and live no longer than this call. Their order, h
  // before v, sets the order of the rows and of the plots.
  const std::vector<AxisRun> axes = {{"h", Axis::kHorizontal, inWidth, outWidth, &horizontal},
                                     {"v", Axis::kVertical, inHeight, outHeight, &vertical}};
  std::vector<Recovery> recoveries;
  std::vector<Row> rows;
  for (const AxisRun& a : axes) {
    recoveries.push_back(recover(a, model));
    addEdge(a, measureEdge(a.in, a.out, *a.table, model, a.axis), rows);
  }
  // The aliasing belongs to the two axes together; when the measure gives no value, its row is
  // left out.
  if (const auto alias = measureAliasing(inWidth, inHeight, outWidth, outHeight, horizontal,
                                         vertical, model, request.zonePlate)) {
    rows.push_back({"both", "alias_db", printed("%.2f", *alias)});
  }
  const auto [p, s] = roundTrip();
  // A round trip that returns the input unchanged has an infinite PSNR. It is spelled out here
  // because C lets printf write either "inf" or "infinity".
  rows.push_back({"both", "psnr_db", std::isinf(p) ? std::string("inf") : printed("%.2f", p)});
  // A NaN means there is no SSIM to report, so the row is dropped instead of printing "nan".
  if (!std::isnan(s)) rows.push_back({"both", "ssim", printed("%.4f", s)});

  MeasureResult result;
  if (request.csv) {
    result.csv = "axis,name,value\n";
    for (const Row& r : rows) result.csv += r.axis + "," + r.name + "," + r.value + "\n";
  }
  if (request.text) {
    for (std::size_t i = 0; i < axes.size(); ++i) {
      const Recovery& r = recoveries[i];
      result.text += printed(
          "%s kernel: %zu sub-sample positions read back; exactly: %s; through 8-bit "
          "pictures (+64 on grey 128): within %d of the table (bound %d); %d q seen only off "
          "the picture left out\n",
          axes[i].name, r.exact.size(),
          r.exactMismatches == 0
              ? "every weight equals the table's"
              : printed("%d weights differ (a defect of the model)", r.exactMismatches).c_str(),
          r.worstEightBit, kEightBitRecoveryBound, r.offPicture);
    }
    for (const Row& r : rows) result.text += r.axis + " " + r.name + ": " + r.value + "\n";
  }
  // For these two the pointer serves as a flag; the file name behind it is not used here.
  if (request.kernelCsv != nullptr) result.kernelCsv = kernelCsvText(axes, recoveries);
  if (request.svg != nullptr) result.svg = kernelSvg(axes, recoveries);
  // Set whatever output was asked for, and by a mismatch on either axis. A large 8-bit deviation
  // does not set it.
  for (const Recovery& r : recoveries) result.defect |= r.exactMismatches != 0;
  return result;
}

}  // namespace

// The input must hold at least one plane, since the sizes are read from the first, and its planes
// should share that size: they are all scaled to one output size and back to the first plane's.
// The lambda captures by reference, which holds because measureSizes calls it before returning.
template <typename T>
MeasureResult measureRun(const std::vector<BasicPlane<T>>& input, int depth,
                         const ChromaSiting& siting, int outWidth, int outHeight,
                         const ScalerTable& horizontal, const ScalerTable& vertical,
                         const ScalerModel& model, const MeasureRequest& request) {
  const int inWidth = input.front().width;
  const int inHeight = input.front().height;
  return measureSizes(
      inWidth, inHeight, outWidth, outHeight, horizontal, vertical, model, request, [&] {
        // Back, a sited plane's luma sizes swap places.
        auto reversed = [](ChromaAxis a) {
          // The way back goes from the output's luma size to the input's; with the sizes unswapped
          // the siting would describe the forward direction twice.
          std::swap(a.lumaIn, a.lumaOut);
          return a;
        };
        const ChromaSiting back{reversed(siting.horizontal), reversed(siting.vertical)};
        std::vector<ScaleWorkspace> workspaces;
        std::vector<BasicPlane<T>> returned;
        for (const BasicPlane<T>& p : input) {
          const BasicPlane<T> there = scalePlane(p, outWidth, outHeight, horizontal, vertical,
                                                 model, depth, siting, workspaces);
          returned.push_back(scalePlane(there, inWidth, inHeight, horizontal, vertical, model,
                                        depth, back, workspaces));
        }
        // The largest sample value at this depth: 255 for 8 bits, 1023 for 10.
        const double peak = (1 << depth) - 1;
        return std::pair{psnr(input, returned, peak), ssim(input, returned, peak)};
      });
}

// The template's body is in this source file, so other sources can link just against the sample
// types instantiated here; a further type needs its own line.
template MeasureResult measureRun(const std::vector<Plane>&, int, const ChromaSiting&, int, int,
                                  const ScalerTable&, const ScalerTable&, const ScalerModel&,
                                  const MeasureRequest&);
template MeasureResult measureRun(const std::vector<Plane16>&, int, const ChromaSiting&, int, int,
                                  const ScalerTable&, const ScalerTable&, const ScalerModel&,
                                  const MeasureRequest&);

// A Picture is measured as 8-bit planes with the default siting.
MeasureResult measureRun(const Picture& input, int outWidth, int outHeight,
                         const ScalerTable& horizontal, const ScalerTable& vertical,
                         const ScalerModel& model, const MeasureRequest& request) {
  return measureRun(input.planes, 8, ChromaSiting{}, outWidth, outHeight, horizontal, vertical,
                    model, request);
}

}  // namespace swlut
