// The program's name and its arguments after it, as the shim's main()
// received them (Windows programs read them from the C runtime's argument
// list instead).
#pragma once

#include <string>
#include <vector>

std::vector<std::string> winshimCommandArguments();

// The name the program was called by (argv[0]), "neuralnetwork" when there
// was none.
std::string winshimProgramName();
