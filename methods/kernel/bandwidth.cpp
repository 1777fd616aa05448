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
  Objective(const ScoreDistribution& scores, double weight, std::span<double> density)
      : scores_(scores), weight_(weight), density_(density) {}

  double operator()(double logH) {
    const double h = std::exp(logH);
    double value = penalty1(scores_, h, density_);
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
  std::span<double> density_;
  BandwidthChoice best_{0.0, std::numeric_limits<double>::infinity(), 0};
  int evaluations_ = 0;
};

// Brent's minimisation of f over (a, b) to the absolute tolerance tol, at most maxEvaluations
// evaluations; starts from the golden-section point.
template <class F>
void brentMinimise(F& f, double a, double b, double tol, int maxEvaluations) {
  const double golden = 0.5 * (3.0 - std::sqrt(5.0));
  const double eps = 1.4901161193847656e-08;  // square root of the double's epsilon
  double x = a + golden * (b - a);
  double w = x, v = x;
  double fx = f(x);
  double fw = fx, fv = fx;
  double d = 0.0, e = 0.0;
  for (int evaluations = 1; evaluations < maxEvaluations; ++evaluations) {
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

bool validSearch(const BandwidthSearch& s) {
  return s.hMin > 0.0 && s.hMin <= s.hMax && std::isfinite(s.hMax) && s.gridPoints >= 2 && s.logTolerance > 0.0 &&
         s.pen2Weight >= 0.0 && std::isfinite(s.pen2Weight);
}

}  // namespace

double penalty1(const ScoreDistribution& scores, double h, std::span<double> density) {
  VARROW_ASSERT(density.size() == scores.r.size());
  Continuized c;
  if (!continuize(scores, h, c)) return kNaN;
  continuizedDensityAtScores(c, density);
  double sum = 0.0;
  for (std::size_t j = 0; j < density.size(); ++j) {
    const double d = scores.r[j] - density[j];
    sum += d * d;
  }
  return sum;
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
  Objective objective(scores, search.pen2Weight, density);
  const double logMin = std::log(search.hMin);
  const double logMax = std::log(search.hMax);
  const int points = search.hMin == search.hMax ? 1 : search.gridPoints;
  const double spacing = points > 1 ? (logMax - logMin) / (points - 1) : 0.0;
  const auto gridPoint = [&](int k) { return k == points - 1 ? logMax : logMin + spacing * k; };
  int bestK = -1;
  double bestValue = std::numeric_limits<double>::infinity();
  for (int k = 0; k < points; ++k) {
    const double value = objective(gridPoint(k));
    if (value < bestValue) {
      bestValue = value;
      bestK = k;
    }
  }
  if (bestK < 0) return false;
  if (points > 1) {
    const double lo = gridPoint(bestK > 0 ? bestK - 1 : 0);
    const double hi = gridPoint(bestK < points - 1 ? bestK + 1 : points - 1);
    brentMinimise(objective, lo, hi, search.logTolerance, kMaxRefinements);
  }
  choice = objective.best();
  return true;
}

}  // namespace varrow
