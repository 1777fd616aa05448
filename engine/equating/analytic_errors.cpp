#include "engine/equating/analytic_errors.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <new>
#include <numbers>

#include "engine/common_item/common_item_design.h"
#include "engine/equating/candidates.h"
#include "engine/design/population_input.h"
#include "engine/study/run_driver.h"
#include "methods/check.h"

namespace varrow {
namespace {

// An equated score this close to a whole Y score sits on a knot of the conversion.
constexpr double kKnotTolerance = 1e-9;

// How much the unrounded scale score moves per unit of the equated raw score at e: the slope of
// the segment of Y's piecewise-linear conversion that holds e, the end segments beyond the ends.
// At an interior knot, where the slope changes from a to b, the equated score's sampling spread
// falls on both segments alike; for a normal spread centred on the knot the scale score's
// standard deviation is the raw one times sqrt((a^2 + b^2) / 2 - (b - a)^2 / (2 pi)), which is
// what is returned there.
double conversionSlope(double e, std::span<const double> scaleY) {
  const std::size_t n = scaleY.size();
  VARROW_ASSERT(n >= 2);
  const double last = static_cast<double>(n - 1);
  const double knot = std::round(e);
  if (knot > 0.0 && knot < last && std::fabs(e - knot) <= kKnotTolerance) {
    const auto k = static_cast<std::size_t>(knot);
    const double a = scaleY[k] - scaleY[k - 1];
    const double b = scaleY[k + 1] - scaleY[k];
    return std::sqrt((a * a + b * b) / 2.0 - (b - a) * (b - a) / (2.0 * std::numbers::pi));
  }
  std::size_t k = 0;
  if (e >= last) {
    k = n - 2;
  } else if (e > 0.0) {
    k = std::min(static_cast<std::size_t>(std::floor(e)), n - 2);
  }
  return std::fabs(scaleY[k + 1] - scaleY[k]);
}

// The base candidate of a method with a candidate parameter; false when it has none.
bool baseCandidate(const MethodInfo& method, const Candidate& candidate, Candidate& base) {
  for (std::size_t k = 0; k < method.parameters.size(); ++k) {
    if (!method.parameters[k].candidate) continue;
    if (k + 1 >= kMaxParameters) return false;
    base = Candidate(static_cast<int>(candidate.values[k]), candidate.values[k + 1]);
    return true;
  }
  return false;
}

bool hasCandidateParameter(const MethodInfo& method) {
  for (const ParameterInfo& p : method.parameters) {
    if (p.candidate) return true;
  }
  return false;
}

Outcome noAnalyticErrors(AnalyticErrors& out) {
  out = AnalyticErrors{};
  return Outcome::failure(Status::methodFailed, "The method has no analytic standard error for these populations.");
}

}  // namespace

bool hasAnalyticErrors(const Candidate& candidate) {
  const MethodInfo* method = findMethod(candidate.method);
  if (method == nullptr || method->analyticSe == nullptr) return false;
  Candidate base;
  if (!baseCandidate(*method, candidate, base)) return true;
  const MethodInfo* baseMethod = findMethod(base.method);
  return baseMethod != nullptr && baseMethod->analyticSe != nullptr && !hasCandidateParameter(*baseMethod);
}

namespace {

// The errors at the population's input (its sizes are the samples'), through Y's conversion.
Outcome errorsAt(const EquatingInput& input, std::span<const double> yScale, const Candidate& candidate,
                 AnalyticErrors& out) {
  VARROW_ASSERT(input.xSize > 0.0 && input.ySize > 0.0);
  if (!hasAnalyticErrors(candidate)) return noAnalyticErrors(out);
  const MethodInfo& method = *findMethod(candidate.method);
  const std::size_t nX = input.x.size();
  std::vector<ScoreSe> se(nX);
  std::vector<double> equated(nX);
  EquatingWorkspace workspace;
  if (!method.analyticSe(candidate, input, se) || !equateMethod(candidate, input, workspace, equated).ok())
    return noAnalyticErrors(out);
  out.raw.resize(nX);
  out.unrounded.resize(nX);
  out.holds.resize(nX);
  for (std::size_t i = 0; i < nX; ++i) {
    out.raw[i] = se[i].se;
    out.unrounded[i] = conversionSlope(equated[i], yScale) * se[i].se;
    out.holds[i] = se[i].deltaHolds && std::isfinite(se[i].se) ? 1 : 0;
  }
  return Outcome::success();
}

}  // namespace

Outcome analyticErrors(const Population& population, const Candidate& candidate, const ScaleSpec&, double xSize,
                       double ySize, AnalyticErrors& out) {
  const EquatingInput input{population.xProportions, population.yProportions, xSize, ySize};
  return errorsAt(input, population.yScale, candidate, out);
}

Outcome analyticErrors(const Design& design, const Candidate& candidate, const ScaleSpec&, AnalyticErrors& out) {
  return errorsAt(design.populationInput(), design.yScale(), candidate, out);
}

Outcome runAnalyticErrors(const RunParameters& parameters, const std::string& inputPath, double xSize, double ySize,
                          AnalyticErrors& out) {
  out = AnalyticErrors{};
  if (!(xSize > 0.0) || !(ySize > 0.0)) return Outcome::failure(Status::badInput, kPopulationError);
  try {
    if (parameters.design == StudyDesign::commonItem) {
      CommonItemPopulation groups;
      if (const Outcome prepared = prepareCommonItem(parameters.commonItem, false, groups); !prepared.ok())
        return prepared;
      constexpr double kLargest = std::numeric_limits<int>::max();
      if (!(xSize < kLargest) || !(ySize < kLargest)) return Outcome::failure(Status::badInput, kPopulationError);
      setCommonItemSampleSizes(groups, static_cast<int>(std::lround(xSize)), static_cast<int>(std::lround(ySize)));
      return analyticErrors(CommonItemDesign(groups), runCandidate(parameters), parameters.scale, out);
    }
    PopulationInput input;
    if (readPopulationFile(inputPath, parameters.columns, input) == 0)
      return Outcome::failure(Status::badInput, kPopulationError);
    Population population;
    if (const Outcome prepared = preparePopulation(input, false, population); !prepared.ok()) return prepared;
    return analyticErrors(population, runCandidate(parameters), parameters.scale, xSize, ySize, out);
  } catch (const std::bad_alloc&) {
    out = AnalyticErrors{};
    return Outcome::failure(Status::outOfMemory, kSimulatedDataError);
  }
}

std::vector<AnalyticErrors> candidatesAnalyticErrors(const Population& population,
                                                     std::span<const Candidate> candidates, const ScaleSpec& scale) {
  std::vector<AnalyticErrors> all(candidates.size());
  const auto xSize = static_cast<double>(population.xSampleSize);
  const auto ySize = static_cast<double>(population.ySampleSize);
  if (!(xSize > 0.0) || !(ySize > 0.0)) return all;
  for (std::size_t k = 0; k < candidates.size(); ++k)
    analyticErrors(population, candidates[k], scale, xSize, ySize, all[k]);
  return all;
}

std::vector<AnalyticErrors> candidatesAnalyticErrors(const Design& design, std::span<const Candidate> candidates,
                                                     const ScaleSpec& scale) {
  std::vector<AnalyticErrors> all(candidates.size());
  if (design.xSampleSize() <= 0 || design.ySampleSize() <= 0) return all;
  for (std::size_t k = 0; k < candidates.size(); ++k) analyticErrors(design, candidates[k], scale, all[k]);
  return all;
}

double weightedAnalyticError(std::span<const double> weights, std::span<const double> se,
                             std::span<const char> holds) {
  VARROW_ASSERT(weights.size() == se.size() && holds.size() == se.size());
  double weighted = 0.0;
  double total = 0.0;
  for (std::size_t i = 0; i < se.size(); ++i) {
    if (holds[i] == 0) continue;
    weighted += weights[i] * se[i] * se[i];
    total += weights[i];
  }
  return total > 0.0 ? std::sqrt(weighted / total) : 0.0;
}

}  // namespace varrow
