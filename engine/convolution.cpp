/*
 * Builds a convolution layer with randomly drawn filters and runs its passes through a kernel
 * table. The functions here do no pixel arithmetic: they gather the extents with shapeOf and hand
 * the kernels raw pointers into the layer's storage. In a training step the forward pass fills the
 * output, a backward pass turns the gradient of that output into filter gradients, and the update
 * applies those to the filters. The backward passes read the input again, so it must still hold
 * what the forward pass saw.
 */
#include "engine/convolution.h"

#include "engine/pooling.h"

namespace {

VolumeSize convolutionOutputSize(uint16_t stride, uint16_t kernelSize, int32_t filterCount,
                                 VolumeSize in) {
  // Counts the positions at which the whole kernel fits, without padding. The division drops a
  // remainder: 32 wide with kernel 5 and stride 2 gives 27 / 2 + 1 = 14, and the last column is
  // never covered.
  return {(in.x - kernelSize) / stride + 1, (in.y - kernelSize) / stride + 1, filterCount};
}

ConvolutionShape shapeOf(const ConvolutionLayer& layer) {
  const VolumeView& in = layer.input;
  return {in.x,           in.y,
          in.z,           layer.kernelSize,
          layer.stride,   static_cast<int32_t>(layer.filters.size()),
          layer.output.x, layer.output.y};
}

}  // namespace

ConvolutionLayer::ConvolutionLayer(uint16_t stride_, uint16_t kernelSize_, int32_t filterCount,
                                   VolumeSize inputSize, RandomSource& random)
    : Layer(LayerKind::Convolution, inputSize,
            convolutionOutputSize(stride_, kernelSize_, filterCount, inputSize)),
      stride(stride_),
      kernelSize(kernelSize_) {
  const VolumeSize filterSize{kernelSize, kernelSize, inputSize.z};
  // Scales by the number of weights in a filter: for 3x3x3, m is 1/27, so a draw of 32767 becomes
  // a weight of about 0.037.
  const float m = 1.0f / static_cast<float>(kernelSize * kernelSize * inputSize.z);
  filters.reserve(static_cast<size_t>(filterCount));
  // The loop nesting fixes which draw lands in which weight, so reordering it changes the network
  // a given random sequence produces.
  for (int32_t k = 0; k < filterCount; ++k) {
    Volume filter(filterSize);
    for (int32_t x = 0; x < kernelSize; ++x)
      for (int32_t y = 0; y < kernelSize; ++y)
        for (int32_t z = 0; z < inputSize.z; ++z)
          filter.at(x, y, z) = (static_cast<float>(random.next()) * m) / 32767.0f;
    filters.push_back(std::move(filter));
  }
  // Kept parallel to filters: updateConvolution pairs the two by index and takes the element count
  // from the filter alone.
  filterGradients.assign(static_cast<size_t>(filterCount), GradientVolume(filterSize));
}

void forwardConvolution(const KernelTable& kernels, ConvolutionLayer& layer) {
  kernels.convolutionForward(shapeOf(layer), layer.input.data, layer.filters.data(),
                             layer.output.data.data());
}

void backwardConvolution(const KernelTable& kernels, ConvolutionLayer& layer,
                         const Volume& nextGradient) {
  kernels.convolutionBackward(shapeOf(layer), layer.input.data, layer.filters.data(),
                              nextGradient.data.data(), layer.inputGradient.data.data(),
                              layer.filterGradients.data());
}

void convolutionFilterGradients(const KernelTable& kernels, ConvolutionLayer& layer,
                                const Volume& nextGradient) {
  // The filters are not passed, because the weights matter only to the input gradient, which this
  // pass leaves out.
  kernels.convolutionFilterGradients(shapeOf(layer), layer.input.data, nextGradient.data.data(),
                                     layer.filterGradients.data());
}

void updateConvolution(const KernelTable& kernels, ConvolutionLayer& layer) {
  for (size_t k = 0; k < layer.filters.size(); ++k)
    kernels.convolutionUpdate(layer.filters[k].data.data(), layer.filterGradients[k].data.data(),
                              layer.filters[k].elementCount());
}

void forwardConvolutionWithRelu(const KernelTable& kernels, ConvolutionLayer& conv, ReluLayer& relu,
                                const Volume& fed) {
  // Both inputs are set before the kernel runs: shapeOf reads its extents from conv.input, and the
  // later backward pass reads both views. The volume fed must therefore outlive that pass.
  conv.input = VolumeView(fed);
  relu.input = VolumeView(conv.output);
  kernels.convolutionReluForward(shapeOf(conv), conv.input.data, conv.filters.data(),
                                 conv.output.data.data(), relu.output.data.data());
}

void convolutionFilterGradientsThroughPooling(const KernelTable& kernels, ConvolutionLayer& conv,
                                              const ReluLayer& relu, const MaxPoolLayer& pool,
                                              const Volume& nextGradient) {
  // Here relu.input is the convolution's output and pool.input the rectifier's, so the forward
  // values must still be in place. nextGradient is the gradient of the pooling's output.
  kernels.maxPoolReluFilterGradients(shapeOf(conv), shapeOf(pool), conv.input.data, relu.input.data,
                                     pool.input.data, pool.output.data.data(),
                                     nextGradient.data.data(), conv.filterGradients.data());
}
