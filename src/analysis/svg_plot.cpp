#include "analysis/svg_plot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "analysis/filter_response.h"

namespace swlut {

namespace {

constexpr const char* kColours[] = {"#1f77b4", "#d62728", "#2ca02c", "#ff7f0e", "#9467bd",
                                    "#8c564b", "#e377c2", "#17becf", "#7f7f7f", "#bcbd22"};
constexpr const char* kDashes[] = {"", "8 4", "2 3", "10 3 2 3", "1 4"};
constexpr std::size_t kColourCount = sizeof kColours / sizeof kColours[0];
constexpr std::size_t kDashCount = sizeof kDashes / sizeof kDashes[0];

constexpr double kPageWidth = 1100;
constexpr double kPlotLeft = 80;
constexpr double kPlotWidth = 700;
constexpr double kPlotHeight = 300;
constexpr double kPanelHeight = 400;
constexpr double kTop = 70;

std::string escaped(const std::string& text) {
  std::string out;
  for (const char c : text) {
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
        // Control characters cannot appear in XML 1.0 at all.
        out += static_cast<unsigned char>(c) < 0x20 ? '?' : c;
    }
  }
  return out;
}

std::string number(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", v);
  return text;
}

// One chart: axes, ticks, labels, and curves mapped from data to the page.
class Panel {
 public:
  Panel(std::string& out, int index, double xMin, double xMax, double yMin, double yMax)
      : out_(out),
        top_(kTop + index * kPanelHeight),
        xMin_(xMin),
        xMax_(xMax),
        yMin_(yMin),
        yMax_(yMax) {}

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
             const char* colour, const char* dash, const std::string& legend) {
    std::string d;
    for (const auto& [px, py] : points) {
      d += (d.empty() ? "M" : " L") + number(x(px)) + " " + number(y(py));
    }
    out_ += "<path class=\"series\" " + attributes + " d=\"" + d + "\" fill=\"none\" stroke=\"" +
            colour + "\" stroke-width=\"1.6\"" +
            (dash[0] != '\0' ? std::string(" stroke-dasharray=\"") + dash + "\"" : "") + "/>\n";
    const double ly = top_ + 8 + legendRows_++ * 18;
    const double lx = kPlotLeft + kPlotWidth + 20;
    out_ += "<line x1=\"" + number(lx) + "\" y1=\"" + number(ly) + "\" x2=\"" + number(lx + 30) +
            "\" y2=\"" + number(ly) + "\" stroke=\"" + colour + "\" stroke-width=\"2\"" +
            (dash[0] != '\0' ? std::string(" stroke-dasharray=\"") + dash + "\"" : "") + "/>\n";
    out_ += "<text x=\"" + number(lx + 36) + "\" y=\"" + number(ly + 4) + "\" font-size=\"12\">" +
            escaped(legend) + "</text>\n";
  }

  void end() { out_ += "</g>\n"; }

 private:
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

// With one table, each curve of a chart gets its own colour; with several, each table
// has one colour and the curves of a chart are told apart by their dashes.
struct Style {
  const char* colour;
  const char* dash;
};
Style styleOf(std::size_t table, std::size_t curve, std::size_t tables) {
  if (tables == 1) return {kColours[curve % kColourCount], ""};
  return {kColours[table % kColourCount], kDashes[curve % kDashCount]};
}

std::string baseName(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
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
                  style.colour, style.dash,
                  (tables.size() > 1 ? baseName(tables[i].label) + ", " : "") + "phase " + phase);
    }
  }
}

}  // namespace

std::vector<int> plottedPhases(PhaseCount phases) {
  if (phases == PhaseCount::k128) return {0, 32, 64, 96, 127};
  return {0, 32, 64, 96};
}

std::string svgPlot(const std::vector<PlotSeries>& tables) {
  const double height = kTop + 3 * kPanelHeight;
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
         "SW LUT filter: " + escaped(names) + "</text>\n";

  const std::size_t n = tables.size();
  // Magnitude response, in dB, of the plotted phases.
  {
    Panel panel(out, 0, 0, 100, -36, 6);
    panel.frame("Magnitude response", "frequency (% of input Nyquist)", "magnitude (dB)", 10, 6);
    drawPhases(panel, tables, [](const PhaseWeights& w) {
      Points points;
      for (int s = 0; s <= 400; ++s)
        points.emplace_back(s / 4.0, decibels(magnitudeAt(w, s / 4.0)));
      return points;
    });
    panel.end();
  }
  // The four tap weights over phase.
  {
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
    const double yMin = std::floor(low / 64.0) * 64;
    const double yMax = std::ceil(high / 64.0) * 64;
    Panel panel(out, 1, 0, 128, yMin, yMax);
    panel.frame("Tap weights over phase", "phase (1/256 of a tap spacing from tap 2 towards tap 1)",
                "weight (1/256)", 16, 64);
    for (std::size_t i = 0; i < n; ++i) {
      const int step = phaseStep(tables[i].phases);
      for (int tap = 0; tap < kTaps; ++tap) {
        Points points;
        for (int p = 0; p < kPhases; p += step) {
          points.emplace_back(p, tables[i].weights[coefIndex(tap, p)]);
        }
        const Style style = styleOf(i, static_cast<std::size_t>(tap), n);
        panel.curve(points,
                    "data-file=\"" + escaped(tables[i].label) + "\" data-tap=\"" +
                        std::to_string(tap) + "\"",
                    style.colour, style.dash,
                    (n > 1 ? baseName(tables[i].label) + ", " : "") + "tap " + std::to_string(tap));
      }
    }
    panel.end();
  }
  // Step responses: the output as a rising edge passes the taps one by one.
  {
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
    Panel panel(out, 2, -1, 4, std::floor(low / 20) * 20, std::ceil(high / 20) * 20);
    panel.frame("Step response", "taps the edge has passed", "output (% of the step)", 1, 20);
    drawPhases(panel, tables, [](const PhaseWeights& w) {
      const std::array<double, kTaps> s = stepResponse(w);
      Points points = {{-1, 0}};
      for (std::size_t t = 0; t < kTaps; ++t) points.emplace_back(t, s[t] * 100);
      points.emplace_back(4, s[kTaps - 1] * 100);
      return points;
    });
    panel.end();
  }
  out += "</svg>\n";
  return out;
}

}  // namespace swlut
