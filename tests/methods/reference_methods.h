#pragma once
// The equating methods as they were first written, plainly, before their inner loops were tuned
// for speed. Tests hold the tuned methods to these results bit for bit.

#include <cstdint>
#include <span>
#include <vector>

#include "methods/dvector.h"
#include "methods/log_linear.h"

namespace varrow::reference {

void fitSmoothingSpline(int lo, int hi, const DVector& x, const DVector& y, const DVector& dy, double S, DVector& a,
                        DVector& b, DVector& c, DVector& d);

std::int16_t equatePostsmoothed(int loX, int hiX, int loY, int hiY, double NX, double NY, std::span<const double> gX,
                                std::span<const double> gY, std::span<const std::span<double>> outputs,
                                std::span<const double> S, double prCut);

std::int16_t fitLogLinear(int degree, std::span<const double> scores, std::span<const double> observed,
                          std::span<double> fitted, double& deviance, std::span<double> coefficients,
                          bool* countsFitted = nullptr);

int equatePresmoothed(double NX, double NY, std::span<const double> gX, std::span<const double> gY, int degreeX,
                      int degreeY, std::span<double> eq);

int equateEquipercentile(std::span<const double> fX, std::span<const double> fY, std::span<double> eq);

void equipercentileEquate(double yMin, double yInc, std::span<double> fX, std::span<double> fY, double tol,
                          std::span<double> eq);

}  // namespace varrow::reference
