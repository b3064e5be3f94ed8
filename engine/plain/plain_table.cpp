#include "engine/plain/plain_kernels.h"

const KernelTable& plainKernels() {
  static const KernelTable table = [] {
    KernelTable t{};
    t.convolutionForward = plainConvolutionForward;
    t.convolutionBackward = plainConvolutionBackward;
    t.convolutionUpdate = plainConvolutionUpdate;
    t.reluForward = plainReluForward;
    t.reluBackward = plainReluBackward;
    t.maxPoolForward = plainMaxPoolForward;
    t.maxPoolBackward = plainMaxPoolBackward;
    t.dropoutForward = plainDropoutForward;
    t.dropoutBackward = plainDropoutBackward;
    t.denseForward = plainDenseForward;
    t.denseBackward = plainDenseBackward;
    t.denseUpdate = plainDenseUpdate;
    return t;  // no kernels of one geometry: the general loops serve every layer
  }();
  return table;
}
