// The line `nnet classify` prints for one picture, also shown by the web
// page for a picture of the visitor's own.
#pragma once

#include <string>
#include <vector>

#include "recognizer/classification.h"
#include "recognizer/evaluation.h"

// The path, the Enter answer's label, score (four decimals), group and
// class ("-", 0.0000, -1 and -1 when no network answers), then the label and
// score of the next best of `ranked` until `answers` are given, tab-separated,
// with a newline.
std::string answerLineFor(const std::string& path, const ClassAnswer& answer,
                          const std::vector<RankedAnswer>& ranked, long answers);
