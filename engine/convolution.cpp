#include "engine/convolution.h"

#include <cmath>

#include "engine/kernel_variant.h"

namespace {

VolumeSize convolutionOutputSize(uint16_t stride, uint16_t kernelSize, int32_t filterCount,
                                 VolumeSize in) {
  return {(in.x - kernelSize) / stride + 1, (in.y - kernelSize) / stride + 1, filterCount};
}

ConvolutionShape shapeOf(const ConvolutionLayer& layer) {
  const VolumeView& in = layer.input;
  return {in.x,           in.y,
          in.z,           layer.kernelSize,
          layer.stride,   static_cast<int32_t>(layer.filters.size()),
          layer.output.x, layer.output.y};
}

bool isGroupConvolution(const ConvolutionShape& s) {
  using G = GroupConvolution;
  return s.inX == G::IN_X && s.inY == G::IN_Y && s.depth == G::DEPTH && s.kernelSize == G::KERNEL &&
         s.stride == G::STRIDE && s.filterCount == G::FILTERS && s.outX == G::OUT_X &&
         s.outY == G::OUT_Y;
}

// The group kernels take the filters as one pointer per filter.
struct GroupFilterPointers {
  const float* filters[GroupConvolution::FILTERS];
  GradientPair* grads[GroupConvolution::FILTERS];
  explicit GroupFilterPointers(ConvolutionLayer& layer) {
    for (int32_t k = 0; k < GroupConvolution::FILTERS; ++k) {
      filters[k] = layer.filters[k].data.data();
      grads[k] = layer.filterGradients[k].data.data();
    }
  }
};

// The group backward kernel multiplies weights by zeros where the plain loops
// leave terms out; that adds nothing only while every weight is finite.
bool filtersAreFinite(const ConvolutionLayer& layer) {
  for (const Volume& filter : layer.filters)
    for (float w : filter.data)
      if (!std::isfinite(w)) return false;
  return true;
}

}  // namespace

ConvolutionLayer::ConvolutionLayer(uint16_t stride_, uint16_t kernelSize_, int32_t filterCount,
                                   VolumeSize inputSize, RandomSource& random)
    : Layer(LayerKind::Convolution, inputSize,
            convolutionOutputSize(stride_, kernelSize_, filterCount, inputSize)),
      stride(stride_),
      kernelSize(kernelSize_) {
  const VolumeSize filterSize{kernelSize, kernelSize, inputSize.z};
  const float m = 1.0f / static_cast<float>(kernelSize * kernelSize * inputSize.z);
  filters.reserve(static_cast<size_t>(filterCount));
  for (int32_t k = 0; k < filterCount; ++k) {
    Volume filter(filterSize);
    for (int32_t x = 0; x < kernelSize; ++x)
      for (int32_t y = 0; y < kernelSize; ++y)
        for (int32_t z = 0; z < inputSize.z; ++z)
          filter.at(x, y, z) = (static_cast<float>(random.next()) * m) / 32767.0f;
    filters.push_back(std::move(filter));
  }
  filterGradients.assign(static_cast<size_t>(filterCount), GradientVolume(filterSize));
}

void forwardConvolution(ConvolutionLayer& layer) {
  const KernelTable& kernels = activeKernels();
  const ConvolutionShape shape = shapeOf(layer);
  if (kernels.groupConvolutionForward != nullptr && isGroupConvolution(shape)) {
    kernels.groupConvolutionForward(layer.input.data, GroupFilterPointers(layer).filters,
                                    layer.output.data.data());
    return;
  }
  kernels.convolutionForward(shape, layer.input.data, layer.filters.data(),
                             layer.output.data.data());
}

void backwardConvolution(ConvolutionLayer& layer, const Volume& nextGradient) {
  const KernelTable& kernels = activeKernels();
  const ConvolutionShape shape = shapeOf(layer);
  if (kernels.groupConvolutionBackward != nullptr && isGroupConvolution(shape) &&
      filtersAreFinite(layer)) {
    const GroupFilterPointers p(layer);
    kernels.groupConvolutionBackward(layer.input.data, p.filters, nextGradient.data.data(),
                                     layer.inputGradient.data.data(), p.grads);
    return;
  }
  kernels.convolutionBackward(shape, layer.input.data, layer.filters.data(),
                              nextGradient.data.data(), layer.inputGradient.data.data(),
                              layer.filterGradients.data());
}

void updateConvolution(ConvolutionLayer& layer) {
  const KernelTable& kernels = activeKernels();
  for (size_t k = 0; k < layer.filters.size(); ++k)
    kernels.convolutionUpdate(layer.filters[k].data.data(), layer.filterGradients[k].data.data(),
                              layer.filters[k].elementCount());
}

bool forwardConvolutionWithRelu(ConvolutionLayer& conv, ReluLayer& relu, const Volume& fed) {
  const KernelTable& kernels = activeKernels();
  if (kernels.groupConvolutionReluForward == nullptr) return false;
  const VolumeView previousInput = conv.input;
  conv.input = VolumeView(fed);
  if (!isGroupConvolution(shapeOf(conv)) || relu.output.size() != conv.output.size()) {
    conv.input = previousInput;
    return false;
  }
  relu.input = VolumeView(conv.output);
  kernels.groupConvolutionReluForward(conv.input.data, GroupFilterPointers(conv).filters,
                                      conv.output.data.data(), relu.output.data.data());
  return true;
}
