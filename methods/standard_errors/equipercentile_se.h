#pragma once
// Delta-method standard errors of unsmoothed equipercentile equating under the random-groups
// design, for the discrete percentile ranks this program equates with.
//
// Sources: Lord (1982), "The standard error of equipercentile equating", Journal of Educational
// Statistics 7(3); Kolen and Brennan, Test Equating, Scaling, and Linking, chapter 7.
//
// The equating (equipercentile.h) takes the rank P(x) = F(x-1) + f(x)/2 of an X score, the first Y
// score j with G(j) > P, and e(x) = j - 1/2 + (P - G(j-1)) / g(j). Applying the delta method to
// that function of the two samples' proportions gives, with G* = G(j-1) and G = G(j):
//
//   Var e(x) = [ (P(1 - P) - f(x)/4) / NX + (P(1 - P) - (G - P)(P - G*) / g(j)) / NY ] / g(j)^2
//
// The Y term is Lord's. The X term is the exact variance of the sample's discrete rank,
// F(x-1) + f(x)/4 - P^2; Lord's P(1 - P) treats the rank as continuous and overstates the X part
// by f(x)/4: near the middle of a 40-item form, about 3% of the variance and 1.5% of the standard
// error. Where the
// equating mixes its uniform share a into a distribution (some score empty), both the rank and
// the located Y score move with the samples' proportions scaled by 1 - a, and the variances are
// taken that way, from the proportions before mixing.
//
// Limits. The equating is linear in the proportions only between two steps of Y's cumulative
// distribution; at each step its slope jumps from 1/g(k) to 1/g(k+1). Where samples put the rank
// on both sides of a step with a marked change of slope, the bootstrap's spread mixes the slopes
// and the formula, which sees one, can be far off; so it is near the scale's ends, where the
// equating is held to the real limits. Each score is therefore checked: the spread of Y's inverse
// cumulative function over a normal rank with mean P and standard deviation s = g(j) times the
// standard error (the spread of the sample's rank against Y's sample steps) must match its
// linear approximation s / g(j) within 0.5% (the bootstrap shows about twice the mismatch this
// idealised spread predicts, hence the margin). Second, (P - G*) / g(j) is a ratio, near-linear in
// the sample's g(j) only while that frequency's relative standard error is small; above 0.1
// (fewer than about 100 expected examinees at the score) its curvature adds several percent, and
// the score is marked too. Scores failing either check, in practice the tails, scores next to
// empty ones and ranks close to a step between frequencies that differ by a tenth or more, are
// marked deltaHolds = false. Elsewhere a bootstrap of large samples agrees with the formula
// within about 1%.

#include <cstddef>
#include <span>
#include <vector>

#include "methods/standard_errors/score_se.h"

namespace varrow {

// fX, fY: population relative frequencies over 0..nX-1 and 0..nY-1; NX, NY the sample sizes
// (> 0). The distributions are first treated exactly as equateEquipercentile treats them
// (normalised, with its 1e-6 uniform share mixed in when it would mix one). se receives nX
// entries.
void equipercentileSe(std::span<const double> fX, std::span<const double> fY, double NX, double NY,
                      std::span<ScoreSe> se);

// Where the rank of one X score falls on Y's cumulative proportions G: the rank P, the Y score j,
// G(j-1) (0 for j = 0) and the Y frequency g(j).
struct RankLocation {
  double P = 0.0;
  std::size_t j = 0;
  double below = 0.0;
  double g = 0.0;
};

// F, G: cumulative proportions of X and Y (as cumulativeProportions leaves them). x < F.size().
// The location the equating uses (equivalentsFromCumulative).
RankLocation locateRank(std::span<const double> F, std::span<const double> G, std::size_t x);

// The derivatives of e(x) with respect to the proportions of X (gradX, F.size() entries) and of
// Y (gradY, G.size() entries), at the location the equating uses. Both are overwritten. The
// derivatives are those of the equivalent as a function of unnormalised proportions whose totals
// stay 1, which is all the sampling covariances here allow.
void equipercentileGradient(std::span<const double> F, std::span<const double> G, std::size_t x,
                            std::span<double> gradX, std::span<double> gradY);

// The marking rule of the header above, for a rank located at `at` whose spread in proportion
// units is s, where the located Y frequency has the relative standard error frequencyCv.
bool linearisationHolds(const RankLocation& at, double s, double frequencyCv, std::span<const double> G);

// Lord's large-sample form, which the postsmoothing method weights its spline fit by: P the
// percentile rank of the score being equated, g and G the relative frequency and cumulative
// proportion of the located score on the other form, N1 the total of the form being equated, N2
// that of the other form. The terms that depend only on the totals are worked out once.
struct LordTotals {
  LordTotals(double N1, double N2)
      : N2(N2), inverseSum(1.0 / N1 + 1.0 / N2), emptyP(1.0 / (2.0 * N1)), emptyG(1.0 / (2.0 * N2)) {}
  double N2;
  double inverseSum;  // 1/N1 + 1/N2
  double emptyP;      // stands for a percentile rank below 1e-9
  double emptyG;      // stands for a relative frequency below 1e-9
};
// (1/N1 + 1/N2) P(1 - P) / g^2 - (G - P)(P - (G - g)) / (N2 g^3), with the continuous rank.
// A rank or frequency below 1e-9 stands in as 1/(2 N1) or 1/(2 N2), without the second term;
// a variance that rounding leaves below 0 gives 0.
double lordEquipercentileSe(double P, double g, double G, const LordTotals& totals);
double equipercentileStandardError(double P, double g, double G, double N1, double N2);

// Lord's form at every X score, as the postsmoothing method computes its fit weights: each count
// N w raised by 1e-9, ranks located at the first Y score whose cumulative proportion reaches them.
// The curve a result's bootstrap errors are read against. Empty when either distribution is.
std::vector<double> lordEquipercentileErrors(std::span<const double> xWeights, std::span<const double> yWeights,
                                             double xSampleSize, double ySampleSize);

}  // namespace varrow
