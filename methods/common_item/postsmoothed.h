#pragma once
// Frequency-estimation equipercentile equating with cubic-spline postsmoothing in both
// directions, averaged: the random-groups postsmoothing (postsmooth.h) applied to the synthetic
// population's equating. Each direction's unsmoothed equivalents are the frequency-estimation
// ones (X onto Y; Y onto X is the same synthetic population equated the other way, which is
// frequency estimation with the groups' roles and weights exchanged), and the spline's weights
// are their delta-method standard errors (frequency_estimation_se.h) at the groups' sizes, in
// place of Lord's random-groups form. The fitted range and the tails are postsmooth.h's, on the
// synthetic distributions' percentile ranks.

#include <span>

#include "methods/common_item/joint_table.h"
#include "methods/postsmooth.h"

namespace varrow {

// p, q: the groups' joint tables as relative frequencies with the same anchor scores (positive
// totals); nP, nQ > 0 the sizes the standard errors are taken at; w1 in [0, 1]; S finite and
// >= 0; prCut as postsmooth.h. eq receives p.scores entries. Returns false, with eq untouched,
// when a form has fewer than two scores, the fitted range of either direction is empty, or a
// standard error in it is not a positive number. Throws std::bad_alloc.
bool equateFrequencyEstimationPostsmoothed(JointView p, double nP, JointView q, double nQ, double w1, double S,
                                           double prCut, std::span<double> eq);

}  // namespace varrow
