/*
 * Turns a range of scaling steps into a set of tables with a C header, a CSV and a plot, and
 * writes them to a directory. makeSetFiles fits the bands, builds one table per distinct file name
 * and renders the three texts in memory; writeSetFiles then checks the directory and hands the
 * files to one batch, and setSummary describes the result. Bands, tableOf and figures run in
 * parallel by band index. A step is the input samples per output sample times 65536, so a larger
 * step is a smaller scale, and a band's lastStep is its low end.
 */
#include "measure/set_files.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>

#include "fit/printed.h"
#include "fit/table_fit.h"
#include "io/output_batch.h"
#include "lut/exports.h"
#include "measure/run_figures.h"
#include "swlut.h"

namespace swlut {

namespace {

// Builds a table's text and its name from the same cut-off and gain. The phase count does not
// enter the name, and the name's gain has two decimals, so tables that differ just in those would
// share a name; makeSetFiles treats the name as the table's identity.
SetTableFile tableFile(int32_t cutOff, double gain, PhaseCount phases) {
  SetTableFile t;
  t.cutOff = cutOff;
  t.gain = gain;
  SwLutTables tables;
  SwLutText text;
  const std::size_t length = buildSwLutText(cutOff, gain, phases, tables, text);
  // The text sits in a fixed buffer; the returned length cuts off what lies behind it.
  t.bytes.assign(text.data(), length);
  SwLutFileName name;
  formatSwLutName(cutOff, gain, name);
  t.fileName = name.data();
  return t;
}

// A table file as swlut-inspect reads it: its entries, and what its name states.
ExportSource exportSourceOf(const SetTableFile& t, SwLutContents& contents) {
  SwLutDefect defect;
  parseSwLut(t.bytes, contents, defect);
  ExportSource source;
  source.fileName = t.fileName;
  // The cut-off and gain are read from the name, not taken from t, so the gain is the name's
  // rounded one. madeAsNamed is asked only once the name has parsed, as otherwise there would be
  // no stated values to compare with.
  source.nameStates = parseSwLutName(t.fileName, source.cutOff, source.gain);
  source.madeAsNamed = source.nameStates && madeAsNamed(contents, source.cutOff, source.gain);
  return source;
}

// The C export of a table file, as swlut-inspect --export c writes it for that file.
std::string exportOf(const SetTableFile& t, const std::string& version) {
  SwLutContents contents;
  ExportSource source = exportSourceOf(t, contents);
  // Set before the export, so that it can state the program; exportSymbolOf needs no program and
  // leaves it unset.
  source.program = "swlut-inspect " + version;
  return exportTable(contents, source, ExportFormat::kC);
}

// Derives the symbol from the same source and contents as the export, so the header's band table
// refers to the names that the exported tables define.
std::string exportSymbolOf(const SetTableFile& t) {
  SwLutContents contents;
  const ExportSource source = exportSourceOf(t, contents);
  return exportSymbol(source, contents);
}

// The swlut command for a table. The gain is written by exactDecimal and not shortened to the
// name's two decimals, and 128 phases need the extra option.
std::string command(const SetTableFile& t, PhaseCount phases) {
  return printed("swlut -f %d -g %s%s", t.cutOff, exactDecimal(t.gain).c_str(),
                 phases == PhaseCount::k128 ? " -m 1" : "");
}

// toupper is undefined for negative values other than EOF, which a plain char can hold, hence the
// cast to unsigned char first.
std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// Rebuilds the options of a request for the header and the plot, so that both record how they were
// made. A sharpness of 0 and 128 phases are left unsaid: a request with neither option ends after
// the set's name.
std::string requestText(const SetRequest& r) {
  std::string text = "--fit-set " + r.low + ".." + r.high + " --set-size " +
                     std::to_string(r.setSize) + " --set-name " + r.name;
  if (r.sharpness != 0) text += " --sharpness " + exactDecimal(r.sharpness);
  if (r.phases == PhaseCount::k64) text += " --phases 64";
  return text;
}

// The last step comes first because it is the smaller scale: steps 65536..131072 print as
// 0.5000..1.0000.
std::string scaleRange(const SetBand& b) {
  return printed("%.4f..%.4f", scaleOfStep(b.lastStep), scaleOfStep(b.firstStep));
}

// What a band's line says after its table.
std::string bandWords(const SetBand& b) {
  // The upscale case must not touch worstError, which has no value there; the other kinds
  // dereference it and so must carry one. kReachable leaves the switch for the plain sentence at
  // the end.
  switch (b.kind) {
    case BandKind::kUpscale:
      return "not downscaling: the widest table, cut-off 100";
    case BandKind::kNearOne:
      return printed(
          "worst error %.2f at %.4f; no table's -6 dB point comes nearer than "
          "cut-off 92's %.2f %%",
          *b.worstError, scaleOfStep(b.worstStep), meanResponseMinus6dB(92));
    // The wanted point is taken at the last step, the band's smallest scale, where it lies lowest
    // and so farthest out of reach.
    case BandKind::kBelow:
      return printed(
          "worst error %.2f at %.4f; a 4-tap filter cannot reach %.2f %%: cut-off "
          "10, the lowest, falls to -6 dB only at %.2f %%; what lies between aliases",
          *b.worstError, scaleOfStep(b.worstStep), wantedPoint(b.lastStep),
          meanResponseMinus6dB(kSetFirstCandidate));
    case BandKind::kReachable:
      break;
  }
  return printed("worst error %.2f at %.4f", *b.worstError, scaleOfStep(b.worstStep));
}

// One line per band. A missing figure leaves its column empty and is explained in the last one, so
// the column count stays the same.
std::string csvOf(const SetFiles& f) {
  std::string csv =
      "band,first_step,last_step,low_scale,high_scale,table,cut_off,gain,worst_error_pct,"
      "worst_at_scale,aliasing_db,edge_overshoot_pct,reason\n";
  for (std::size_t i = 0; i < f.set.bands.size(); ++i) {
    const SetBand& b = f.set.bands[i];
    const SetTableFile& t = f.tables[f.tableOf[i]];
    const SetBandFigures& g = f.figures[i];
    std::vector<std::string> why;
    // Both reasons can apply to one band; they are joined with "; " into a single quoted field.
    if (!b.worstError) why.push_back("worst error: none (not downscaling)");
    if (!g.aliasDb) why.push_back("aliasing: " + g.aliasReason);
    std::string reason;
    for (const std::string& w : why) reason += (reason.empty() ? "" : "; ") + w;
    csv += printed("%zu,%lld,%lld,%.6f,%.6f,%s,%d,%s,", i, static_cast<long long>(b.firstStep),
                   static_cast<long long>(b.lastStep), scaleOfStep(b.lastStep),
                   scaleOfStep(b.firstStep), t.fileName.c_str(), t.cutOff,
                   exactDecimal(t.gain).c_str());
    // Two commas stand for two empty columns, the error and the scale where it occurs.
    csv += b.worstError ? printed("%.4f,%.6f,", *b.worstError, scaleOfStep(b.worstStep)) : ",,";
    csv += g.aliasDb ? printed("%.2f,", *g.aliasDb) : ",";
    csv += printed("%.2f,\"%s\"\n", g.edgeOvershootPct, reason.c_str());
  }
  return csv;
}

// Writes a header that can be compiled by itself. The set's name is pasted into C identifiers, so
// it must have passed cIdentifier. The tables come before the array of pointers to them, as C
// needs them declared first.
std::string headerOf(const SetFiles& f, const SetRequest& r) {
  const std::string p = r.name;
  std::string h = "// Made by swlut-preview " + r.version + " " + requestText(r) + "\n";
  h += "// A driver's tables, a band of scaling steps each: step = ((uint64_t)in << 16) / out,\n"
       "// the input samples per output sample; " +
       p + "_band_of(step) is the band of a step, " + p + "_band_table[] its table.\n";
  if (f.set.error) {
    h += printed(
        "// The largest error of the reachable ratios: %.2f points of %% (%zu tables of "
        "%d).\n",
        *f.set.error, f.set.chosen.size(), r.setSize);
  } else {
    h += "// No scale factor of the range is reachable by a 4-tap table.\n";
  }
  const std::string guard = upper(p) + "_SET_H";
  h += "#ifndef " + guard + "\n#define " + guard + "\n\n#include <stdint.h>\n\n";
  // Goes over the tables, not the bands, so a table shared by several bands is defined once.
  for (const SetTableFile& t : f.tables) h += exportOf(t, r.version) + "\n";
  // The tables are static, so a source that includes the header without using one would draw
  // warnings from GCC-like compilers. The inner guard lets several headers bring the same macro.
  h += "#ifndef SWLUT_TABLE_UNUSED\n#if defined(__GNUC__)\n"
       "#define SWLUT_TABLE_UNUSED __attribute__((unused))\n#else\n"
       "#define SWLUT_TABLE_UNUSED\n#endif\n#endif\n\n";
  h += printed("#define %s_BANDS %zu\n\n", upper(p).c_str(), f.set.bands.size());
  for (std::size_t i = 0; i < f.set.bands.size(); ++i) {
    const SetBand& b = f.set.bands[i];
    h += printed("// band %zu: scale %s (steps %lld..%lld): %s; ", i, scaleRange(b).c_str(),
                 static_cast<long long>(b.firstStep), static_cast<long long>(b.lastStep),
                 f.tables[f.tableOf[i]].fileName.c_str());
    // The second branch is made a std::string so that both sides of the conditional have one type.
    h += b.worstError ? printed("worst error %.2f\n", *b.worstError)
                      : std::string("not downscaling\n");
  }
  // The first steps must ascend from band to band, since the lookup below stops at the first bound
  // above its step.
  h += printed("static const uint32_t %s_band_min_step[%s_BANDS] SWLUT_TABLE_UNUSED = {", p.c_str(),
               upper(p).c_str());
  for (std::size_t i = 0; i < f.set.bands.size(); ++i) {
    h += printed("%s%lld", i == 0 ? "" : ", ", static_cast<long long>(f.set.bands[i].firstStep));
  }
  h += "};\n";
  // One pointer per band; bands that share a table repeat its symbol.
  h += printed("static const uint64_t *const %s_band_table[%s_BANDS] SWLUT_TABLE_UNUSED = {\n",
               p.c_str(), upper(p).c_str());
  for (std::size_t i = 0; i < f.set.bands.size(); ++i) {
    h += "    " + exportSymbolOf(f.tables[f.tableOf[i]]) + "_words,\n";
  }
  h += "};\n\n";
  h += "// The band of a step; a step outside the set's gets the nearest band.\n";
  // With bounds 65536, 98304 and 131072, step 100000 passes the second bound but not the third and
  // gives band 1. The first bound is not tested, so a smaller step also gets band 0, and a step
  // beyond the last bound ends in the last band.
  h += printed(
      "static inline unsigned %s_band_of(uint64_t step) {\n"
      "  unsigned band = 0;\n"
      "  while (band + 1 < %s_BANDS && step >= %s_band_min_step[band + 1]) ++band;\n"
      "  return band;\n}\n\n",
      p.c_str(), upper(p).c_str(), p.c_str());
  h += "#endif  // " + guard + "\n";
  return h;
}

// ---- the plot ---------------------------------------------------------------------------

constexpr double kWidth = 900, kHeight = 480;
// The margins leave 900 - 70 - 30 = 800 by 480 - 40 - 60 = 380 for the plot itself.
constexpr double kLeft = 70, kRight = 30, kTop = 40, kBottom = 60;
constexpr double kTopPoint = 110;  // % of the input's Nyquist at the top of the plot

// Draws the wanted -6 dB point and the one each band's table reaches over a logarithmic scale
// axis. The low end comes from the range's last step, as that is the smallest scale.
std::string svgOf(const SetFiles& f, const SetRequest& r) {
  const double lo = std::log(scaleOfStep(f.set.range.last));
  const double hi = std::log(scaleOfStep(f.set.range.first));
  // A range of a single scale would make the span 0 and x() divide by it; with 1, its points fall
  // on the left edge.
  const double span = hi > lo ? hi - lo : 1;
  // Equal ratios take equal widths: over 0.25..1, a scale of 0.5 lands in the middle, at 70 + 400
  // = 470.
  auto x = [&](double r) { return kLeft + (std::log(r) - lo) / span * (kWidth - kLeft - kRight); };
  // Points above 110 are held at the top edge, so the wanted curve runs flat for scales over 1.1.
  // A point of 55 lies halfway down, at 40 + 190 = 230.
  auto y = [&](double point) {
    return kTop + (1 - std::min(point, kTopPoint) / kTopPoint) * (kHeight - kTop - kBottom);
  };
  std::string s = printed(
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%.0f\" height=\"%.0f\" "
      "viewBox=\"0 0 %.0f %.0f\" font-family=\"sans-serif\" font-size=\"12\">\n"
      "<rect width=\"100%%\" height=\"100%%\" fill=\"white\"/>\n",
      kWidth, kHeight, kWidth, kHeight);
  // An XML comment may not hold "--": the options are named without it there.
  std::string options = requestText(r);
  // Searching again from the start also catches a longer run of dashes, which still holds a pair
  // after one is removed. A single dash is allowed in the comment and stays.
  for (std::size_t at = options.find("--"); at != std::string::npos; at = options.find("--")) {
    options.erase(at, 2);
  }
  s = "<!-- Made by swlut-preview " + r.version + " with the options " + options + " -->\n" + s;
  s += "<text x=\"70\" y=\"22\" font-size=\"14\">The set's -6 dB point against the wanted "
       "point, by scale factor</text>\n";
  // Axes, with ticks at 1, 2 and 5 of each decade and at every 10 % of Nyquist.
  s += printed("<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"black\"/>\n", kLeft,
               kHeight - kBottom, kWidth - kRight, kHeight - kBottom);
  s += printed("<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"black\"/>\n", kLeft,
               kTop, kLeft, kHeight - kBottom);
  // Tries 1, 2 and 5 times each power of ten from 0.00001 up to 500000 and draws those within the
  // range.
  for (int decade = -5; decade <= 5; ++decade) {
    for (const double m : {1.0, 2.0, 5.0}) {
      const double r = m * std::pow(10.0, decade);
      // The small tolerance keeps a tick that lies exactly on an end of the range, which rounding
      // in the logarithms could otherwise push outside. Here r is a scale factor and hides the
      // request of that name.
      if (std::log(r) < lo - 1e-12 || std::log(r) > hi + 1e-12) continue;
      s += printed("<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"#ddd\"/>\n",
                   x(r), kTop, x(r), kHeight - kBottom);
      s += printed("<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"middle\">%g</text>\n", x(r),
                   kHeight - kBottom + 16, r);
    }
  }
  for (int point = 0; point <= 110; point += 10) {
    s += printed("<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"end\">%d</text>\n", kLeft - 6,
                 y(point) + 4, point);
  }
  s += printed(
      "<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"middle\">scale factor r = 65536 / "
      "step (log)</text>\n",
      (kLeft + kWidth - kRight) / 2, kHeight - 18);
  s += printed(
      "<text transform=\"translate(18 %.1f) rotate(-90)\" text-anchor=\"middle\">%% "
      "of the input's Nyquist</text>\n",
      (kTop + kHeight - kBottom) / 2);
  // The wanted point, 100 r, as a curve.
  std::string wanted;
  // 201 points, evenly spaced in the logarithm and so across the plot, draw the curve smoothly at
  // either end.
  for (int i = 0; i <= 200; ++i) {
    const double r = std::exp(lo + span * i / 200);
    wanted += printed("%s%.1f,%.1f", i == 0 ? "" : " ", x(r), y(100 * r));
  }
  s += "<polyline fill=\"none\" stroke=\"#1f77b4\" stroke-width=\"1.5\" points=\"" + wanted +
       "\"/>\n";
  // The band bounds and the set's point, band by band (an upscale's table has none).
  for (std::size_t i = 0; i < f.set.bands.size(); ++i) {
    const SetBand& b = f.set.bands[i];
    const double left = x(scaleOfStep(b.lastStep));
    const double right = x(scaleOfStep(b.firstStep));
    // Bands run from the largest scale down, so band 0 touches the plot's right edge and needs no
    // bound. A later band draws the one on its right, towards the band before it.
    if (i > 0) {
      s += printed(
          "<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"#888\" "
          "stroke-dasharray=\"3 3\"/>\n",
          right, kTop, right, kHeight - kBottom);
    }
    s += printed("<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"middle\" fill=\"#555\">%zu</text>\n",
                 (left + right) / 2, kTop - 4, i);
    const double point = meanResponseMinus6dB(b.cutOff);
    // A table without a positive -6 dB point has no height to draw at, so its band gets just its
    // number.
    if (b.kind != BandKind::kUpscale && point > 0) {
      s += printed(
          "<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"#d62728\" "
          "stroke-width=\"2.5\"/>\n",
          left, y(point), right, y(point));
    }
  }
  // E, where it falls.
  if (f.set.error) {
    // Looks for the reachable band whose worst error is the set's. The comparison is exact, so the
    // set's error has to be the very value of a band; the break keeps a tie from being marked
    // twice.
    for (const SetBand& b : f.set.bands) {
      if (b.kind != BandKind::kReachable || *b.worstError != *f.set.error) continue;
      const double r = scaleOfStep(b.worstStep);
      const double at = x(r);
      // The upright line joins the wanted point to the table's point at the worst step, so its
      // length shows the error.
      s += printed(
          "<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"black\" "
          "stroke-width=\"2\"/>\n",
          at, y(100 * r), at, y(meanResponseMinus6dB(b.cutOff)));
      s += printed("<text x=\"%.1f\" y=\"%.1f\" font-weight=\"bold\">E %.2f</text>\n", at + 5,
                   (y(100 * r) + y(meanResponseMinus6dB(b.cutOff))) / 2 - 6, *f.set.error);
      break;
    }
  }
  // The key.
  const double keyX = kLeft + 16, keyY = kTop + 16;
  s += printed(
      "<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"#1f77b4\" "
      "stroke-width=\"1.5\"/><text x=\"%.1f\" y=\"%.1f\">wanted point, 100 r</text>\n",
      keyX, keyY, keyX + 24, keyY, keyX + 30, keyY + 4);
  s += printed(
      "<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"#d62728\" "
      "stroke-width=\"2.5\"/><text x=\"%.1f\" y=\"%.1f\">the set's point (its "
      "table's -6 dB point)</text>\n",
      keyX, keyY + 18, keyX + 24, keyY + 18, keyX + 30, keyY + 22);
  s += "</svg>\n";
  return s;
}

// What a path holds now, if it is a regular file.
bool readRegularFile(const std::string& path, std::string& bytes) {
  // stat follows symbolic links, so a link to a regular file counts as one, while a directory, a
  // device or a dangling link returns false.
  struct stat st {};
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  std::ifstream in(path, std::ios::binary);
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

// The SW LUT files (by swlut's names) in `dir` that the set does not write, sorted.
std::vector<std::string> unusedTables(const std::string& dir, const SetFiles& files) {
  // A directory that cannot be opened, such as one not made yet, gives an empty list. Other files
  // are passed over because their names do not parse.
  std::vector<std::string> unused;
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return unused;
  while (const dirent* e = readdir(d)) {
    int32_t cutOff = 0;
    double gain = 0;
    const std::string name = e->d_name;
    if (!parseSwLutName(name, cutOff, gain)) continue;
    const bool used = std::any_of(files.tables.begin(), files.tables.end(),
                                  [&](const SetTableFile& t) { return t.fileName == name; });
    if (!used) unused.push_back(name);
  }
  closedir(d);
  // readdir gives no particular order; sorting makes the summary repeatable.
  std::sort(unused.begin(), unused.end());
  return unused;
}

}  // namespace

// Checks first, writes last: the refusals with status 2 come before the batch exists, so they
// leave the directory as it was. Status 1 means that preparing or committing the files failed,
// with the path and the reason set.
SetWrite writeSetFiles(const SetFiles& files, const std::string& dir) {
  SetWrite w;
  struct stat st {};
  // A path that does not exist passes this test and is left to makeDirectory.
  if (stat(dir.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) {
    w.status = 2;
    w.what = "DIR '" + dir + "' is a file, not a directory";
    return w;
  }
  // A table already in DIR stays if it holds the set's bytes; other bytes are not replaced.
  std::vector<const SetTableFile*> toWrite;
  for (const SetTableFile& t : files.tables) {
    const std::string path = dir + "/" + t.fileName;
    std::string now;
    struct stat there {};
    // lstat looks at the link itself, so a dangling link counts as present. readRegularFile then
    // fails on it and the set is refused, where stat would have reported the name as free.
    if (lstat(path.c_str(), &there) != 0) {
      toWrite.push_back(&t);
    } else if (!readRegularFile(path, now) || now != t.bytes) {
      w.status = 2;
      w.what =
          "'" + path + "' is not the set's table " + t.fileName + "; not replaced, nothing written";
      return w;
    }
  }
  OutputBatch batch;
  // Fills in the result for a failed step; e is an errno value, and 0 from the batch's calls means
  // success.
  auto failed = [&](const std::string& path, int e) {
    w.status = 1;
    w.path = path;
    w.what = std::string("cannot write: ") + std::strerror(e) + "; nothing written";
    return w;
  };
  if (const int e = batch.makeDirectory(dir.c_str()); e != 0) return failed(dir, e);
  for (const SetTableFile* t : toWrite) {
    const std::string path = dir + "/" + t->fileName;
    if (const int e = batch.add(path.c_str(), t->bytes); e != 0) return failed(path, e);
  }
  // Unlike the tables, these three are not compared with what the directory already holds. The
  // pairs hold pointers, so the texts are not copied.
  for (const auto& [name, text] :
       {std::pair{"set.h", &files.header}, std::pair{"set.csv", &files.csv},
        std::pair{"set.svg", &files.svg}}) {
    const std::string path = dir + "/" + name;
    if (const int e = batch.add(path.c_str(), *text); e != 0) return failed(path, e);
  }
  w.unused = unusedTables(dir, files);
  // Starts as the directory and is handed to commitOrSay, then reported as the path of the
  // failure. An empty answer means the commit succeeded.
  std::string where = dir;
  if (const std::string what = batch.commitOrSay(where); !what.empty()) {
    w.status = 1;
    w.path = where;
    w.what = what;
  }
  return w;
}

// Step 65536 is a scale of 1, 131072 is 0.5 and 98304 about 0.667. The step must not be 0.
double scaleOfStep(int64_t step) { return 65536.0 / static_cast<double>(step); }

// Accepts 1 to 200 ASCII letters, digits and underscores, with no digit in front: "x2" passes,
// "2x" does not. The ranges are written out so that the locale plays no part. A C keyword passes
// too, which does no harm as headerOf adds a suffix to the name wherever it forms an identifier.
bool cIdentifier(std::string_view name) {
  if (name.empty() || name.size() > 200) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const auto c = static_cast<unsigned char>(name[i]);
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
    if (!letter && !(i > 0 && c >= '0' && c <= '9')) return false;
  }
  return true;
}

// The texts are rendered last because they read the tables, tableOf and figures that the loop
// fills in band by band.
SetFiles makeSetFiles(const SetRequest& r, const StepRange& range) {
  SetFiles f;
  f.phases = r.phases;
  f.set = fitTableSet(range, r.setSize, r.sharpness);
  for (const SetBand& b : f.set.bands) {
    SetTableFile t = tableFile(b.cutOff, b.gain, r.phases);
    // Looks the table up by file name, since two entries of one name would be the same file on
    // disk. If none matches, at equals the size, which is the index the new table gets.
    std::size_t at = 0;
    while (at < f.tables.size() && f.tables[at].fileName != t.fileName) ++at;
    if (at == f.tables.size()) f.tables.push_back(std::move(t));
    f.tableOf.push_back(at);
    // As --fit gives them for in = 65536 and out = 65536 r at the band's smallest r.
    const int64_t out = (int64_t{1} << 32) / b.lastStep +
                        ((int64_t{1} << 32) % b.lastStep * 2 >= b.lastStep ? 1 : 0);
    // out is 2^32 / lastStep rounded to nearest: for 98304 the quotient is 43690 with remainder
    // 65536, and twice that reaches the divisor, so out is 43691. Integer arithmetic keeps the
    // rounding exact.
    const FitFigures figures = fitFigures(b.cutOff, b.gain, 65536, out);
    SetBandFigures g;
    g.aliasDb = figures.aliasDb;
    g.edgeOvershootPct = figures.edgeOvershootPct;
    // None for an upscale's plate; undefined within the measure's margin.
    if (!figures.aliasDb) {
      g.aliasReason =
          !figures.aliasRegion && figures.zoneOut >= figures.zoneIn ? "none" : "undefined";
    }
    f.figures.push_back(g);
  }
  // Needs the complete list of tables, since a band's comment and pointer look its table up
  // through tableOf.
  f.header = headerOf(f, r);
  f.csv = csvOf(f);
  f.svg = svgOf(f, r);
  return f;
}

// The lines for the terminal: each band with the swlut command for its table, then the leftover
// files if there are some, then the set's error. The unused list is the one writeSetFiles
// collected.
std::string setSummary(const SetFiles& f, const std::vector<std::string>& unused) {
  std::string text;
  for (std::size_t i = 0; i < f.set.bands.size(); ++i) {
    const SetBand& b = f.set.bands[i];
    text += printed("band %zu: scale %s (steps %lld..%lld): %s; %s\n", i, scaleRange(b).c_str(),
                    static_cast<long long>(b.firstStep), static_cast<long long>(b.lastStep),
                    command(f.tables[f.tableOf[i]], f.phases).c_str(), bandWords(b).c_str());
  }
  if (!unused.empty()) {
    text += "SW LUT files in the directory that the set does not use:";
    for (const std::string& u : unused) text += " " + u;
    text += "\n";
  }
  // The error has no value when no scale of the range is reachable, so it must be tested before it
  // is read.
  if (f.set.error) {
    text += printed("E %.2f points (%zu tables of %d)\n", *f.set.error, f.set.chosen.size(),
                    f.set.setSize);
  } else {
    text += "E: none (no scale factor of the range is reachable)\n";
  }
  return text;
}

}  // namespace swlut
