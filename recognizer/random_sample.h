// The picture Tab shows: a random record of the training file.
#pragma once

#include <string>

#include "dataset/training_file.h"
#include "recognizer/display_image.h"

// Copies a random record of the training file into the picture; one draw.
void showRandomSample(DisplayImage& image, const std::string& path = TRAINING_FILE_PATH);
