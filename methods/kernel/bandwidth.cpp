#include "methods/kernel/bandwidth.h"

#include <cmath>
#include <cstddef>
#include <limits>

#include "methods/check.h"

namespace varrow {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kPen2Offset = 0.25;

// Brent's minimisation: the bracket (a, b), the best point x so far, the second best w, the one
// before v, and the last two steps d and e.
struct BrentState {
  double a, b, x, fx, w, fw, v, fv;
  double d = 0.0, e = 0.0;
};

constexpr double kGolden = 0.38196601125010515;  // (3 - sqrt(5)) / 2

// Brent's iterations from a state to the absolute tolerance tol, at most maxEvaluations
// evaluations, a step at a time: next gives the point to evaluate, take its value.
class BrentSteps {
 public:
  BrentSteps(const BrentState& s, double tol, int maxEvaluations)
      : s_(s), tol_(tol), left_(maxEvaluations) {}

  // False when the search is over; else u is the next point.
  bool next(double& u) {
    if (left_ <= 0) return false;
    const double eps = 1.4901161193847656e-08;  // square root of the double's epsilon
    double& a = s_.a;
    double& b = s_.b;
    const double x = s_.x;
    double& d = s_.d;
    double& e = s_.e;
    const double m = 0.5 * (a + b);
    const double tol1 = eps * std::fabs(x) + tol_ / 3.0;
    const double tol2 = 2.0 * tol1;
    if (std::fabs(x - m) <= tol2 - 0.5 * (b - a)) return false;
    bool parabolic = false;
    if (std::fabs(e) > tol1) {
      double r = (x - s_.w) * (s_.fx - s_.fv);
      double q = (x - s_.v) * (s_.fx - s_.fw);
      double p = (x - s_.v) * q - (x - s_.w) * r;
      q = 2.0 * (q - r);
      if (q > 0.0) p = -p;
      q = std::fabs(q);
      r = e;
      e = d;
      if (std::fabs(p) < std::fabs(0.5 * q * r) && p > q * (a - x) && p < q * (b - x)) {
        d = p / q;
        const double trial = x + d;
        if (trial - a < tol2 || b - trial < tol2) d = x < m ? tol1 : -tol1;
        parabolic = true;
      }
    }
    if (!parabolic) {
      e = x < m ? b - x : a - x;
      d = kGolden * e;
    }
    u_ = x + (std::fabs(d) >= tol1 ? d : (d > 0.0 ? tol1 : -tol1));
    u = u_;
    return true;
  }

  void take(double fu) {
    --left_;
    BrentState& s = s_;
    const double u = u_;
    if (fu <= s.fx) {
      (u < s.x ? s.b : s.a) = s.x;
      s.v = s.w, s.fv = s.fw;
      s.w = s.x, s.fw = s.fx;
      s.x = u, s.fx = fu;
    } else {
      (u < s.x ? s.a : s.b) = u;
      if (fu <= s.fw || s.w == s.x) {
        s.v = s.w, s.fv = s.fw;
        s.w = u, s.fw = fu;
      } else if (fu <= s.fv || s.v == s.x || s.v == s.w) {
        s.v = u, s.fv = fu;
      }
    }
  }

 private:
  BrentState s_;
  double tol_;
  int left_;
  double u_ = 0.0;
};

// One bandwidth search a penalty at a time: the grid in log h, then Brent's start and steps.
// next gives the log h to evaluate, take the penalty there; the best point and the count of
// evaluations are kept as they come.
class SearchRun {
 public:
  explicit SearchRun(const BandwidthSearch& search)
      : logMin_(std::log(search.hMin)),
        logMax_(std::log(search.hMax)),
        points_(search.hMin == search.hMax ? 1 : search.gridPoints),
        spacing_(points_ > 1 ? (logMax_ - logMin_) / (points_ - 1) : 0.0),
        tol_(search.logTolerance) {}

  // False when the search is over; else logH is the next point.
  bool next(double& logH) {
    switch (phase_) {
      case Phase::grid: logH = gridPoint(k_); return true;
      case Phase::start: logH = start_.x; return true;
      case Phase::brent: return brent_.next(logH);
      case Phase::done: return false;
    }
    return false;
  }

  // penalty: the value at h = exp(logH) of the point next gave.
  void take(double h, double penalty) {
    ++evaluations_;
    // A NaN never wins, the comparison being false; an earlier point wins a tie.
    if (penalty < best_.penalty) {
      best_.h = h;
      best_.penalty = penalty;
    }
    const double value = std::isnan(penalty) ? std::numeric_limits<double>::infinity() : penalty;
    if (phase_ == Phase::grid) return takeGrid(value);
    if (phase_ == Phase::start) {
      start_.fx = value;
      start_.w = start_.v = start_.x;
      start_.fw = start_.fv = start_.fx;
      brent_ = BrentSteps(start_, tol_, kMaxRefinements - 1);
      phase_ = Phase::brent;
      return;
    }
    brent_.take(value);
  }

  // False when no grid point gave a finite penalty.
  bool result(BandwidthChoice& choice) const {
    if (bestK_ < 0) return false;
    choice = best_;
    choice.evaluations = evaluations_;
    return true;
  }

 private:
  enum class Phase { grid, start, brent, done };

  double gridPoint(int k) const { return k == points_ - 1 ? logMax_ : logMin_ + spacing_ * k; }

  void takeGrid(double value) {
    if (value < bestValue_) {
      bestValue_ = value;
      bestK_ = k_;
      left_ = previous_;
      right_ = std::numeric_limits<double>::infinity();
    } else if (k_ == bestK_ + 1) {
      right_ = value;
    }
    previous_ = value;
    if (++k_ < points_) return;
    if (bestK_ < 0 || points_ == 1) {
      phase_ = Phase::done;
      return;
    }
    startBrent();
  }

  // Inside the grid, the best grid point with its two neighbours as the bracket and as the two
  // other points, whose values are known: the first step can already be a parabola's. At an end
  // of the grid, the golden-section point of the end interval (one evaluation).
  void startBrent() {
    BrentState s{};
    if (bestK_ > 0 && bestK_ < points_ - 1) {
      s.a = gridPoint(bestK_ - 1);
      s.b = gridPoint(bestK_ + 1);
      s.x = gridPoint(bestK_);
      s.fx = bestValue_;
      const bool leftBetter = left_ <= right_;
      s.w = leftBetter ? s.a : s.b;
      s.fw = leftBetter ? left_ : right_;
      s.v = leftBetter ? s.b : s.a;
      s.fv = leftBetter ? right_ : left_;
      s.e = s.b - s.a;
      brent_ = BrentSteps(s, tol_, kMaxRefinements);
      phase_ = Phase::brent;
      return;
    }
    s.a = gridPoint(bestK_ > 0 ? bestK_ - 1 : 0);
    s.b = gridPoint(bestK_ > 0 ? bestK_ : 1);
    s.x = s.a + kGolden * (s.b - s.a);
    start_ = s;
    phase_ = Phase::start;
  }

  double logMin_, logMax_;
  int points_;
  double spacing_;
  double tol_;
  Phase phase_ = Phase::grid;
  int k_ = 0;
  int bestK_ = -1;
  double bestValue_ = std::numeric_limits<double>::infinity();
  double previous_ = std::numeric_limits<double>::infinity();
  double left_ = std::numeric_limits<double>::infinity();
  double right_ = std::numeric_limits<double>::infinity();
  BrentState start_{};
  BrentSteps brent_{BrentState{}, 0.0, 0};
  BandwidthChoice best_{0.0, std::numeric_limits<double>::infinity(), 0};
  int evaluations_ = 0;
};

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

namespace {

// PEN1 + K PEN2 at h, PEN2 only when K > 0.
double withPenalty2(const ScoreDistribution& scores, double h, double weight, double value) {
  return weight > 0.0 ? value + weight * penalty2(scores, h) : value;
}

// The rest of a search, one penalty after another: from logH, the point next last gave, when
// going.
void searchAlone(SearchRun& run, bool going, double logH, const ScoreDistribution& scores,
                 const BandwidthSearch& search, std::span<double> density) {
  for (; going; going = run.next(logH)) {
    const double h = std::exp(logH);
    run.take(h, withPenalty2(scores, h, search.pen2Weight, penalty1(scores, h, density, search.code)));
  }
}

}  // namespace

bool chooseBandwidth(const ScoreDistribution& scores, const BandwidthSearch& search, std::span<double> density,
                     BandwidthChoice& choice) {
  if (!validSearch(search)) return false;
  SearchRun run(search);
  double logH = 0.0;
  const bool going = run.next(logH);
  searchAlone(run, going, logH, scores, search, density);
  return run.result(choice);
}

bool chooseBandwidths(const ScoreDistribution& x, const ScoreDistribution& y, const BandwidthSearch& search,
                      std::span<double> densityX, std::span<double> densityY, BandwidthChoice& choiceX,
                      BandwidthChoice& choiceY) {
  VARROW_ASSERT(densityX.size() == x.r.size() && densityY.size() == y.r.size());
  if (!validSearch(search)) return false;
  SearchRun runX(search), runY(search);
  double logX = 0.0, logY = 0.0;
  bool goingX = runX.next(logX), goingY = runY.next(logY);
  // Both searches a penalty each at a time while both go on; then the longer alone.
  while (goingX && goingY) {
    const double hX = std::exp(logX), hY = std::exp(logY);
    Continuized cx, cy;
    double penaltyX = kNaN, penaltyY = kNaN;
    const bool fitX = continuize(x, hX, cx, search.code), fitY = continuize(y, hY, cy, search.code);
    if (fitX && fitY) {
      continuizedDensityAtScoresPair(cx, densityX, penaltyX, cy, densityY, penaltyY);
    } else {
      if (fitX) penaltyX = continuizedDensityAtScores(cx, densityX);
      if (fitY) penaltyY = continuizedDensityAtScores(cy, densityY);
    }
    runX.take(hX, withPenalty2(x, hX, search.pen2Weight, penaltyX));
    runY.take(hY, withPenalty2(y, hY, search.pen2Weight, penaltyY));
    goingX = runX.next(logX);
    goingY = runY.next(logY);
  }
  searchAlone(runX, goingX, logX, x, search, densityX);
  searchAlone(runY, goingY, logY, y, search, densityY);
  return runX.result(choiceX) && runY.result(choiceY);
}

}  // namespace varrow
