// Helpers shared by the engine tests: a private picture generator,
// bit-pattern checks and the four-layer group network.
#pragma once

#include <bit>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "engine/constants.h"
#include "engine/convolution.h"
#include "engine/dense.h"
#include "engine/pooling.h"
#include "engine/random.h"
#include "engine/reference/dropout.h"
#include "engine/reference/network.h"
#include "tests/support/shared_random.h"

// Our own generator for test pictures (xorshift32), so that making data never
// disturbs the shared source.
struct PictureRng {
  uint32_t state;
  explicit PictureRng(uint32_t seed) : state(seed) {}
  uint32_t next() {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
  }
  // A float in [lo, hi), made from 24 random bits.
  float uniform(float lo, float hi) {
    return lo + (hi - lo) * (static_cast<float>(next() >> 8) / 16777216.0f);
  }
};

inline uint32_t bitsOf(float f) {
  return std::bit_cast<uint32_t>(f);
}

inline Volume volumeOf(VolumeSize size, std::initializer_list<float> values) {
  Volume v(size);
  int32_t e = 0;
  for (float f : values) v[e++] = f;
  return v;
}

inline Volume randomVolume(VolumeSize size, PictureRng& rng, float lo, float hi) {
  Volume v(size);
  for (float& f : v.data) f = rng.uniform(lo, hi);
  return v;
}

// A one-hot target of five classes.
inline Volume oneHot(int32_t hot) {
  Volume t({CLASSES_PER_GROUP, 1, 1});
  for (int32_t e = 0; e < CLASSES_PER_GROUP; ++e) t[e] = e == hot ? 1.0f : 0.0f;
  return t;
}

// The layers every group trains (convolution, rectifier, max-pooling, dense)
// as a general network of the reference engine.
struct GeneralGroupNetwork {
  Network network;
  ConvolutionLayer* conv;
  ReluLayer* relu;
  MaxPoolLayer* pool;
  DenseLayer* dense;

  GeneralGroupNetwork() {
    appendGroupLayers(network, {32, 32, 3});
    conv = &static_cast<ConvolutionLayer&>(layerAt(network, 0));
    relu = &static_cast<ReluLayer&>(layerAt(network, 1));
    pool = &static_cast<MaxPoolLayer&>(layerAt(network, 2));
    dense = &static_cast<DenseLayer&>(layerAt(network, 3));
  }
};
