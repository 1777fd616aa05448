#include "methods/kernel/bandwidth.h"

#include <cmath>
#include <cstddef>
#include <limits>

#include "methods/check.h"

namespace varrow {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kPen2Offset = 0.25;

// The penalty as a function of log h, counting its evaluations and keeping the best point.
class Objective {
 public:
  Objective(const ScoreDistribution& scores, double weight, KernelCode code, std::span<double> density)
      : scores_(scores), weight_(weight), code_(code), density_(density) {}

  double operator()(double logH) {
    const double h = std::exp(logH);
    double value = penalty1(scores_, h, density_, code_);
    if (weight_ > 0.0) value += weight_ * penalty2(scores_, h);
    ++evaluations_;
    // A NaN never wins, the comparison being false; an earlier point wins a tie.
    if (value < best_.penalty) {
      best_.h = h;
      best_.penalty = value;
    }
    return std::isnan(value) ? std::numeric_limits<double>::infinity() : value;
  }

  BandwidthChoice best() const {
    BandwidthChoice b = best_;
    b.evaluations = evaluations_;
    return b;
  }

 private:
  const ScoreDistribution& scores_;
  double weight_;
  KernelCode code_;
  std::span<double> density_;
  BandwidthChoice best_{0.0, std::numeric_limits<double>::infinity(), 0};
  int evaluations_ = 0;
};

// Brent's minimisation: the bracket (a, b), the best point x so far, the second best w, the one
// before v, and the last two steps d and e.
struct BrentState {
  double a, b, x, fx, w, fw, v, fv;
  double d = 0.0, e = 0.0;
};

constexpr double kGolden = 0.38196601125010515;  // (3 - sqrt(5)) / 2

// Brent's iterations from state s to the absolute tolerance tol, at most maxEvaluations
// evaluations of f.
template <class F>
void brentMinimise(F& f, BrentState s, double tol, int maxEvaluations) {
  const double golden = kGolden;
  const double eps = 1.4901161193847656e-08;  // square root of the double's epsilon
  double a = s.a, b = s.b, x = s.x, w = s.w, v = s.v;
  double fx = s.fx, fw = s.fw, fv = s.fv;
  double d = s.d, e = s.e;
  for (int evaluations = 0; evaluations < maxEvaluations; ++evaluations) {
    const double m = 0.5 * (a + b);
    const double tol1 = eps * std::fabs(x) + tol / 3.0;
    const double tol2 = 2.0 * tol1;
    if (std::fabs(x - m) <= tol2 - 0.5 * (b - a)) return;
    bool parabolic = false;
    if (std::fabs(e) > tol1) {
      double r = (x - w) * (fx - fv);
      double q = (x - v) * (fx - fw);
      double p = (x - v) * q - (x - w) * r;
      q = 2.0 * (q - r);
      if (q > 0.0) p = -p;
      q = std::fabs(q);
      r = e;
      e = d;
      if (std::fabs(p) < std::fabs(0.5 * q * r) && p > q * (a - x) && p < q * (b - x)) {
        d = p / q;
        const double u = x + d;
        if (u - a < tol2 || b - u < tol2) d = x < m ? tol1 : -tol1;
        parabolic = true;
      }
    }
    if (!parabolic) {
      e = x < m ? b - x : a - x;
      d = golden * e;
    }
    const double u = x + (std::fabs(d) >= tol1 ? d : (d > 0.0 ? tol1 : -tol1));
    const double fu = f(u);
    if (fu <= fx) {
      (u < x ? b : a) = x;
      v = w, fv = fw;
      w = x, fw = fx;
      x = u, fx = fu;
    } else {
      (u < x ? a : b) = u;
      if (fu <= fw || w == x) {
        v = w, fv = fw;
        w = u, fw = fu;
      } else if (fu <= fv || v == x || v == w) {
        v = u, fv = fu;
      }
    }
  }
}

// Brent's start after the grid. Inside the grid, the best grid point with its two neighbours as
// the bracket and as the two other points, whose values are known: the first step can already be
// a parabola's. At an end of the grid, the golden-section point of the end interval (one
// evaluation).
template <class F, class G>
BrentState brentStart(F& f, const G& gridPoint, int bestK, int points, double best, double left, double right) {
  BrentState s{};
  if (bestK > 0 && bestK < points - 1) {
    s.a = gridPoint(bestK - 1);
    s.b = gridPoint(bestK + 1);
    s.x = gridPoint(bestK);
    s.fx = best;
    const bool leftBetter = left <= right;
    s.w = leftBetter ? s.a : s.b;
    s.fw = leftBetter ? left : right;
    s.v = leftBetter ? s.b : s.a;
    s.fv = leftBetter ? right : left;
    s.e = s.b - s.a;
    return s;
  }
  s.a = gridPoint(bestK > 0 ? bestK - 1 : 0);
  s.b = gridPoint(bestK > 0 ? bestK : 1);
  s.x = s.a + kGolden * (s.b - s.a);
  s.fx = f(s.x);
  s.w = s.v = s.x;
  s.fw = s.fv = s.fx;
  return s;
}

bool validSearch(const BandwidthSearch& s) {
  return s.hMin > 0.0 && s.hMin <= s.hMax && std::isfinite(s.hMax) && s.gridPoints >= 2 && s.logTolerance > 0.0 &&
         s.pen2Weight >= 0.0 && std::isfinite(s.pen2Weight);
}

}  // namespace

double penalty1(const ScoreDistribution& scores, double h, std::span<double> density, KernelCode code) {
  VARROW_ASSERT(density.size() == scores.r.size());
  Continuized c;
  if (!continuize(scores, h, c, code)) return kNaN;
  return continuizedDensityAtScores(c, density);
}

double penalty2(const ScoreDistribution& scores, double h) {
  Continuized c;
  if (!continuize(scores, h, c)) return kNaN;
  double count = 0.0;
  for (std::size_t j = 0; j < scores.r.size(); ++j) {
    const double x = static_cast<double>(j);
    const bool fallingLeft = continuizedDensityDerivative(c, x - kPen2Offset) < 0.0;
    const bool fallingRight = continuizedDensityDerivative(c, x + kPen2Offset) < 0.0;
    if (fallingLeft && !fallingRight) count += 1.0;
  }
  return count;
}

bool chooseBandwidth(const ScoreDistribution& scores, const BandwidthSearch& search, std::span<double> density,
                     BandwidthChoice& choice) {
  if (!validSearch(search)) return false;
  Objective objective(scores, search.pen2Weight, search.code, density);
  const double logMin = std::log(search.hMin);
  const double logMax = std::log(search.hMax);
  const int points = search.hMin == search.hMax ? 1 : search.gridPoints;
  const double spacing = points > 1 ? (logMax - logMin) / (points - 1) : 0.0;
  const auto gridPoint = [&](int k) { return k == points - 1 ? logMax : logMin + spacing * k; };
  int bestK = -1;
  double bestValue = std::numeric_limits<double>::infinity();
  double previous = bestValue;
  double left = bestValue;
  double right = bestValue;
  for (int k = 0; k < points; ++k) {
    const double value = objective(gridPoint(k));
    if (value < bestValue) {
      bestValue = value;
      bestK = k;
      left = previous;
      right = std::numeric_limits<double>::infinity();
    } else if (k == bestK + 1) {
      right = value;
    }
    previous = value;
  }
  if (bestK < 0) return false;
  if (points > 1) brentMinimise(objective, brentStart(objective, gridPoint, bestK, points, bestValue, left, right),
                                search.logTolerance, kMaxRefinements - (bestK > 0 && bestK < points - 1 ? 0 : 1));
  choice = objective.best();
  return true;
}

}  // namespace varrow
