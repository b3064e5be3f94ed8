// The per-kind dispatch through which the general network's passes reach
// each layer, with the kernels of the active variant.
#pragma once

#include "engine/layer.h"

// A kind outside 0..4 does nothing at all.
void forwardLayer(Layer& layer, const Volume& fed);
void backwardLayer(Layer& layer, const Volume& nextGradient);
void updateLayer(Layer& layer);

// `first` fed `fed` and `second` fed first's output, as two calls of
// forwardLayer would leave them, through one kernel entry where the two form
// a pair that has one (a convolution and a rectifier of its output's
// extents). Returns false, having changed nothing, for any other two layers;
// the caller then runs them one by one.
bool forwardLayerPair(Layer& first, Layer& second, const Volume& fed);

// The backward passes of `second` (handed nextGradient) and of `first`
// (handed second's input gradient), as two calls of backwardLayer would leave
// them, through one kernel entry where the two form a pair that has one (a
// rectifier and the max-pooling fed its output). Returns false, having
// changed nothing, for any other two layers.
bool backwardLayerPair(Layer& first, Layer& second, const Volume& nextGradient);
