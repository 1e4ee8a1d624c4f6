/*
 * Splits argv into options and operands in one pass, or stops at the first bad word with a message
 * for the user. Words with two dashes go through findOption, which resolves shortened names, and
 * words with one dash are matched by letter. Each match is stored as the option's id with a
 * pointer into argv, so argv must outlive the result. finishStandardOutput belongs at the end of a
 * run, once the program has its status.
 */
#include "app/long_options.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace swlut {

namespace {

std::string quoted(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('\'');
  out.append(text);
  out.push_back('\'');
  return out;
}

// The option `name` names: exactly, or as the only one it is a prefix of, or as the
// shortest of those when that one begins all the others (so that "--fi" stays --fit
// beside a later --fit-set).
const LongOption* findOption(std::string_view name, std::span<const LongOption> known,
                             bool& ambiguous) {
  const LongOption* shortest = nullptr;
  int prefixes = 0;
  for (const LongOption& option : known) {
    if (name == option.name) return &option;
    if (!name.empty() && std::string_view(option.name).starts_with(name)) {
      if (shortest == nullptr || std::strlen(option.name) < std::strlen(shortest->name)) {
        shortest = &option;
      }
      ++prefixes;
    }
  }
  // With fit, fit-set and frame known, "fi" matches the first two and passes, since fit-set begins
  // with fit. "f" also matches frame, which does not begin with fit, so it is ambiguous.
  if (prefixes > 1) {
    for (const LongOption& option : known) {
      if (std::string_view(option.name).starts_with(name) &&
          !std::string_view(option.name).starts_with(shortest->name)) {
        ambiguous = true;
        return nullptr;
      }
    }
  }
  ambiguous = false;
  return shortest;
}

std::string unknownOption(std::string_view word, std::span<const LongOption> known) {
  std::string text = "unknown option " + quoted(word);
  // "-table" is most likely "--table" with a dash missing.
  bool ambiguous = false;
  if (word.size() > 2 && word[1] != '-') {
    if (const LongOption* meant = findOption(word.substr(1), known, ambiguous)) {
      text += " (did you mean '--" + std::string(meant->name) + "'?)";
    }
  }
  return text;
}

}  // namespace

bool parseLongOptions(int argc, char* argv[], std::span<const LongOption> known,
                      ParsedCommandLine& parsed, std::string& error) {
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view word = argv[i];
    if (optionsEnded || word == "-" || !word.starts_with('-')) {
      parsed.operands.push_back(argv[i]);
      continue;
    }
    if (word == "--") {
      optionsEnded = true;
      continue;
    }
    if (!word.starts_with("--")) {
      const LongOption* lettered = nullptr;
      for (const LongOption& option : known) {
        if (option.letter != '\0' && word[1] == option.letter) lettered = &option;
      }
      // Letters cannot be bundled: text after the letter is taken as its argument, so an option
      // without one must stand alone.
      if (lettered == nullptr || (word.size() > 2 && lettered->argument == nullptr)) {
        error = unknownOption(word, known);
        return false;
      }
      const char* value = nullptr;
      if (lettered->argument != nullptr) {
        if (word.size() > 2) {
          value = argv[i] + 2;
        } else if (i + 1 < argc) {
          value = argv[++i];
        } else {
          error = std::string("option needs ") + lettered->argument + ": " + quoted(word);
          return false;
        }
      }
      parsed.options.push_back({lettered->id, value});
      continue;
    }
    // For "--size=4x4" equals is 6, which leaves 4 characters for the name after the dashes.
    // Without "=" the length stays npos and the name runs to the end.
    const std::size_t equals = word.find('=');
    const std::string_view name =
        word.substr(2, equals == std::string_view::npos ? equals : equals - 2);
    bool ambiguous = false;
    const LongOption* option = findOption(name, known, ambiguous);
    if (option == nullptr) {
      error = ambiguous ? "option " + quoted(word.substr(0, equals)) + " is ambiguous"
                        : "unknown option " + quoted(word.substr(0, equals));
      return false;
    }
    const std::string full = std::string("--") + option->name;
    const char* value = nullptr;
    if (equals != std::string_view::npos) {
      if (option->argument == nullptr) {
        error = "option " + quoted(full) + " takes no argument";
        return false;
      }
      value = argv[i] + equals + 1;
    } else if (option->argument != nullptr) {
      if (i + 1 == argc) {
        error = std::string("option needs ") + option->argument + ": " + quoted(full);
        return false;
      }
      // The next word is taken whatever it looks like, even when it starts with a dash.
      value = argv[++i];
    }
    parsed.options.push_back({option->id, value});
  }
  return true;
}

int finishStandardOutput(const char* program, int status) {
  const bool flushed = std::fflush(stdout) == 0;
  // Copied at once, as a later library call may change errno. When the flush succeeds but ferror
  // is set, an earlier write failed and its reason is no longer known, so that message gives none.
  const int error = errno;
  if (flushed && !std::ferror(stdout)) return status;
  if (flushed) {
    std::fprintf(stderr, "%s: write error\n", program);
  } else {
    std::fprintf(stderr, "%s: write error: %s\n", program, std::strerror(error));
  }
  return status == 0 ? 1 : status;
}

}  // namespace swlut
