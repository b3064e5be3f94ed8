// Command-line options shared by the nnet subcommands: "--name VALUE" and
// "--name=VALUE" for options with a value, "--name" for flags, everything
// else positional ("--" ends the options). "--help" and "-h" are always known.
#pragma once

#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

struct OptionSpec {
  std::string name;  // without the leading "--"
  bool takesValue;
};

struct ParsedOptions {
  std::map<std::string, std::string> values;  // flags map to ""
  std::vector<std::string> positional;
  bool help = false;

  bool has(const std::string& name) const { return values.count(name) != 0; }
  std::optional<std::string> value(const std::string& name) const;
};

// Parses argv[1..argc-1] (argv[0] is the subcommand's name). On an unknown
// option, one given more than once, or a missing value (none follows, or the
// next word is an option: "--", "-h" or one that starts with "--"), writes
// one line to standard error and returns none; the caller exits with status 2.
std::optional<ParsedOptions> parseOptions(int argc, char** argv,
                                          const std::vector<OptionSpec>& known);

// Reads option `name` as a whole number within [low, high] into `out` (left
// as it was when the option is absent): decimal digits only, as
// wholeNumber (platform/process.h) reads them. On a bad value, writes one line to
// standard error and returns false.
bool integerOption(const ParsedOptions& options, const char* command, const std::string& name,
                   long low, long high, long& out);

// The tool's name as it was called, without its folder ("nnet" until main
// sets it).
std::string toolName();

// Writes "nnet COMMAND: MESSAGE" to standard error, with the tool's name as
// it was called (a warning or a summary; "nnet: MESSAGE" for an empty
// command).
void reportLine(const char* command, const std::string& message);

// The same for an error; returns `status`.
int reportError(const char* command, const std::string& message, int status = 1);

// Writes `text` to standard output and flushes it: 0, or 1 after a line that
// says why standard output could not be written.
int printAndFinish(const char* command, const char* text);

// Flushes standard output: 0, or 1 after a line that says why it could not be
// written (the reason of the first flushOutput that failed on it, when this
// flush finds none).
int finishStandardOutput(const char* command);

// Flushes `file` (nothing for null); when it is standard output and the
// flush fails, the reason is kept for finishStandardOutput.
void flushOutput(std::FILE* file);

// The exit status for a command line that cannot be used.
constexpr int USAGE_ERROR = 2;
