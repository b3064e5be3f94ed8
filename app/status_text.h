// The window's text line: the loading count, the answer, or why nothing
// trained, worded for the window's first size.
#pragma once

#include <cstdint>
#include <string>

#include "app/shell_core.h"

constexpr int32_t STATUS_TEXT_SIZE = 512;

struct StatusText {
  char text[STATUS_TEXT_SIZE];
};

// The path as the platform writes it.
std::string shownPath(std::string path);

// The line the window shows: the loading count, or the current answer.
StatusText composeStatusText(const RecognizerState& state);
// The same, except that a notice (why a picture given was not shown) comes
// first, in lines of the window's first width; and that once training is
// over without training data the line says so, on three lines so that the
// reason shows at the window's first size: "No training data:\nFILE\n
// (REASON)", the file as the platform writes paths and a long reason on two
// lines.
StatusText composeStatusText(const Shell& shell);

// "No training data: FILE (REASON)" on one line, as standard error and the
// box say it; empty while the file trains some network.
std::string noTrainingDataText(const Shell& shell);
