#include "app/export.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "io/output_batch.h"
#include "io/replace_file.h"
#include "io/sw_lut_file.h"
#include "lut/exports.h"
#include "swlut.h"

namespace swlut {

namespace {

constexpr const char* kProgram = "swlut-inspect";

// Flushes first so that buffered output comes before the message, and returns the status so that a
// caller can report and leave in one statement.
int fail(int status, const std::string& message) {
  std::fflush(stdout);
  std::fprintf(stderr, "%s: %s\n", kProgram, message.c_str());
  return status;
}

// What a regular file at `path` holds now, or nothing for anything else.
bool readBack(const char* path, std::string& bytes) {
  struct stat st {};
  // A pipe or device is turned away before the open, which could block on a pipe. stat follows
  // symbolic links, so a link to a regular file is read.
  if (stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buffer[65536];
  for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;)
    bytes.append(buffer, static_cast<std::size_t>(n));
  close(fd);
  return true;
}

bool readsAs(const std::string& text, ExportFormat format, const std::vector<uint64_t>& words) {
  std::vector<uint64_t> read;
  // The vectors are compared whole, so a missing or extra word fails as well as a changed one.
  return parseExport(text, format, read) && read == words;
}

}  // namespace

int exportTable(const char* formatName, const char* output, const char* file) {
  const auto format = exportFormatNamed(formatName);
  if (!format) {
    return fail(2, std::string("unknown export format '") + formatName + "'; the formats are " +
                       kExportFormatNames);
  }
  const bool toStandardOutput = output == nullptr || std::strcmp(output, "-") == 0;
  if (*format == ExportFormat::kBin && toStandardOutput && isatty(STDOUT_FILENO)) {
    return fail(2, "--export bin writes binary; standard output is a terminal (use -o FILE)");
  }
  const bool fromStandardInput = std::strcmp(file, "-") == 0;
  if (!toStandardOutput && !fromStandardInput && sameFile(output, file)) {
    return fail(2, std::string("-o '") + output + "' is the file to export; not overwritten");
  }
  // Nor is any other table replaced by an export (-o forgotten before its name).
  if (!toStandardOutput) {
    if (const std::string conflict = outputConflict({{"-o", output}}, {}); !conflict.empty()) {
      return fail(2, conflict);
    }
  }
  // Only from a table the strict reader accepts, whose phases all sum to 256.
  SwLutContents contents;
  std::string error;
  const bool read = fromStandardInput ? readSwLutFrom(STDIN_FILENO, contents, error)
                                      : readSwLutFile(file, contents, error);
  if (!read) return fail(1, std::string(file) + ": " + error);
  DecodedSwLut decoded;
  decodeSwLut(contents, decoded);
  if (const std::string sums = phaseSumDefect(decoded); !sums.empty()) {
    return fail(1, std::string(file) + ": " + sums + "; not exported");
  }
  ExportSource source{file, false, 0, 0, std::string(kProgram) + " " + SWLUT_VERSION};
  // Standard input has no name to parse, so both flags stay false for it. madeAsNamed runs only
  // once the name has supplied a cut-off and gain.
  source.nameStates = !fromStandardInput && parseSwLutName(file, source.cutOff, source.gain);
  source.madeAsNamed = source.nameStates && madeAsNamed(contents, source.cutOff, source.gain);
  // The argument types select the overload that takes the contents, not this function.
  const std::string text = swlut::exportTable(contents, source, *format);
  const std::vector<uint64_t> words = exportWords(contents);
  const char* target = toStandardOutput ? "standard output" : output;
  if (!readsAs(text, *format, words)) {
    return fail(1,
                std::string(target) + ": the export does not read back as the table; not written");
  }
  if (toStandardOutput) {
    // The result is not tested here: a failed write sets the stream's error flag, which
    // finishStandardOutput turns into a failing status.
    std::fwrite(text.data(), 1, text.size(), stdout);
    return 0;
  }
  if (const int e = writeOutputFile(output, text.data(), text.size()); e != 0) {
    return fail(1, std::string("cannot write '") + output + "': " + std::strerror(e));
  }
  // The check after writing: what is in the file now must read back as the table.
  std::string written;
  if (readBack(output, written) && !readsAs(written, *format, words)) {
    unlink(output);
    return fail(
        1, std::string(output) + ": what was written does not read back as the table; removed");
  }
  return 0;
}

}  // namespace swlut
