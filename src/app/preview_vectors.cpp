/*
 * Builds the files of a vector run and stages them into an output batch. The table files and the
 * README are made as whole strings up front, while a plane's samples are turned into text in
 * pieces inside its producer. The name lists and the staging code spell the same file names
 * separately, so a change to one must be made in the other. The first error ends the staging and
 * comes back as a message.
 */
#include "app/preview_vectors.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "lut/exports.h"

namespace swlut {

namespace {

// One sample a line in exactly `digits` upper-case hex digits, at address y W + x, made
// a piece at a time so that no file's whole text is ever held.
template <typename T>
int samplesMemh(const std::vector<T>& samples, int digits, const ByteSink& sink) {
  constexpr std::size_t kPiece = std::size_t{1} << 16;
  std::string text;
  // A piece is handed on once it reaches kPiece, so it holds at most kPiece - 1 bytes plus one
  // last line; the 16 spare bytes keep the string from reallocating.
  text.reserve(kPiece + 16);
  char line[16];
  // Shifting a 32-bit value by 32 is undefined, so 8 digits take the full mask directly. With 3
  // digits the mask is (1 << 12) - 1 = 0xFFF.
  const uint32_t mask = digits >= 8 ? 0xFFFFFFFFu : (1u << (4 * digits)) - 1;
  for (const T v : samples) {
    // Going through int32_t keeps a negative sum's two's complement: -2 in 8 digits is written
    // FFFFFFFE. The mask also holds the line to `digits` characters, since %0*X sets only a
    // minimum width.
    const auto word = static_cast<uint32_t>(static_cast<int32_t>(v)) & mask;
    std::snprintf(line, sizeof line, "%0*X\n", digits, word);
    text += line;
    if (text.size() >= kPiece) {
      if (const int e = sink(text.data(), text.size()); e != 0) return e;
      text.clear();
    }
  }
  // The rest, shorter than a piece. It is empty when there are no samples or the last line just
  // filled a piece, and the sink is still called, with length 0.
  return sink(text.data(), text.size());
}

std::string tableMemh(const VectorTable& t) {
  ExportSource source;
  source.fileName = t.label;
  source.program = std::string("swlut-preview ") + SWLUT_VERSION;
  return exportTable(t.contents, source, ExportFormat::kMemh);
}

std::string sizeText(int w, int h) { return std::to_string(w) + " x " + std::to_string(h); }

// The size of the first pass's output: the first axis scaled, the other not yet.
std::pair<int, int> midSize(const VectorRun& run, const VectorPlane& p) {
  // For 1920 x 1080 scaled to 1280 x 720, the middle is 1280 x 1080 with the horizontal pass first
  // and 1920 x 720 with the vertical one first.
  if (run.model.order == PassOrder::kHorizontalFirst) return {p.outWidth, p.input.height};
  return {p.input.width, p.outHeight};
}

std::string readmeOf(const VectorRun& run) {
  // Four bits a digit, rounded up: 8 bits take 2 digits, 10 take 3. stageVectors computes the same
  // for the files themselves, and the two must agree.
  const int digits = (run.depth + 3) / 4;
  const bool full = run.model.precision == Precision::kFull;
  std::string layout;
  for (const VectorPlane& p : run.planes) {
    const auto [mw, mh] = midSize(run, p);
    layout += "  " + p.name + "_in.memh   " + sizeText(p.input.width, p.input.height) + "\n  " +
              p.name + "_mid.memh  " + sizeText(mw, mh) + "\n  " + p.name + "_out.memh  " +
              sizeText(p.outWidth, p.outHeight) + "\n";
  }
  return "Vectors of the scaler model, written by swlut-preview " SWLUT_VERSION
         ", for a hardware testbench.\n\n"
         "Source: " +
         run.source + "\nSample depth: " + std::to_string(run.depth) +
         " bits\nModel: " + run.modelText + "\n" +
         (run.sitingText.empty() ? "" : "Chroma: " + run.sitingText + "\n") +
         "Tables: horizontal " + run.horizontal.label + ", vertical " + run.vertical.label +
         (run.chromaTables ? "; chroma horizontal " + run.chromaHorizontal.label +
                                 ", chroma vertical " + run.chromaVertical.label
                           : "") +
         "\n\nFiles (width x height):\n" + layout +
         "\nEvery plane file holds one sample a line, at address y * width + x, in " +
         std::to_string(digits) +
         " upper-case hex digits. PLANE_in is the input, PLANE_mid the output of the first "
         "pass (" +
         (run.model.order == PassOrder::kHorizontalFirst
              ? "the horizontal one: output width x input height"
              : "the vertical one: input width x output height") +
         ")" +
         (full ? ", as whole sums in 8 hex digits of two's complement" : ", at the sample depth") +
         ", and PLANE_out the output.\n"
         "The table files hold the 40-bit entry of each phase the table holds, at address k "
         "(phase k, or 2k in a 64-phase table): tap 0 in bits 31..39, tap 1 in 20..30, tap 2 "
         "in 9..19, tap 3 in 0..8, each sign and magnitude with the sign in the field's top "
         "bit.\n";
}

}  // namespace

// The order is relied on: stageVectors pairs these names by index with its array of tables, and
// takes the last one to be the README.
std::vector<std::string> vectorTableFiles(bool chromaTables) {
  std::vector<std::string> names = {"table_h.memh", "table_v.memh"};
  if (chromaTables) {
    names.emplace_back("table_chroma_h.memh");
    names.emplace_back("table_chroma_v.memh");
  }
  names.emplace_back("README.txt");
  return names;
}

std::vector<std::string> vectorPlaneFiles(const std::vector<std::string>& planeNames) {
  std::vector<std::string> names;
  for (const std::string& p : planeNames) {
    names.push_back(p + "_in.memh");
    names.push_back(p + "_mid.memh");
    names.push_back(p + "_out.memh");
  }
  return names;
}

std::string stageVectors(const VectorRun& run, OutputBatch& batch, std::string& failed) {
  const std::string dir = run.directory;
  // Names the directory until a file fails, when `stage` puts that file's path here; after a
  // success it still holds the directory.
  failed = dir;
  if (const int e = batch.makeDirectory(run.directory); e != 0) {
    return std::string("cannot make the directory: ") + std::strerror(e) + "; nothing written";
  }
  auto stage = [&](const std::string& name, const ByteProducer& produce) {
    const std::string path = dir + "/" + name;
    if (const int e = batch.add(path.c_str(), produce); e != 0) {
      failed = path;
      return std::string("cannot write: ") + std::strerror(e) + "; nothing written";
    }
    return std::string();
  };
  // The producer shares ownership of its text, so the string lives as long as any copy of the
  // producer and copying one doesn't copy the text.
  auto text = [](std::string t) {
    auto held = std::make_shared<std::string>(std::move(t));
    return [held](const ByteSink& sink) { return sink(held->data(), held->size()); };
  };
  const std::vector<std::string> tableNames = vectorTableFiles(run.chromaTables);
  const VectorTable* tables[] = {&run.horizontal, &run.vertical, &run.chromaHorizontal,
                                 &run.chromaVertical};
  // Stops before the README, the last name: three names give tables 0 and 1, five give all four.
  for (std::size_t k = 0; k + 1 < tableNames.size(); ++k) {
    if (std::string e = stage(tableNames[k], text(tableMemh(*tables[k]))); !e.empty()) return e;
  }
  if (std::string e = stage("README.txt", text(readmeOf(run))); !e.empty()) return e;

  const int digits = (run.depth + 3) / 4;
  const bool full = run.model.precision == Precision::kFull;
  for (const VectorPlane& p : run.planes) {
    // A chroma plane falls back to the main tables when the run has no separate chroma ones.
    const VectorTable& h = p.chroma && run.chromaTables ? run.chromaHorizontal : run.horizontal;
    const VectorTable& v = p.chroma && run.chromaTables ? run.chromaVertical : run.vertical;
    // The plane producers capture by reference, locals such as `digits` included, so they can be
    // called only while this function is running.
    if (std::string e =
            stage(p.name + "_in.memh",
                  [&](const ByteSink& sink) { return samplesMemh(p.input.samples, digits, sink); });
        !e.empty()) {
      return e;
    }
    if (std::string e = stage(p.name + "_mid.memh",
                              [&](const ByteSink& sink) {
                                // Computed inside the producer, so the middle plane is held only
                                // while its own file is being written.
                                const BasicPlane<int32_t> mid =
                                    firstPass(p.input, p.outWidth, p.outHeight, h.table, v.table,
                                              run.model, run.depth, p.siting);
                                // Full precision keeps whole signed sums, which need all 32 bits;
                                // otherwise the middle samples are at the run's depth and as wide
                                // as the input's.
                                return samplesMemh(mid.samples, full ? 8 : digits, sink);
                              });
        !e.empty()) {
      return e;
    }
    if (std::string e = stage(p.name + "_out.memh",
                              [&](const ByteSink& sink) {
                                // Starts empty and is local to this call, so no workspace is
                                // carried from one plane to the next.
                                std::vector<ScaleWorkspace> workspaces;
                                const Plane16 out =
                                    scalePlane(p.input, p.outWidth, p.outHeight, h.table, v.table,
                                               run.model, run.depth, p.siting, workspaces);
                                return samplesMemh(out.samples, digits, sink);
                              });
        !e.empty()) {
      return e;
    }
  }
  return "";
}

}  // namespace swlut
