// A network is an ordered list of layers in forward order; a bank holds the
// twenty group networks.
#pragma once

#include <array>
#include <memory>
#include <utility>
#include <vector>

#include "engine/constants.h"
#include "engine/layer.h"

// Owns one layer of any kind; the deleter remembers the concrete record type.
using LayerPtr = std::unique_ptr<Layer, void (*)(Layer*)>;

struct Network {
  std::vector<LayerPtr> layers;
};

template <class L>
L& appendLayer(Network& network, L&& layer) {
  using Record = std::remove_cvref_t<L>;
  Record* owned = new Record(std::forward<L>(layer));
  network.layers.emplace_back(owned, [](Layer* l) { delete static_cast<Record*>(l); });
  return *owned;
}

inline int32_t layerCount(const Network& network) {
  return static_cast<int32_t>(network.layers.size());
}
inline Layer& layerAt(Network& network, int32_t position) {
  return *network.layers[position];
}
inline Layer& lastLayer(Network& network) {
  return *network.layers.back();
}

struct NetworkBank {
  std::array<Network, GROUP_COUNT> networks;
  Network& network(int32_t group) { return networks[static_cast<size_t>(group)]; }
};

// Runs every layer on the input; the answer is the last layer's output.
void forwardNetwork(Network& network, const Volume& input);

// One step of stochastic gradient descent on one sample. Returns 100 times the
// sum of |output - target| over the target elements above 0.5.
float trainStep(Network& network, const Volume& input, const Volume& target);

// A step's error figure from its output's difference from the target: 100
// times the sum of |difference| over the target elements above 0.5.
float stepError(const Volume& difference, const Volume& target);
