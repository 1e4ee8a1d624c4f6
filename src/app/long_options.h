// The command lines of swlut-inspect and swlut-preview: GNU-style long options
// anywhere among the operands, with messages that name the argument at fault.
#pragma once

#include <span>
#include <string>
#include <vector>

namespace swlut {

struct LongOption {
  const char* name;      // without the leading "--"
  const char* argument;  // what its argument is ("a file name"), nullptr for none
  int id;
  char letter = '\0';  // a one-letter form ("-o FILE"), if it has one
};

struct ParsedOption {
  int id;
  const char* value;  // the argument, nullptr for an option without one
};

struct ParsedCommandLine {
  std::vector<ParsedOption> options;  // in the order given
  std::vector<const char*> operands;  // everything else; "-" is an operand
};

// Reads argv[1..]: "--name" or "--name=VALUE" (a unique prefix of a name will do),
// "--name VALUE" for an option that takes an argument, "-L VALUE" or "-LVALUE" for one
// with a letter, "--" to end the options. A word that starts with "-" and is none of
// these is an unknown option. Returns false
// with `error` set to the message for the user.
bool parseLongOptions(int argc, char* argv[], std::span<const LongOption> known,
                      ParsedCommandLine& parsed, std::string& error);

// Flushes standard output; when anything written there was lost, prints
// "PROGRAM: write error: REASON" on standard error and returns 1 in place of a
// status of 0.
int finishStandardOutput(const char* program, int status);

}  // namespace swlut
