#include "analysis/svg_plot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "analysis/filter_response.h"

namespace swlut {

namespace {

constexpr const char* kPalette[] = {"#1f77b4", "#d62728", "#2ca02c", "#ff7f0e", "#9467bd",
                                    "#8c564b", "#e377c2", "#17becf", "#7f7f7f", "#bcbd22"};
constexpr const char* kDashes[] = {"", "8 4", "2 3", "10 3 2 3", "1 4"};
constexpr std::size_t kPaletteSize = sizeof kPalette / sizeof kPalette[0];
constexpr std::size_t kDashCount = sizeof kDashes / sizeof kDashes[0];

constexpr double kPageWidth = 1100;
constexpr double kPlotLeft = 80;
constexpr double kPlotWidth = 700;
constexpr double kPlotHeight = 300;
constexpr double kPanelHeight = 400;  // at the least: more when the legend needs it
constexpr double kLegendRow = 18;
constexpr double kTop = 70;
// Legend text beyond this many characters is cut short (the page is kPageWidth wide).
constexpr std::size_t kLegendChars = 36;
constexpr std::size_t kTitleChars = 80;

// Colour i: the ten of the palette, then hues a golden angle apart at three
// lightnesses, so that any number of tables gets colours of its own.
std::string colourOf(std::size_t i) {
  if (i < kPaletteSize) return kPalette[i];
  const std::size_t k = i - kPaletteSize;
  const double hue = std::fmod(17.0 + 137.508 * static_cast<double>(k), 360.0);
  const int lightness = 30 + 15 * static_cast<int>(k % 3);
  char text[48];
  std::snprintf(text, sizeof text, "hsl(%.1f,70%%,%d%%)", hue, lightness);
  return text;
}

// The length of the UTF-8 sequence that starts `text` at `at`, 0 when it is not a
// valid one (overlong forms, surrogates and values past U+10FFFF included).
std::size_t utf8Length(const std::string& text, std::size_t at) {
  const auto byte = [&](std::size_t i) {
    return i < text.size() ? static_cast<unsigned char>(text[i]) : 0u;
  };
  const unsigned lead = byte(at);
  std::size_t length = 0;
  unsigned low = 0x80;
  unsigned high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  for (std::size_t i = 1; i < length; ++i) {
    const unsigned b = byte(at + i);
    if (b < (i == 1 ? low : 0x80) || b > (i == 1 ? high : 0xBF)) return 0;
  }
  return length;
}

// Text as XML character data: markup escaped, control characters (which XML 1.0
// cannot hold) shown as '?', and bytes that are not UTF-8 as U+FFFD.
std::string escaped(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (static_cast<unsigned char>(c) >= 0x80) {
      const std::size_t length = utf8Length(text, i);
      if (length == 0) {
        out += "\xEF\xBF\xBD";
      } else {
        out.append(text, i, length);
        i += length - 1;
      }
      continue;
    }
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&apos;";
        break;
      default:
        out += static_cast<unsigned char>(c) < 0x20 ? '?' : c;
    }
  }
  return out;
}

// At most `limit` characters (code points, not bytes): a longer text keeps its start
// and its end, where file names differ most, around an ellipsis.
std::string shortened(const std::string& text, std::size_t limit) {
  std::vector<std::size_t> starts;  // byte offset of each character
  for (std::size_t i = 0; i < text.size(); i += std::max<std::size_t>(1, utf8Length(text, i))) {
    starts.push_back(i);
  }
  if (starts.size() <= limit) return text;
  const std::size_t head = (limit - 1) / 2;
  const std::size_t tail = limit - 1 - head;
  return text.substr(0, starts[head]) + "\xE2\x80\xA6" + text.substr(starts[starts.size() - tail]);
}

std::string number(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", v);
  return text;
}

// One chart: axes, ticks, labels, and curves mapped from data to the page.
class Panel {
 public:
  Panel(std::string& out, double top, double xMin, double xMax, double yMin, double yMax)
      : out_(out), top_(top), xMin_(xMin), xMax_(xMax), yMin_(yMin), yMax_(yMax) {}

  double x(double v) const { return kPlotLeft + (v - xMin_) / (xMax_ - xMin_) * kPlotWidth; }
  double y(double v) const {
    const double clamped = std::clamp(v, yMin_, yMax_);
    return top_ + kPlotHeight - (clamped - yMin_) / (yMax_ - yMin_) * kPlotHeight;
  }

  void frame(const std::string& title, const std::string& xLabel, const std::string& yLabel,
             double xStep, double yStep) {
    out_ += "<g class=\"panel\">\n";
    out_ += "<text x=\"" + number(kPlotLeft) + "\" y=\"" + number(top_ - 12) +
            "\" font-size=\"16\" font-weight=\"bold\">" + escaped(title) + "</text>\n";
    for (double v = xMin_; v <= xMax_ + 1e-9; v += xStep) {
      out_ += "<line x1=\"" + number(x(v)) + "\" y1=\"" + number(top_) + "\" x2=\"" + number(x(v)) +
              "\" y2=\"" + number(top_ + kPlotHeight) + "\" stroke=\"#e4e4e4\"/>\n";
      out_ += "<text x=\"" + number(x(v)) + "\" y=\"" + number(top_ + kPlotHeight + 18) +
              "\" font-size=\"12\" text-anchor=\"middle\">" + tick(v) + "</text>\n";
    }
    for (double v = yMin_; v <= yMax_ + 1e-9; v += yStep) {
      out_ += "<line x1=\"" + number(kPlotLeft) + "\" y1=\"" + number(y(v)) + "\" x2=\"" +
              number(kPlotLeft + kPlotWidth) + "\" y2=\"" + number(y(v)) + "\" stroke=\"" +
              (std::abs(v) < 1e-9 ? "#999999" : "#e4e4e4") + "\"/>\n";
      out_ += "<text x=\"" + number(kPlotLeft - 8) + "\" y=\"" + number(y(v) + 4) +
              "\" font-size=\"12\" text-anchor=\"end\">" + tick(v) + "</text>\n";
    }
    out_ += "<rect x=\"" + number(kPlotLeft) + "\" y=\"" + number(top_) + "\" width=\"" +
            number(kPlotWidth) + "\" height=\"" + number(kPlotHeight) +
            "\" fill=\"none\" stroke=\"#333333\"/>\n";
    out_ += "<text x=\"" + number(kPlotLeft + kPlotWidth / 2) + "\" y=\"" +
            number(top_ + kPlotHeight + 40) + "\" font-size=\"13\" text-anchor=\"middle\">" +
            escaped(xLabel) + "</text>\n";
    const double midY = top_ + kPlotHeight / 2;
    out_ += "<text x=\"" + number(kPlotLeft - 52) + "\" y=\"" + number(midY) +
            "\" font-size=\"13\" text-anchor=\"middle\" transform=\"rotate(-90 " +
            number(kPlotLeft - 52) + " " + number(midY) + ")\">" + escaped(yLabel) + "</text>\n";
  }

  void curve(const std::vector<std::pair<double, double>>& points, const std::string& attributes,
             const std::string& colour, const char* dash) {
    std::string d;
    for (const auto& [px, py] : points) {
      d += (d.empty() ? "M" : " L") + number(x(px)) + " " + number(y(py));
    }
    out_ += "<path class=\"series\" " + attributes + " d=\"" + d + "\" fill=\"none\" stroke=\"" +
            colour + "\" stroke-width=\"1.6\"" + dashAttribute(dash) + "/>\n";
  }

  // One row of the legend to the right of the chart, rows top to bottom.
  void legend(const std::string& colour, const char* dash, const std::string& label) {
    const double ly = top_ + 8 + legendRows_++ * kLegendRow;
    const double lx = kPlotLeft + kPlotWidth + 20;
    out_ += "<line class=\"legend\" x1=\"" + number(lx) + "\" y1=\"" + number(ly) + "\" x2=\"" +
            number(lx + 30) + "\" y2=\"" + number(ly) + "\" stroke=\"" + colour +
            "\" stroke-width=\"2\"" + dashAttribute(dash) + "/>\n";
    out_ += "<text x=\"" + number(lx + 36) + "\" y=\"" + number(ly + 4) + "\" font-size=\"12\">" +
            escaped(shortened(label, kLegendChars)) + "</text>\n";
  }

  void end() { out_ += "</g>\n"; }

 private:
  static std::string dashAttribute(const char* dash) {
    return dash[0] != '\0' ? std::string(" stroke-dasharray=\"") + dash + "\"" : "";
  }

  static std::string tick(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", std::abs(v) < 1e-9 ? 0.0 : v);
    return text;
  }

  std::string& out_;
  double top_;
  double xMin_, xMax_, yMin_, yMax_;
  int legendRows_ = 0;
};

std::string baseName(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// With one table, each curve of a chart gets its own colour; with several, each table
// has one colour and the curves of a chart are told apart by their dashes.
struct Style {
  std::string colour;
  const char* dash;
};
Style styleOf(std::size_t table, std::size_t curve, std::size_t tables) {
  if (tables == 1) return {colourOf(curve), ""};
  return {colourOf(table), kDashes[curve % kDashCount]};
}

constexpr const char* kLegendGrey = "#555555";

// The legend of a chart with `curves` curves per table named by `curveName`: with
// one table a row per curve in its colour; with several, a row per table in its
// colour and a row per curve in its dash.
template <typename CurveName>
void drawLegend(Panel& panel, const std::vector<PlotSeries>& tables, std::size_t curves,
                CurveName curveName) {
  if (tables.size() == 1) {
    for (std::size_t k = 0; k < curves; ++k) panel.legend(colourOf(k), "", curveName(k));
    return;
  }
  for (std::size_t i = 0; i < tables.size(); ++i) {
    panel.legend(colourOf(i), "", baseName(tables[i].label));
  }
  for (std::size_t k = 0; k < curves; ++k)
    panel.legend(kLegendGrey, kDashes[k % kDashCount], curveName(k));
}

std::size_t legendRows(std::size_t tables, std::size_t curves) {
  return tables == 1 ? curves : tables + curves;
}

double panelHeight(std::size_t tables, std::size_t curves) {
  return std::max(kPanelHeight,
                  8 + static_cast<double>(legendRows(tables, curves)) * kLegendRow + 70);
}

using Points = std::vector<std::pair<double, double>>;

// One curve for each plotted phase of every table, made by `curveOf` from the weights.
template <typename CurveOf>
void drawPhases(Panel& panel, const std::vector<PlotSeries>& tables, CurveOf curveOf) {
  for (std::size_t i = 0; i < tables.size(); ++i) {
    const std::vector<int> phases = plottedPhases(tables[i].phases);
    for (std::size_t k = 0; k < phases.size(); ++k) {
      const Style style = styleOf(i, k, tables.size());
      const std::string phase = std::to_string(phases[k]);
      panel.curve(curveOf(phaseWeights(tables[i].weights, phases[k])),
                  "data-file=\"" + escaped(tables[i].label) + "\" data-phase=\"" + phase + "\"",
                  style.colour, style.dash);
    }
  }
}

std::size_t phaseCurves(const std::vector<PlotSeries>& tables) {
  std::size_t most = 0;
  for (const PlotSeries& t : tables) most = std::max(most, plottedPhases(t.phases).size());
  return most;
}

std::string phaseName(std::size_t k) {
  return "phase " + std::to_string(plottedPhases(PhaseCount::k128)[k]);
}

// Magnitude response, in dB, of the plotted phases.
void magnitudePanel(std::string& out, double top, const std::vector<PlotSeries>& tables) {
  Panel panel(out, top, 0, 100, -36, 6);
  panel.frame("Magnitude response", "frequency (% of input Nyquist)", "magnitude (dB)", 10, 6);
  drawPhases(panel, tables, [](const PhaseWeights& w) {
    Points points;
    for (int s = 0; s <= 400; ++s) points.emplace_back(s / 4.0, decibels(magnitudeAt(w, s / 4.0)));
    return points;
  });
  drawLegend(panel, tables, phaseCurves(tables), phaseName);
  panel.end();
}

// The four tap weights over phase, at the phases each table holds.
void weightPanel(std::string& out, double top, const std::vector<PlotSeries>& tables) {
  int32_t low = 0;
  int32_t high = kUnitWeight;
  for (const PlotSeries& t : tables) {
    for (int p = 0; p < kPhases; p += phaseStep(t.phases)) {
      for (int tap = 0; tap < kTaps; ++tap) {
        low = std::min(low, t.weights[coefIndex(tap, p)]);
        high = std::max(high, t.weights[coefIndex(tap, p)]);
      }
    }
  }
  Panel panel(out, top, 0, 128, std::floor(low / 64.0) * 64, std::ceil(high / 64.0) * 64);
  panel.frame("Tap weights over phase", "phase (1/256 of a tap spacing from tap 2 towards tap 1)",
              "weight (1/256)", 16, 64);
  for (std::size_t i = 0; i < tables.size(); ++i) {
    for (int tap = 0; tap < kTaps; ++tap) {
      Points points;
      for (int p = 0; p < kPhases; p += phaseStep(tables[i].phases)) {
        points.emplace_back(p, tables[i].weights[coefIndex(tap, p)]);
      }
      const Style style = styleOf(i, static_cast<std::size_t>(tap), tables.size());
      panel.curve(
          points,
          "data-file=\"" + escaped(tables[i].label) + "\" data-tap=\"" + std::to_string(tap) + "\"",
          style.colour, style.dash);
    }
  }
  drawLegend(panel, tables, kTaps, [](std::size_t k) { return "tap " + std::to_string(k); });
  panel.end();
}

// Step responses: the output as a rising edge passes the taps one by one.
void stepPanel(std::string& out, double top, const std::vector<PlotSeries>& tables) {
  double low = 0;
  double high = 100;
  for (const PlotSeries& t : tables) {
    for (const int p : plottedPhases(t.phases)) {
      for (const double s : stepResponse(phaseWeights(t.weights, p))) {
        low = std::min(low, s * 100);
        high = std::max(high, s * 100);
      }
    }
  }
  Panel panel(out, top, -1, 4, std::floor(low / 20) * 20, std::ceil(high / 20) * 20);
  panel.frame("Step response", "taps the edge has passed", "output (% of the step)", 1, 20);
  drawPhases(panel, tables, [](const PhaseWeights& w) {
    const std::array<double, kTaps> s = stepResponse(w);
    Points points = {{-1, 0}};
    for (std::size_t t = 0; t < kTaps; ++t) points.emplace_back(t, s[t] * 100);
    points.emplace_back(4, s[kTaps - 1] * 100);
    return points;
  });
  drawLegend(panel, tables, phaseCurves(tables), phaseName);
  panel.end();
}

std::string titleOf(const std::vector<PlotSeries>& tables) {
  if (tables.size() == 1)
    return "SW LUT filter: " + shortened(baseName(tables[0].label), kTitleChars);
  return "SW LUT filters: " + std::to_string(tables.size()) + " tables";
}

}  // namespace

std::vector<int> plottedPhases(PhaseCount phases) {
  if (phases == PhaseCount::k128) return {0, 32, 64, 96, 127};
  return {0, 32, 64, 96};
}

std::string svgPlot(const std::vector<PlotSeries>& tables) {
  const std::size_t n = tables.size();
  const double phasesHeight = panelHeight(n, phaseCurves(tables));
  const double weightsHeight = panelHeight(n, kTaps);
  const double height = kTop + 2 * phasesHeight + weightsHeight;
  std::string out;
  out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  out += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + number(kPageWidth) +
         "\" height=\"" + number(height) + "\" viewBox=\"0 0 " + number(kPageWidth) + " " +
         number(height) + "\" font-family=\"sans-serif\">\n";
  out += "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
  std::string names;
  for (const PlotSeries& t : tables) names += (names.empty() ? "" : ", ") + baseName(t.label);
  out += "<title>SW LUT: " + escaped(names) + "</title>\n";
  out += "<text x=\"" + number(kPlotLeft) + "\" y=\"32\" font-size=\"20\" font-weight=\"bold\">" +
         escaped(titleOf(tables)) + "</text>\n";
  magnitudePanel(out, kTop, tables);
  weightPanel(out, kTop + phasesHeight, tables);
  stepPanel(out, kTop + phasesHeight + weightsHeight, tables);
  out += "</svg>\n";
  return out;
}

}  // namespace swlut
