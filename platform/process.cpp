/*
 * Keeps the program's name in one string and turns command-line text into values. setProgramName
 * cuts the name out of argv[0] and stores it; programName and programPrefix read the same string,
 * so their results depend on whether it has run. The number and argument functions keep no state.
 */
#include "platform/process.h"

#include <algorithm>

#ifdef _WIN32
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include "platform/file_system.h"
#endif

namespace {

std::string& storedName() {
  static std::string name;
  return name;
}

}  // namespace

void setProgramName(const char* argv0) {
  if (argv0 == nullptr) return;
  std::string name = argv0;
  const size_t slash = name.find_last_of(
#ifdef _WIN32
      "/\\:"
#else
      "/"
#endif
  );
  if (slash != std::string::npos) name.erase(0, slash + 1);
#ifdef _WIN32
  // A name that is nothing but ".exe" is kept whole; "nnet.EXE" becomes "nnet".
  if (name.size() > 4) {
    std::string tail = name.substr(name.size() - 4);
    for (char& c : tail)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (tail == ".exe") name.resize(name.size() - 4);
  }
#endif
  if (!name.empty()) storedName() = name;
}

const std::string& programName() {
  return storedName();
}

std::string programPrefix() {
  return storedName().empty() ? std::string() : storedName() + ": ";
}

std::optional<uint64_t> wholeNumber(const std::string& text) {
  if (text.empty()) return std::nullopt;
  constexpr uint64_t MOST = uint64_t{1} << 62;
  uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    // The test comes before the multiplication, so value * 10 + 9 cannot overflow 64 bits. Once at
    // MOST the value stays there, while later characters are still checked.
    value = value > MOST / 10 ? MOST : std::min(MOST, value * 10 + static_cast<uint64_t>(c - '0'));
  }
  return value;
}

#ifdef _WIN32

std::vector<std::string> commandLineArguments(int, char**) {
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> arguments;
  if (wide == nullptr) return arguments;
  for (int i = 1; i < count; ++i) arguments.push_back(utf8OfWide(wide[i]));
  LocalFree(wide);
  return arguments;
}

#else

std::vector<std::string> commandLineArguments(int argc, char** argv) {
  // With argc 0 there is no name to skip, and the range is empty.
  return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

#endif
