#pragma once
// Delta-method standard errors of equipercentile equating after log-linear presmoothing, under
// the random-groups design.
//
// Sources: Holland, King and Thayer (1989), the ETS technical report on the standard error of
// equating with log-linear presmoothing; Liou and Cheng (1995), "Asymptotic standard error of
// equipercentile equating", Journal of Educational and Behavioral Statistics 20(3).
//
// A converged maximum-likelihood fit keeps the sample's first D moments: with B the n x D matrix
// of the polynomial columns of degree 1..D, B'r = B'p. The fitted proportions r are therefore a
// smooth function of those moments, and the delta method gives
//
//   Cov(r) = (1/N) Sr B M^-1 (B' Sp B) M^-1 B' Sr,   M = B' Sr B,
//
// with Sr = diag(r) - r r' and Sp = diag(p) - p p' for the population p the samples are drawn
// from. When p is itself log-linear of degree D (Sp = Sr) this is Holland, King and Thayer's
// Sr B (B' Sr B)^-1 B' Sr / N; the general form is kept because the bootstrap draws from the
// population as given, which no fit reproduces exactly. The equating's gradient a with respect
// to the fitted proportions is that of the discrete equipercentile function (equipercentile_se.h),
// and Var e(x) = aX' Cov(rX) aX + aY' Cov(rY) aY.
//
// Limits. The fitted distributions are smooth and have no empty scores, but the equating is
// still piecewise linear in them, with a change of slope at each step of the fitted Y
// distribution, and in the tails, where a smooth fit falls off fast, neighbouring slopes differ
// by a fifth or more. Scores are checked and marked by the rule of equipercentile_se.h
// (linearisationHolds), with the fitted frequency's relative standard error taken from Cov(rY).
// The formula also assumes the fit of every sample converges to the moment-matching solution; a
// degree the samples cannot support (fits that stop at 30 iterations) is outside it.

#include <span>

#include "methods/standard_errors/score_se.h"

namespace varrow {

// fX, fY: population relative frequencies over 0..nX-1 and 0..nY-1; NX, NY the sample sizes
// (> 0); degreeX, degreeY the log-linear degrees, lowered to n - 1 as equatePresmoothed lowers
// them. The population's counts N f are fitted as a sample's would be. se receives nX entries.
// Returns false, with se untouched, where equatePresmoothed would fail on the population (a
// degree below 1, a saturated model, a fit without fitted counts) or storage runs out.
bool presmoothedEquipercentileSe(std::span<const double> fX, std::span<const double> fY, double NX, double NY,
                                 int degreeX, int degreeY, std::span<ScoreSe> se);

}  // namespace varrow
