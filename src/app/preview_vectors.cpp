/*
 * Turns one run of the scaler into a directory of text files: the coefficient tables, each plane
 * before, between and after the two passes, and a README that explains their layout. Everything is
 * first built in memory as name and text pairs. Only then are the paths checked against the run's
 * inputs, the files staged and the whole set committed. Failures come back as a message, and the
 * caller tells a path conflict from an I/O error by the usage flag.
 */
#include "app/preview_vectors.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "io/output_batch.h"
#include "lut/exports.h"

namespace swlut {

namespace {

// One sample a line in exactly `digits` upper-case hex digits, at address y W + x.
std::string samplesMemh(const std::vector<int32_t>& samples, int digits) {
  std::string text;
  text.reserve(samples.size() * static_cast<std::size_t>(digits + 1));
  char line[16];
  for (const int32_t v : samples) {
    // The mask cuts a negative value to its two's complement in the field, since %0*X pads but
    // never shortens: with 3 digits the mask is 0xFFF and -1 prints as FFF. Eight digits need
    // their own case because shifting a 32-bit value by 32 is undefined.
    const auto word =
        static_cast<uint32_t>(v) & (digits >= 8 ? 0xFFFFFFFFu : (1u << (4 * digits)) - 1);
    std::snprintf(line, sizeof line, "%0*X\n", digits, word);
    text += line;
  }
  return text;
}

std::string tableMemh(const VectorTable& t) {
  ExportSource source;
  source.fileName = t.label;
  source.program = std::string("swlut-preview ") + SWLUT_VERSION;
  return exportTable(t.contents, source, ExportFormat::kMemh);
}

}  // namespace

std::string writeVectors(const VectorRun& run, bool& usage) {
  usage = false;
  const std::string dir = run.directory;
  // An existing directory is accepted, so a run can be repeated into it. Only the last path
  // component is made; its parent must exist.
  if (::mkdir(run.directory, 0777) != 0 && errno != EEXIST) {
    return dir + ": cannot make the directory: " + std::strerror(errno);
  }
  struct File {
    std::string name;
    std::string text;
  };
  std::vector<File> files = {{"table_h.memh", tableMemh(run.horizontal)},
                             {"table_v.memh", tableMemh(run.vertical)}};
  if (run.chromaTables) {
    files.push_back({"table_chroma_h.memh", tableMemh(run.chromaHorizontal)});
    files.push_back({"table_chroma_v.memh", tableMemh(run.chromaVertical)});
  }
  // Rounds up to whole hex digits: depth 8 gives 2, depth 10 gives 13 / 4 = 3, depth 16 gives 4.
  const int digits = (run.depth + 3) / 4;
  const bool full = run.model.precision == Precision::kFull;
  std::string layout;
  for (const VectorPlane& p : run.planes) {
    // A chroma plane falls back to the main tables when the run has no separate chroma ones.
    const VectorTable& h = p.chroma && run.chromaTables ? run.chromaHorizontal : run.horizontal;
    const VectorTable& v = p.chroma && run.chromaTables ? run.chromaVertical : run.vertical;
    // Takes the same tables, model, depth and siting as scalePlane below; if the two calls
    // differed, the mid file would no longer lead to the out file.
    const BasicPlane<int32_t> mid = firstPass(p.input, p.outWidth, p.outHeight, h.table, v.table,
                                              run.model, run.depth, p.siting);
    std::vector<ScaleWorkspace> workspaces;
    const Plane16 out = scalePlane(p.input, p.outWidth, p.outHeight, h.table, v.table, run.model,
                                   run.depth, p.siting, workspaces);
    const std::vector<int32_t> in(p.input.samples.begin(), p.input.samples.end());
    const std::vector<int32_t> outSamples(out.samples.begin(), out.samples.end());
    files.push_back({p.name + "_in.memh", samplesMemh(in, digits)});
    // Whole sums can be negative or wider than a sample, so they get all 32 bits.
    files.push_back({p.name + "_mid.memh", samplesMemh(mid.samples, full ? 8 : digits)});
    files.push_back({p.name + "_out.memh", samplesMemh(outSamples, digits)});
    auto size = [](int w, int h) { return std::to_string(w) + " x " + std::to_string(h); };
    layout += "  " + p.name + "_in.memh   " + size(p.input.width, p.input.height) + "\n  " +
              p.name + "_mid.memh  " + size(mid.width, mid.height) + "\n  " + p.name +
              "_out.memh  " + size(out.width, out.height) + "\n";
  }
  std::string readme =
      "Vectors of the scaler model, written by swlut-preview " SWLUT_VERSION
      ", for a hardware testbench.\n\n"
      "Source: " +
      run.source + "\nSample depth: " + std::to_string(run.depth) +
      " bits\nModel: " + run.modelText + "\n" +
      (run.sitingText.empty() ? "" : "Chroma: " + run.sitingText + "\n") + "Tables: horizontal " +
      run.horizontal.label + ", vertical " + run.vertical.label +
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
      "(phase k, or 2k in a 64-phase table): tap 0 in bits 31..39, tap 1 in 20..30, tap 2 in "
      "9..19, tap 3 in 0..8, each sign and magnitude with the sign in the field's top bit.\n";
  files.push_back({"README.txt", std::move(readme)});

  std::vector<std::string> paths;
  // All paths are stored before any c_str() is taken below, because a growing vector moves its
  // strings and would leave those pointers dangling.
  for (const File& f : files) paths.push_back(dir + "/" + f.name);
  std::vector<NamedOutput> outputs;
  for (const std::string& p : paths) outputs.push_back({"--vectors", p.c_str()});
  // Checked before anything is staged; this is the only return that sets usage.
  if (const std::string conflict = outputConflict(outputs, run.inputs); !conflict.empty()) {
    usage = true;
    return conflict;
  }
  // All or nothing, as every output: each file staged complete beside its name first,
  // then the renames.
  OutputBatch batch;
  for (std::size_t k = 0; k < files.size(); ++k) {
    // The text is moved out, so files keeps only its names from here on. A failure returns before
    // the commit.
    if (const int e = batch.add(paths[k].c_str(), std::move(files[k].text)); e != 0) {
      return paths[k] + ": cannot write: " + std::strerror(e) + "; no vector file replaced";
    }
  }
  std::string failed;
  if (const std::string what = batch.commitOrSay(failed, "; no vector file replaced");
      !what.empty()) {
    return failed + ": " + what;
  }
  return "";
}

}  // namespace swlut
