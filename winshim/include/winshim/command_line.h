// The program's arguments after its name, as the shim's main() received them
// (Windows programs read them from the C runtime's argument list instead).
#pragma once

#include <string>
#include <vector>

std::vector<std::string> winshimCommandArguments();
