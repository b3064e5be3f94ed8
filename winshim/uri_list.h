// The paths in a text/uri-list, as drops and the clipboard carry lists of
// files. Platform-free, so that tests can feed it any list.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// One entry a line, in order. A file URI on this machine (no host, or
// "localhost") becomes its path, percent-decoded (UTF-8 bytes as they come).
// Any other URI stays as written, so that whoever opens it can say it is not
// a file here. Comment lines (#) and empty lines are skipped; lines end with
// CR LF or LF.
std::vector<std::string> pathsOfUriList(std::string_view list);
