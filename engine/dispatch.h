// The per-kind dispatch through which the network passes reach each layer.
#pragma once

#include "engine/layer.h"

// A kind outside 0..4 does nothing at all.
void forwardLayer(Layer& layer, const Volume& fed);
void backwardLayer(Layer& layer, const Volume& nextGradient);
void updateLayer(Layer& layer);

// `first` fed `fed` and `second` fed first's output, as two calls of
// forwardLayer would leave them, in one pass where the active kernels have
// one for the pair (a group convolution and its rectifier). Returns false,
// having changed nothing, where they have none; the caller then runs the
// layers one by one.
bool forwardLayerPair(Layer& first, Layer& second, const Volume& fed);
