// The fast passes behind the layer dispatch. Each returns false where the
// active variant is Plain or has no kernel for the layer's kind and geometry;
// the dispatch then runs the plain pass.
#pragma once

#include "engine/layer.h"

bool forwardLayerFast(Layer& layer);
bool backwardLayerFast(Layer& layer, const Volume& nextGradient);
bool updateLayerFast(Layer& layer);
