// The reference engine's general network: an ordered list of layers of any
// kind in forward order, trained by the general step. The program itself
// trains the group network (engine/group_network.h); this one is what the
// tests and the benchmarks hold the group network's passes to.
#pragma once

#include <memory>
#include <utility>
#include <vector>

#include "engine/group_network.h"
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

// Runs every layer on the input; the answer is the last layer's output.
void forwardNetwork(Network& network, const Volume& input);

// One step of stochastic gradient descent on one sample. Returns 100 times the
// sum of |output - target| over the target elements above 0.5.
float trainStep(Network& network, const Volume& input, const Volume& target);

// The group network's four layers, copied in order; the copy's layers have
// not been fed.
Network networkOf(const GroupNetwork& group);

// Appends the four layers of a group network made by makeGroupNetwork, with
// its draws.
void appendGroupLayers(Network& network, VolumeSize picture = GroupLayout::PICTURE,
                       RandomSource& random = sharedRandomSource());
