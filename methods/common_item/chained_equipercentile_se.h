#pragma once
// Delta-method standard errors of the unsmoothed chained equipercentile equating
// (chained_equipercentile.h): the large-sample method of Lord (1982) and Kolen and Brennan, Test
// Equating, Scaling, and Linking, chapter 7, applied to each link and combined by the chain rule.
// Our own derivation.
//
// The equating is e(x) = e_Q(v(x)): v(x) the equipercentile equivalent of x on the anchor in P
// (X's distribution f_P onto V's h_P, both margins of P's one sample), e_Q the equivalent in Q of
// the point v, through its percentile rank R(v) in h_Q and then Y's g_Q. With a(x') and c(u) the
// derivatives of v(x) with respect to f_P(x') and h_P(u) (the random-groups gradient of
// equipercentile_se.h), j the anchor score whose unit interval holds v and t = v - j + 1/2,
// k the Y score where R is located and b(y') the derivatives of e with respect to g_Q(y') there:
//   d_P(x', u) = (h_Q(j) / g_Q(k)) (a(x') + c(u))
//   d_Q(y', u) = b(y') + r(u) / g_Q(k),   r(u) = 1 for u < j, t for u = j, 0 above,
// and Var e(x) ~ [sum pi_P d_P^2 - (sum pi_P d_P)^2] / nP + [the same over Q] / nQ, the groups'
// samples multinomial and independent. The two margins of P come from the same examinees, so
// the P term is taken over P's joint cells, not as two independent margins. Where v falls beyond
// V's scale, R does not move with h_Q and e stays at Y's end; the derivatives there are those.
//
// Where the formula holds: the rule of equipercentile_se.h applied to each link (the P link at
// its own spread, the Q link at that of e), with the located frequency's relative error from its
// own group's size; the score is marked only where both hold.

#include <span>

#include "methods/common_item/joint_table.h"
#include "methods/standard_errors/score_se.h"

namespace varrow {

// Fills se (p.scores entries). p and q: the population joint tables as relative frequencies with
// the same anchor scores, each with a positive total; nP, nQ > 0.
void chainedEquipercentileSe(JointView p, double nP, JointView q, double nQ, std::span<ScoreSe> se);

}  // namespace varrow
