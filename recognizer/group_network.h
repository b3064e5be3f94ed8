// The layout of every group's network, in one place: a convolution (stride 1,
// 5 x 5, 8 filters: the geometry the engine's group kernels are made for), a
// rectifier, max-pooling (2 x 2 windows, stride 2) and a
// dense layer with one output per class of the group.
#pragma once

#include <cstdint>

#include "dataset/training_file.h"
#include "engine/network.h"
#include "engine/random.h"
#include "engine/volume.h"

// Appends the four layers for input pictures of `inputSize`, drawing their
// initial weights (convolution first) from `random`.
void appendGroupLayers(Network& network, VolumeSize inputSize,
                       RandomSource& random = sharedRandomSource());

// How many numbers appendGroupLayers draws for the pictures of training
// records (32 x 32 x 3); found by building the layers once from a scratch
// source, so the shared source is left alone.
uint64_t groupLayerDraws();

// Appends the four layers for the samples' pictures. An empty set appends
// nothing and draws nothing (a group without records has no network).
void buildGroupNetwork(Network& network, const SampleSet& samples,
                       RandomSource& random = sharedRandomSource());
