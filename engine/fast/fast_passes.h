// The fast passes behind the layer dispatch. Each returns false where the
// active variant is Plain or has no kernel for the layer's kind and geometry;
// the dispatch then runs the plain pass.
#pragma once

#include "engine/layer.h"

bool forwardLayerFast(Layer& layer);
bool backwardLayerFast(Layer& layer, const Volume& nextGradient);
bool updateLayerFast(Layer& layer);

// A convolution layer and the rectifier it feeds, in one pass: `conv` reads
// `fed` and `relu` reads the convolution's output, exactly as two calls of
// forwardLayer would leave them. Returns false, having changed nothing, where
// the pair has no fused kernel; the caller then runs the layers one by one.
bool forwardConvolutionReluFast(Layer& conv, Layer& relu, const Volume& fed);
