#include "methods/postsmooth.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

#include "methods/postsmooth_detail.h"
#include "methods/standard_errors/equipercentile_se.h"

namespace varrow {

FormSummary::FormSummary(int hi)
    : hi(hi), count(dvector(0, hi)), rel(dvector(0, hi)), cum(dvector(0, hi)), pr(dvector(0, hi)) {}

void scoreSummary(FormSummary& form) {
  const int hi = form.hi;
  for (int i = 0; i <= hi; ++i) form.count[i] = form.count[i] + 1e-9;
  double total = 0.0;
  for (int i = 0; i <= hi; ++i) total = total + form.count[i];
  form.total = total;
  for (int i = 0; i <= hi; ++i) form.rel[i] = form.count[i] / total;
  form.cum[0] = form.rel[0];
  for (int i = 1; i <= hi; ++i) form.cum[i] = form.rel[i] + form.cum[i - 1];
  form.pr[0] = form.rel[0] * 0.5;
  for (int i = 1; i <= hi; ++i) form.pr[i] = form.rel[i] * 0.5 + form.cum[i - 1];
}

DirectionResult::DirectionResult(int hi) : hi(hi), equivalent(dvector(0, hi)), standardError(dvector(0, hi)) {}

void unsmoothedWithErrors(const FormSummary& from, const FormSummary& to, double prCut, DirectionResult& out) {
  const int hi = from.hi;
  const int hiTo = to.hi;
  const LordTotals totals(from.total, to.total);
  // Percentile ranks rise with the score, and then each search may go on from where the last
  // one ended: a score passed over for a lower rank has its cumulative proportion below this one.
  double lastP = -std::numeric_limits<double>::infinity();
  int searchFrom = 1;
  for (int i = 0; i <= hi; ++i) {
    const double P = from.pr[i];
    if (!(P >= lastP)) searchFrom = 1;
    lastP = P;
    int k = 0;
    // A one-score form has cum[0] = 1; a P rounded just above it still belongs to score 0.
    if (P <= to.cum[0] || hiTo == 0) {
      out.equivalent[i] = -0.5 + P / to.rel[0];
    } else {
      k = searchFrom;
      while (k < hiTo && !(to.cum[k] >= P)) ++k;
      searchFrom = k;
      out.equivalent[i] = k - 0.5 + (P - to.cum[k - 1]) / to.rel[k];
    }
    out.standardError[i] = lordEquipercentileSe(P, to.rel[k], to.cum[k], totals);
  }

  int low = 0;
  while (low <= hi && !(from.pr[low] > prCut)) ++low;
  int top = 0;
  while (top <= hi && from.pr[hi - top] >= 1.0 - prCut) ++top;
  out.low = low;
  out.top = top;
  out.high = hi - top;
}

double invertCubicPiece(double a, double b, double c, double d, double E, double t) {
  for (int step = 1; step <= 22; ++step) {
    const double derivative = b + 2.0 * c * t + 3.0 * d * t * t;
    double next = t;
    if (derivative != 0.0) next = t - (a + b * t + c * t * t + d * t * t * t - E) / derivative;
    const bool settled = std::fabs(next - t) < 0.00001;
    t = next;
    if (settled) break;
  }
  return t;
}

PostsmoothWork::PostsmoothWork(int hiX, int hiY)
    : scores(dvector(0, std::max(hiX, hiY))),
      xToY(dvector(0, hiX)),
      xToYb(dvector(0, hiX)),
      xToYc(dvector(0, hiX)),
      xToYd(dvector(0, hiX)),
      xToYSpline(0, hiX),
      a(dvector(0, std::max(hiX, hiY))),
      b(dvector(0, std::max(hiX, hiY))),
      c(dvector(0, std::max(hiX, hiY))),
      d(dvector(0, std::max(hiX, hiY))),
      spline(0, std::max(hiX, hiY)) {
  for (int i = 0; i <= scores.high(); ++i) scores[i] = i;
}

namespace {

// Continues the smoothed values a of one direction, fitted over low..high, by straight lines to
// (-0.5, -0.5) below and (hi + 0.5, hiOther + 0.5) above.
void addTails(const DirectionResult& dir, int hiOther, DVector& a) {
  if (dir.low > 0) {
    const double mL = (a[dir.low] + 0.5) / (dir.low + 0.5);
    for (int i = dir.low - 1; i >= 0; --i) a[i] = a[i + 1] - mL;
  }
  if (dir.top > 0) {
    const double mU = (hiOther + 0.5 - a[dir.high]) / (dir.top + 0.5);
    for (int i = dir.high + 1; i <= dir.hi; ++i) a[i] = a[i - 1] + mU;
  }
}

// Position along the chord from a0 to a1 where it reaches E; at a flat chord the end given.
double chordPosition(double E, double a0, double a1, double flat) {
  if (a1 == a0) return flat;
  return (E - a0) / (a1 - a0);
}

}  // namespace

namespace {

// invertSmoothedCurve, with its search for F starting at searchFrom (>= 1), which the caller
// guarantees to pass over no score with a(F) >= E.
CurvePosition invertFrom(double E, int hiY, int lowY, int highY, const DVector& a, const DVector& b, const DVector& c,
                         const DVector& d, int searchFrom) {
  VARROW_ASSERT(hiY >= 1);
  int F = 1;
  double t = 0.0;
  if (E <= a[0]) {
    F = 1;
    t = chordPosition(E, a[0], a[1], 0.0);
  } else if (E >= a[hiY]) {
    F = hiY;
    t = chordPosition(E, a[hiY - 1], a[hiY], 1.0);
  } else {
    // a[0] < E < a[hiY], so some score qualifies; the bound only guards against NaN.
    F = searchFrom;
    while (F < hiY && !(a[F] >= E)) ++F;
    t = chordPosition(E, a[F - 1], a[F], 0.0);
  }
  if (lowY < F && F <= highY && a[F - 1] < E && E < a[F]) {
    t = invertCubicPiece(a[F - 1], b[F - 1], c[F - 1], d[F - 1], E, t);
  }
  return {F, t};
}

}  // namespace

CurvePosition invertSmoothedCurve(double E, int hiY, int lowY, int highY, const DVector& a, const DVector& b,
                                  const DVector& c, const DVector& d) {
  return invertFrom(E, hiY, lowY, highY, a, b, c, d, 1);
}

void smoothAndAverage(const DirectionResult& xToY, const DirectionResult& yToX, double S, PostsmoothWork& work,
                      std::span<double> output) {
  const int hiX = xToY.hi;
  const int hiY = yToX.hi;
  VARROW_ASSERT(output.size() >= static_cast<std::size_t>(hiX) + 1);
  // The two fits are independent and are made side by side.
  fitSmoothingSplines({xToY.low, xToY.high, work.scores, xToY.equivalent, xToY.standardError, S, work.xToY,
                       work.xToYb, work.xToYc, work.xToYd, work.xToYSpline},
                      {yToX.low, yToX.high, work.scores, yToX.equivalent, yToX.standardError, S, work.a, work.b,
                       work.c, work.d, work.spline});
  addTails(xToY, hiY, work.xToY);
  addTails(yToX, hiX, work.a);
  // E rises with i, so each search for F may go on from where the last one ended (see
  // unsmoothedWithErrors); only a search that ran is evidence of what it passed over.
  int searchFrom = 1;
  for (int i = 0; i <= hiX; ++i) {
    const double E = i;
    const CurvePosition y = invertFrom(E, hiY, yToX.low, yToX.high, work.a, work.b, work.c, work.d, searchFrom);
    if (work.a[0] < E && E < work.a[hiY]) searchFrom = y.F;
    output[static_cast<std::size_t>(i)] = (work.xToY[i] + (y.F - 1) + y.t) * 0.5;
  }
}

// All the vectors of one call. Every step writes each entry it later reads within the same
// call, so a call's results do not depend on what an earlier one left behind.
struct PostsmoothWorkspace::Storage {
  Storage(int hiX, int hiY) : x(hiX), y(hiY), xToY(hiX), yToX(hiY), work(hiX, hiY) {}
  FormSummary x, y;
  DirectionResult xToY, yToX;
  PostsmoothWork work;
};

PostsmoothWorkspace::PostsmoothWorkspace() = default;
PostsmoothWorkspace::~PostsmoothWorkspace() = default;
PostsmoothWorkspace::PostsmoothWorkspace(PostsmoothWorkspace&&) noexcept = default;
PostsmoothWorkspace& PostsmoothWorkspace::operator=(PostsmoothWorkspace&&) noexcept = default;

PostsmoothWorkspace::Storage& PostsmoothWorkspace::storageFor(int hiX, int hiY) {
  if (!storage_ || storage_->x.hi != hiX || storage_->y.hi != hiY) {
    storage_.reset();
    storage_ = std::make_unique<Storage>(hiX, hiY);
  }
  return *storage_;
}

std::int16_t equatePostsmoothed(int loX, int hiX, int loY, int hiY, double NX, double NY, std::span<const double> gX,
                                std::span<const double> gY, std::span<const std::span<double>> outputs,
                                std::span<const double> S, double prCut, PostsmoothWorkspace& workspace) {
  VARROW_ASSERT(loX == 0 && loY == 0);
  if (loX != 0 || loY != 0) return 1;
  // The inverse of the Y-to-X curve needs at least two Y scores to have a chord.
  if (hiX < 0 || hiY < 1) return 1;
  if (gX.size() < static_cast<std::size_t>(hiX) + 1 || gY.size() < static_cast<std::size_t>(hiY) + 1) return 1;
  if (outputs.size() < S.size()) return 1;
  for (std::size_t k = 0; k < S.size(); ++k) {
    if (outputs[k].size() < static_cast<std::size_t>(hiX) + 1) return 1;
    if (!std::isfinite(S[k])) return 1;
  }

  PostsmoothWorkspace::Storage& storage = workspace.storageFor(hiX, hiY);
  FormSummary& x = storage.x;
  FormSummary& y = storage.y;
  for (int i = 0; i <= hiX; ++i) x.count[i] = NX * gX[static_cast<std::size_t>(i)];
  for (int j = 0; j <= hiY; ++j) y.count[j] = NY * gY[static_cast<std::size_t>(j)];
  scoreSummary(x);
  scoreSummary(y);

  DirectionResult& xToY = storage.xToY;
  DirectionResult& yToX = storage.yToX;
  unsmoothedWithErrors(x, y, prCut, xToY);
  unsmoothedWithErrors(y, x, prCut, yToX);
  if (xToY.low > xToY.high || yToX.low > yToX.high) return 1;

  PostsmoothWork& work = storage.work;
  for (std::size_t k = 0; k < S.size(); ++k) smoothAndAverage(xToY, yToX, S[k], work, outputs[k]);
  return 0;
}

std::int16_t equatePostsmoothed(int loX, int hiX, int loY, int hiY, double NX, double NY, std::span<const double> gX,
                                std::span<const double> gY, std::span<const std::span<double>> outputs,
                                std::span<const double> S, double prCut) {
  PostsmoothWorkspace workspace;
  return equatePostsmoothed(loX, hiX, loY, hiY, NX, NY, gX, gY, outputs, S, prCut, workspace);
}

}  // namespace varrow
