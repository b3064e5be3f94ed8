// The process as every front end meets it: the name it was called by, which
// begins each line it writes on standard error, its command line in UTF-8,
// and whole numbers as a user types them (a command-line option or an
// environment variable).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Takes the name from argv[0], without its folder (and, on Windows, without
// ".exe"); once, at the start of main. Until then the name is empty.
void setProgramName(const char* argv0);

// The name set, or empty.
const std::string& programName();

// "NAME: " for the start of a line on standard error; empty while no name is
// set.
std::string programPrefix();

// The value of `text` when it is a whole number written in decimal digits
// only (no sign, no spaces, leading zeros allowed); values above 2^62 are
// taken as 2^62. None for anything else, the empty text too.
std::optional<uint64_t> wholeNumber(const std::string& text);

// The process's arguments after its name, in UTF-8: on Windows read from the
// wide command line (the C runtime's argv holds the code page's letters, and
// "?" for any other); `argv` itself elsewhere.
std::vector<std::string> commandLineArguments(int argc, char** argv);
