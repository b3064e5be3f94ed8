// Variant 0 of the kernel table: the plain loops, the reference that every
// faster variant matches bit for bit. Each pass takes its sums in the loop
// order given in its comment, one rounded operation at a time.
#pragma once

#include "engine/kernel_table.h"

const KernelTable& plainKernels();

void plainConvolutionForward(const ConvolutionShape& s, const float* input, const Volume* filters,
                             float* output);
void plainConvolutionBackward(const ConvolutionShape& s, const float* input, const Volume* filters,
                              const float* nextGradient, float* inputGradient,
                              GradientVolume* filterGradients);
void plainConvolutionFilterGradients(const ConvolutionShape& s, const float* input,
                                     const float* nextGradient, GradientVolume* filterGradients);
void plainConvolutionUpdate(float* weights, GradientPair* gradients, int32_t count);

void plainReluForward(const float* input, float* output, int32_t count);
void plainReluBackward(const float* input, const float* nextGradient, float* inputGradient,
                       int32_t count);
void plainMaxPoolForward(const PoolShape& s, const float* input, float* output);
void plainMaxPoolBackward(const PoolShape& s, const float* input, const float* output,
                          const float* nextGradient, float* inputGradient);
void plainDropoutForward(const float* input, float* output, uint8_t* keepMask, int32_t count,
                         float keepProbability);
void plainDropoutBackward(const uint8_t* keepMask, const float* nextGradient, float* inputGradient,
                          int32_t count);

void plainDenseForward(const DenseShape& s, const float* input, const float* weights, float* sums,
                       float* output);
void plainDenseBackward(const DenseShape& s, const float* weights, const float* sums,
                        const float* nextGradient, GradientPair* gradients, float* inputGradient);
void plainDenseUpdate(const DenseShape& s, const float* input, float* weights,
                      GradientPair* gradients);
