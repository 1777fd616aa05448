#pragma once
// The standard error of kernel equating for random groups (von Davier, Holland and Thayer, 2004,
// chapter 5 and 7, the delta method as we read it): SEE(x) = || J_e C ||, where C holds the
// presmoothing's C matrices (C C^T the asymptotic covariance of the presmoothed probabilities) of
// the two independent samples, and J_e the derivatives of e(x) = G_hY^-1(F_hX(x)) with respect
// to the probabilities of X and of Y at fixed bandwidths, the continuization's mean and variance
// following the probabilities.

#include <span>

namespace varrow {

// The C matrix of a polynomial log-linear presmoothing of the given degree fitted to a sample of
// size N with fitted probabilities r (n entries, summing to 1): with B the design's polynomial
// columns of degree 1..degree, each centred at its mean under r, C = D_r^(1/2) Q / sqrt(N), where
// Q (n x degree, orthonormal columns) spans D_r^(1/2) B. Then C C^T = D_r B (B^T D_r B)^-1 B^T D_r
// / N, the covariance of the fitted probabilities. c receives n * degree values, column after
// column. At degree n - 1, the saturated model, C C^T is the multinomial covariance
// (D_r - r r^T) / N. Returns false (c then undefined) when the degree is outside 1..n - 1, when r
// has fewer than degree + 1 positive entries (the columns are then dependent) or when storage is
// unavailable.
bool logLinearCMatrix(std::span<const double> r, int degree, double N, std::span<double> c);

// SEE of the kernel equating of X to Y at the bandwidths hX, hY, with presmoothing of the given
// degrees on samples of sizes NX and NY; rX and rY are the presmoothed (or population)
// probabilities. see receives nX values. Returns false when a C matrix or the equating cannot be
// had (see is then untouched).
//
// C C^T is the fit's covariance when the samples come from a distribution the model of that
// degree reproduces. Given pX (nX entries) or pY (nY entries), the distribution the samples are
// drawn from, with rX or rY its presmoothing, the covariance is taken without that assumption,
// as a fit that keeps the first D moments of a sample from p varies: C S C^T, where S is the
// covariance under p of the functions sqrt(N) C / r (the identity when p = r). Where the model
// fits p poorly, in the tails of a form, the two differ by several percent.
bool kernelEquatingSee(std::span<const double> rX, std::span<const double> rY, int degreeX, int degreeY, double NX,
                       double NY, double hX, double hY, std::span<double> see, std::span<const double> pX = {},
                       std::span<const double> pY = {});

}  // namespace varrow
