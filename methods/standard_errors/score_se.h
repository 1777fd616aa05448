#pragma once
// The result of an analytic standard error at one X raw score.

namespace varrow {

// se is the large-sample standard error of the Y equivalent of one X raw score, on the Y raw
// scale. deltaHolds is false where the linearisation behind se is known not to hold (see each
// function's header); se is then still filled but should not be shown as an error estimate.
struct ScoreSe {
  double se = 0.0;
  bool deltaHolds = true;
};

}  // namespace varrow
