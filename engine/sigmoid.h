// The logistic sigmoid of the dense layer and the exponential it rests on.
#pragma once

// 1 / (exp(-s) + 1) with the exponential in double precision, rounded to float.
float sigmoid(float s);

// Double-precision e^x, correctly rounded, computed with our own IEEE
// arithmetic so that every platform gives the same bits whatever its C
// library does.
double exactExp(double x);
