/*
 * Turns a subcommand's argument words into named values and positional words, and gives the tool
 * one way of reporting errors and of finishing standard output. parseOptions() checks words only
 * against the caller's list of known options; a value stays text until integerOption() reads it as
 * a number. Error lines go through reportLine(), which puts the tool's name in front. A failed
 * flush of standard output is remembered in a variable of the process, so that
 * finishStandardOutput() can still give the reason at the end.
 */
#include "tools/options.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/process.h"

std::optional<std::string> ParsedOptions::value(const std::string& name) const {
  auto it = values.find(name);
  if (it == values.end()) return std::nullopt;
  return it->second;
}

std::string toolName() {
  return programName().empty() ? std::string("nnet") : programName();
}

void reportLine(const char* command, const std::string& message) {
  // An empty command leaves out its space as well; the pointer is read, so it must not be null.
  std::fprintf(stderr, "%s%s%s: %s\n", toolName().c_str(), *command != '\0' ? " " : "", command,
               message.c_str());
}

namespace {

// Why standard output first failed in flushOutput; 0 while it has not.
int standardOutputErrno = 0;

// Whether a word after an option that takes a value is another option
// rather than that value: "--data --jobs 2" lacks the file. A value that
// starts so is given as "--data=--odd.bin" or "--data ./--odd.bin".
bool namesAnOption(const std::string& word) {
  return word.compare(0, 2, "--") == 0 || word == "-h";
}

}  // namespace

void flushOutput(std::FILE* file) {
  if (file == nullptr) return;
  errno = 0;
  // Only the first reason is kept, since later flushes of a failed stream may give another or
  // none.
  if (std::fflush(file) != 0 && file == stdout && standardOutputErrno == 0)
    standardOutputErrno = errno;
}

int printAndFinish(const char* command, const char* text) {
  // The result is not looked at here: a failed write marks the stream, and finishStandardOutput()
  // tests that mark.
  std::fputs(text, stdout);
  return finishStandardOutput(command);
}

int finishStandardOutput(const char* command) {
  // A write that failed earlier leaves the stream failed, and this flush
  // may then fail without a reason of its own.
  errno = 0;
  const bool flushed = std::fflush(stdout) == 0;
  const int code = errno != 0 ? errno : standardOutputErrno;
  // The flush can succeed although an earlier write was lost, so the stream's error mark counts
  // too.
  if (flushed && !std::ferror(stdout)) return 0;
  return reportError(command, std::string("standard output: ") +
                                  (code != 0 ? std::strerror(code) : "write failed"));
}

int reportError(const char* command, const std::string& message, int status) {
  reportLine(command, message);
  return status;
}

std::optional<ParsedOptions> parseOptions(int argc, char** argv,
                                          const std::vector<OptionSpec>& known) {
  const char* command = argc > 0 ? argv[0] : "";
  ParsedOptions parsed;
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // A lone "-" is shorter than two characters and so counts as positional, as does every word
    // after "--".
    if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
      parsed.positional.push_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    if (arg == "--help" || arg == "-h") {
      // Parsing goes on, so a bad option after --help still makes the whole call fail.
      parsed.help = true;
      continue;
    }
    if (arg.compare(0, 2, "--") != 0) {
      reportError(command,
                  "unknown option '" + arg + "' (see " + toolName() + " " + command + " --help)");
      return std::nullopt;
    }
    const size_t equals = arg.find('=');
    // For "--jobs=4" the sign is at 6, so 4 characters from position 2 give "jobs". Without a sign
    // the count is npos, which takes the rest of the word.
    const std::string name = arg.substr(2, equals == std::string::npos ? equals : equals - 2);
    const OptionSpec* option = nullptr;
    for (const OptionSpec& s : known)
      if (s.name == name) option = &s;
    if (option == nullptr) {
      reportError(command, "unknown option '--" + name + "' (see " + toolName() + " " + command +
                               " --help)");
      return std::nullopt;
    }
    if (parsed.values.count(name) != 0) {
      reportError(command, "option '--" + name + "' is given more than once");
      return std::nullopt;
    }
    if (!option->takesValue) {
      if (equals != std::string::npos) {
        reportError(command, "option '--" + name + "' takes no value");
        return std::nullopt;
      }
      parsed.values[name] = "";
      continue;
    }
    if (equals != std::string::npos) {
      // Cut at the first "=", so the value may hold further ones; "--name=" gives an empty value.
      parsed.values[name] = arg.substr(equals + 1);
    } else if (i + 1 < argc && !namesAnOption(argv[i + 1])) {
      // Steps over the value, so that the loop does not read it again as a word of its own. "-5"
      // is accepted here and left to the option's reader to judge.
      parsed.values[name] = argv[++i];
    } else {
      reportError(command, "option '--" + name + "' needs a value");
      return std::nullopt;
    }
  }
  return parsed;
}

bool integerOption(const ParsedOptions& options, const char* command, const std::string& name,
                   long low, long high, long& out) {
  const auto text = options.value(name);
  if (!text) return true;
  // The spellings of the training thread count's variable, and no other.
  const std::optional<uint64_t> number = wholeNumber(*text);
  // Compared with high before the cast, so a huge number cannot wrap into the range; high must not
  // be negative. The 0 only stands in until the next test, which checks the number itself again.
  const long v = number && *number <= static_cast<uint64_t>(high) ? static_cast<long>(*number) : 0;
  if (!number || *number > static_cast<uint64_t>(high) || v < low) {
    reportError(command, "option '--" + name + "' wants a whole number from " +
                             std::to_string(low) + " to " + std::to_string(high) + ", not '" +
                             *text + "'");
    return false;
  }
  out = v;
  return true;
}
