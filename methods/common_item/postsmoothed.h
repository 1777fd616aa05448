#pragma once
// Frequency-estimation and chained equipercentile equating with cubic-spline postsmoothing in
// both directions, averaged: the random-groups postsmoothing (postsmooth.h) applied to the
// common-item equatings. Each direction's unsmoothed equivalents are the method's own (X onto Y;
// Y onto X is the same method the other way: frequency estimation with the groups' roles and
// weights exchanged, which equates the same synthetic population, or the chain from Y through
// the anchor in Q to X in P), and the spline's weights are their delta-method standard errors
// (frequency_estimation_se.h, chained_equipercentile_se.h) at the groups' sizes, in place of
// Lord's random-groups form. The fitted range and the tails are postsmooth.h's, on the
// percentile ranks of the distribution being equated: the synthetic one for frequency
// estimation, the group's own for the chain.

#include <span>

#include "methods/common_item/joint_table.h"

namespace varrow {

enum class PostsmoothedEquating { frequencyEstimation, chained };

// p, q: the groups' joint tables as relative frequencies with the same anchor scores (positive
// totals); nP, nQ > 0 the sizes the standard errors are taken at; w1 in [0, 1] (frequency
// estimation only); S finite and >= 0; prCut as postsmooth.h. eq receives p.scores entries.
// Returns false, with eq untouched, when a form has fewer than two scores, the fitted range of
// either direction is empty, or a standard error in it is not a finite number. Throws
// std::bad_alloc.
bool equateCommonItemPostsmoothed(PostsmoothedEquating method, JointView p, double nP, JointView q, double nQ,
                                  double w1, double S, double prCut, std::span<double> eq);

}  // namespace varrow
