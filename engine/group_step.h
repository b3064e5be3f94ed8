// The training step of a network laid out as every group's is: a
// convolution, a rectifier of its output, a max-pooling and a dense layer.
// It runs only the passes whose results something reads, one after the other
// in the order they run. Beside trainStep it leaves out one pass: the
// convolution's input gradient, the gradient with respect to the picture.
// No layer comes before the convolution to be handed it, no update reads it
// (the filters' update reads the filter gradients), and neither the networks
// file nor any line shows it. The rectifier's and the pooling's input
// gradients are made only on the way to the filter gradients, and not kept.
// So every weight, velocity, error figure and draw is what trainStep gives,
// and only those three volumes are left as they were.
#pragma once

#include "engine/network.h"

// True for a network of the four layers above, each fed the one before.
bool hasGroupLayout(const Network& network);

// trainStep for a network of the group layout, without the first layer's
// input gradient; any other network, or a sample it was not built for, goes
// to trainStep itself.
float groupTrainStep(Network& network, const Volume& input, const Volume& target);
