// How DrawTextA breaks a line of text that is wider than its rectangle.
#pragma once

#include <functional>
#include <string>
#include <vector>

// The lines that `text` (no newlines) makes at `width` pixels, each measured
// by `measure`: a line ends at the last space after which the next word no
// longer fits, and the spaces there start no line. A word wider than `width`
// alone is cut after its last character that fits (one at least). Text that
// fits is one line; empty text is one empty line.
std::vector<std::string> breakIntoLines(const std::string& text, int width,
                                        const std::function<int(const std::string&)>& measure);
