#pragma once
// Log-linear presmoothing followed by equipercentile equating.
//
// Each form's counts are fitted by maximum likelihood with a log-linear model whose log expected
// count is a polynomial of degree D in the raw score (Holland and Thayer's polynomial log-linear
// smoothing). The fit is Newton-Raphson in its iteratively reweighted least-squares form, over
// discrete orthonormal polynomials of the score, each least-squares step solved by Cholesky. A
// converged fit keeps the total and the first D moments of the observed counts.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace varrow {

// nX = gX.size(), nY = gY.size(). NX, NY are the sample sizes; gX, gY relative frequencies
// (read only). Fits a log-linear model of the given degree to each form's counts and equates
// the fitted counts. Returns 1 when eq (nX entries) was filled, 0 on failure.
// Degrees above n - 1 are lowered to n - 1 for each form. Failures (eq then untouched): a degree
// below 1; a degree of n - 1 after lowering (the saturated model is not treated as a smoothing);
// storage unavailable; a fit that produced no fitted counts at all. A fit that stopped without
// converging still equates the counts of its last completed update.
int equatePresmoothed(double NX, double NY, std::span<const double> gX, std::span<const double> gY, int degreeX,
                      int degreeY, std::span<double> eq);

// What equatePresmoothed keeps from call to call when the caller owns it: each form's fit design
// (a pure function of the degree and the number of scores, so a kept design is the design that
// would be built) and the fit's working block. One workspace serves one thread.
struct PresmoothWorkspace {
  struct KeptDesign {
    int degree = 0;
    std::size_t n = 0;
    std::vector<double> design;
  };
  KeptDesign designs[2];
  std::vector<double> block;
};

// The same as above on the caller's workspace; storage it cannot get is a failure (0).
int equatePresmoothed(double NX, double NY, std::span<const double> gX, std::span<const double> gY, int degreeX,
                      int degreeY, std::span<double> eq, PresmoothWorkspace& workspace);

// One fit in progress. The design holds p = D + 1 columns of n entries each, column after column:
// column 0 is 1 at every score, column j = 1..D the orthonormal polynomial of degree j.
struct LogLinearFit {
  std::span<const double> design;
  std::span<const double> observed;  // y, n counts
  std::span<double> fitted;          // m, n fitted counts
  std::span<double> coefficients;    // beta, p entries
  double deviance = 0.0;             // G2 of the current fitted counts

  std::size_t n() const { return observed.size(); }
  std::size_t p() const { return coefficients.size(); }
};

// Fits the model of the given degree to the observed counts at the given scores (n = scores.size()
// entries each) and writes the fitted counts. coefficients needs at least degree + 1 entries and
// receives the coefficients of the last step. Returns the report:
//   k > 0  converged after k iterations;
//   -k     stopped after k = 30 iterations without meeting the convergence rule, or with a negative
//          final deviance; the fitted counts are those of the last update;
//   -1     a least-squares step failed (storage, or a normal matrix that is not positive definite),
//          or the -k case with k = 1;
//   0      the design could not be built (storage, or a degree below 1), or the model is saturated
//          (degree >= n - 1: fitted counts are then a copy of the observed ones, deviance 0).
// deviance receives the final G2 (NaN when no fitted counts were computed) unless the report is 0
// from the design. countsFitted, when given, is set to whether fitted holds counts computed by the
// fit: false for a report of 0 and for a -1 from the working storage or the first step.
std::int16_t fitLogLinear(int degree, std::span<const double> scores, std::span<const double> observed,
                          std::span<double> fitted, double& deviance, std::span<double> coefficients,
                          bool* countsFitted = nullptr);

// The same fit for the scores 0..n - 1 (n = observed.size()), on the design kept in
// workspace.designs[slot] (slot 0 or 1; built on the first call, kept while the degree and n
// stay) with workspace.block as its working storage, so that a replication loop allocates
// nothing once the workspace has served a first call. coefficients needs degree + 1 entries.
// Returns fitLogLinear's report; countsFitted as there. The saturated model (degree >= n - 1)
// reports 0 with fitted untouched.
std::int16_t fitLogLinearKept(int degree, std::span<const double> observed, std::span<double> fitted,
                              double& deviance, std::span<double> coefficients, PresmoothWorkspace& workspace,
                              int slot, bool& countsFitted);

// Storage iterateLogLinear needs for a fit of n scores and p coefficients.
std::size_t logLinearIterationStorage(std::size_t n, std::size_t p);

// fitLogLinear's iteration on any fit whose design is ready (column 0 all ones): a least-squares
// fit to the log counts (an empty score counted as one half), then Newton-Raphson steps until
// logLinearConverged or the 30th step. work needs logLinearIterationStorage(n, p) entries.
// fit.coefficients, fit.fitted and fit.deviance receive the result. Returns fitLogLinear's
// report; countsFitted is set to whether fit.fitted holds computed counts, steps to the number of
// Newton steps begun (a step whose least-squares solution failed counted).
std::int16_t iterateLogLinear(LogLinearFit& fit, std::span<double> work, bool& countsFitted, int& steps);

// Discrete orthogonal polynomials of degree 0..degree over the scores with equal weights, by the
// three-term recurrence P(j) = (x - alpha) P(j-1) - beta P(j-2), each column then scaled to unit
// Euclidean length. columns receives (degree + 1) * n values, column after column. Returns 0, or 1
// when storage is unavailable or the degree is outside 1..n - 1 (columns is then empty).
int buildOrthogonalDesign(int degree, std::span<const double> scores, std::vector<double>& columns);

// Weighted least squares of z (n entries) on the p = beta.size() design columns with weights w,
// by the normal equations and Cholesky. design holds p columns of n = z.size() entries. Writes
// the coefficients to beta. scratch needs p * p + n entries. Returns 1, or 0 when the normal
// matrix is not positive definite (beta then holds no solution).
int solveWeightedLeastSquares(std::span<const double> design, std::span<const double> z, std::span<const double> w,
                              std::span<double> beta, std::span<double> scratch);
// The same with its own scratch storage; returns 0 also when that storage is unavailable.
int solveWeightedLeastSquares(std::span<const double> design, std::span<const double> z, std::span<const double> w,
                              std::span<double> beta);

// From fit.coefficients computes the linear predictor eta (n entries), the fitted counts
// (exp(eta), exactly 0 at eta <= -700) and the deviance
// G2 = 2 * sum(y ln(y / m) - (y - m)), the logarithm left out where y or m is 0.
void updateLogLinearFit(LogLinearFit& fit, std::span<double> eta);

// The convergence rule, after each iteration: converged when G2 moved by less than 0.001 from
// previousDeviance; otherwise records G2 and the coefficients in the two arguments and reports
// convergence when no coefficient changed by a relative 1e-6 or more (relative to its previous
// value, or to 4.440892098500626e-10 when that is smaller in size). Returns nonzero when converged.
int logLinearConverged(const LogLinearFit& fit, double& previousDeviance, std::span<double> previousBeta);

// In place on the lower triangle of the p x p row-major matrix a (the upper triangle is neither
// read nor written): A = L L^T. Returns 0, or the 1-based index of the first pivot that is not
// positive.
int choleskyDecompose(std::span<double> a, std::size_t p);

// Solves L L^T x = b in place (p = b.size()) with the factor left in a by choleskyDecompose.
void choleskySolve(std::span<const double> a, std::span<double> b);

// Sum of a[k] * b[k] over k in index order; b needs at least a.size() entries.
double dotProduct(std::span<const double> a, std::span<const double> b);

// y[k] += alpha * x[k] over the first y.size() entries; x needs at least that many.
void addScaled(std::span<double> y, double alpha, std::span<const double> x);

}  // namespace varrow
