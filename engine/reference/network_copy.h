// A network's copy and the comparison of two networks bit for bit, for work
// that runs one network's training again on another (the kernel variants
// against the plain loops, say).
#pragma once

#include "engine/reference/network.h"

// A deep copy, layer by layer: parameters, gradients, velocities, outputs.
// The copy's layers have not been fed: the next forward pass feeds them.
Network cloneNetwork(const Network& source);

// True when both have the same layers and every weight, gradient, velocity,
// weighted sum, mask, output and input gradient has the same bits (so -0 and
// +0 differ, and a NaN equals only the same NaN).
bool sameNetworkState(const Network& a, const Network& b);
