// Builds the network of one group (convolution 5x5x8, rectifier,
// max-pooling 2/2, dense 5) and trains it on all of the group's samples.
#pragma once

#include <cstdio>
#include <string>

#include "dataset/training_file.h"
#include "engine/network.h"

constexpr int32_t TRAINING_STEPS = 100000;
constexpr int32_t PROGRESS_INTERVAL = 1000;

// Appends the four layers, drawing their initial weights (convolution first).
// An empty set appends nothing and draws nothing.
void buildGroupNetwork(Network& network, const SampleSet& samples);

// Whole passes over the samples until at least TRAINING_STEPS steps, writing
// "case %d err=%f\n" to `progress` every PROGRESS_INTERVAL steps. Draws nothing.
void trainOnSamples(Network& network, const SampleSet& samples, std::FILE* progress);

// Load, build and train, with progress lines on standard output.
void trainGroupNetwork(Network& network, int32_t group,
                       const std::string& path = TRAINING_FILE_PATH);
